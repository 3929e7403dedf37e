// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/FirmwareFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tag fills bytes 16 to 20, so FirmwareHeaderMatches needs at least 16 + 5 = 21 bytes before
// it compares anything.
constexpr std::string_view kTag = "SPL-2";
constexpr std::size_t kTagOffset = 16;

CResult Refused(const char* step, const QString& reason)
{
    return CResult::Fail(QString::fromLatin1(step), reason);
}

// Every system failure (open, fstat, read) is filed under the kRead step, so FirmwareFileMessage
// reports it as "Cannot read" with the strerror text as its reason.
CResult SystemRefusal(int error)
{
    return Refused(FirmwareFileStep::kRead, QString::fromLocal8Bit(std::strerror(error)));
}

// The open file's bytes, or a refusal. Reads until the size fstat gave.
CResult ReadOpenFile(int fd, std::vector<std::uint8_t>& bytes)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return SystemRefusal(errno);
    if (!S_ISREG(info.st_mode))
        return Refused(FirmwareFileStep::kRead, QStringLiteral("not a regular file"));
    // A size of zero or less is refused before the cast below, so that cast to unsigned can never
    // wrap a negative size into a huge one.
    if (info.st_size <= 0)
        return Refused(FirmwareFileStep::kEmpty, QStringLiteral("0 bytes"));
    // The bound is the largest image plus its 48-byte header, so a file of exactly 16 MiB + 48
    // bytes is still accepted.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFirmwareImageSize + kFirmwareHeaderSize)
        return Refused(FirmwareFileStep::kTooLarge, QStringLiteral("%1 bytes, the bound is %2")
                                                        .arg(info.st_size)
                                                        .arg(kMaxFirmwareImageSize + kFirmwareHeaderSize));
    // The buffer is sized once from fstat; if the file grows meanwhile, only the first st_size
    // bytes are read.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SystemRefusal(errno);
        // A zero read before the buffer is full means end of file came early.
        if (n == 0)
            return Refused(FirmwareFileStep::kRead, QStringLiteral("the file shrank while it was read"));
        done += static_cast<std::size_t>(n);
    }
    return CResult::Ok();
}

// The header is checked first: a 30-byte file that carries the tag passes it, then fails here
// because 30 <= 48, and a 48-byte file fails the same way.
CResult CheckLayout(std::span<const std::uint8_t> bytes)
{
    if (!FirmwareHeaderMatches(bytes))
        return Refused(FirmwareFileStep::kHeader, QStringLiteral("no \"SPL-2\" at byte 16"));
    if (bytes.size() <= kFirmwareHeaderSize)
        return Refused(FirmwareFileStep::kImage, QStringLiteral("nothing after the 48-byte header"));
    return CResult::Ok();
}

}  // namespace

bool FirmwareHeaderMatches(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kTagOffset + kTag.size()
           && std::equal(kTag.begin(), kTag.end(), bytes.begin() + kTagOffset);
}

CResult ReadFirmwareFile(const QString& path, std::vector<std::uint8_t>& image)
{
    // Cleared first, so every refusal leaves the caller with an empty image.
    image.clear();
    // Non-blocking open: a FIFO without a writer must not hold the caller;
    // fstat then refuses everything but a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemRefusal(errno);
    std::vector<std::uint8_t> bytes;
    CResult read = ReadOpenFile(fd, bytes);
    ::close(fd);
    if (read.Succeeded())
        read = CheckLayout(bytes);
    if (read.Succeeded())
        image.assign(bytes.begin() + kFirmwareHeaderSize, bytes.end());
    return read;
}

// A 100-byte image gives 148 bytes, which ReadFirmwareFile turns back into those same 100 bytes;
// an empty image gives a bare header, which CheckLayout refuses at kImage.
std::vector<std::uint8_t> FirmwareFileBytes(std::span<const std::uint8_t> image)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kFirmwareHeaderSize + image.size());
    bytes.resize(kFirmwareHeaderSize, 0);
    std::copy(kTag.begin(), kTag.end(), bytes.begin() + kTagOffset);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

QString FirmwareFileMessage(const CResult& read, const QString& path)
{
    using namespace FirmwareFileStep;
    const QString& step = read.Step();
    if (read.Succeeded())
        return {};
    if (step == QLatin1String(kEmpty))
        return QStringLiteral("The firmware file %1 is empty.").arg(path);
    if (step == QLatin1String(kHeader))
        return QStringLiteral("Firmware not match your device.");
    if (step == QLatin1String(kImage))
        return QStringLiteral("The firmware file holds no firmware image.");
    if (step == QLatin1String(kTooLarge))
        return QStringLiteral("The firmware file is too large for the pedal.");
    // kRead and any step not matched above fall through to this text, which is the only one that
    // carries the reason.
    return QStringLiteral("Cannot read the firmware file %1: %2.").arg(path, read.Reason());
}
