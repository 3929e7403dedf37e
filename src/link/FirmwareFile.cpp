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

constexpr std::string_view kTag = "SPL-2";
constexpr std::size_t kTagOffset = 16;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

CFirmwareFile Refused(EFirmwareFile result, QString reason = {})
{
    CFirmwareFile file;
    file.result = result;
    file.reason = std::move(reason);
    return file;
}

// The open file's bytes, or a refusal. Reads until the size fstat gave.
CFirmwareFile ReadOpenFile(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return Refused(EFirmwareFile::CannotOpen, SystemReason(errno));
    if (!S_ISREG(info.st_mode))
        return Refused(EFirmwareFile::CannotOpen, QStringLiteral("not a regular file"));
    if (info.st_size <= 0)
        return Refused(EFirmwareFile::Empty);
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFirmwareImageSize + kFirmwareHeaderSize)
        return Refused(EFirmwareFile::TooLarge);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Refused(EFirmwareFile::CannotOpen, SystemReason(errno));
        if (n == 0)
            return Refused(EFirmwareFile::CannotOpen, QStringLiteral("the file shrank while it was read"));
        done += static_cast<std::size_t>(n);
    }
    CFirmwareFile file;
    if (!FirmwareHeaderMatches(bytes))
        file.result = EFirmwareFile::NotMatch;
    else if (bytes.size() <= kFirmwareHeaderSize)
        file.result = EFirmwareFile::NoPayload;
    else {
        file.result = EFirmwareFile::Loaded;
        file.image.assign(bytes.begin() + kFirmwareHeaderSize, bytes.end());
    }
    return file;
}

}  // namespace

bool FirmwareHeaderMatches(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kTagOffset + kTag.size()
           && std::equal(kTag.begin(), kTag.end(), bytes.begin() + kTagOffset);
}

CFirmwareFile ReadFirmwareFile(const QString& path)
{
    // Non-blocking open: a FIFO without a writer must not hold the caller;
    // fstat then refuses everything but a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Refused(EFirmwareFile::CannotOpen, SystemReason(errno));
    CFirmwareFile file = ReadOpenFile(fd);
    ::close(fd);
    return file;
}

std::vector<std::uint8_t> FirmwareFileBytes(std::span<const std::uint8_t> image)
{
    std::vector<std::uint8_t> bytes(kFirmwareHeaderSize, 0);
    std::copy(kTag.begin(), kTag.end(), bytes.begin() + kTagOffset);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

QString FirmwareFileMessage(const CFirmwareFile& file, const QString& path)
{
    switch (file.result) {
    case EFirmwareFile::CannotOpen:
        return QStringLiteral("Cannot read the firmware file %1: %2.").arg(path, file.reason);
    case EFirmwareFile::Empty: return QStringLiteral("The firmware file %1 is empty.").arg(path);
    case EFirmwareFile::NotMatch: return QStringLiteral("Firmware not match your device.");
    case EFirmwareFile::NoPayload: return QStringLiteral("The firmware file holds no firmware image.");
    case EFirmwareFile::TooLarge: return QStringLiteral("The firmware file is too large for the pedal.");
    case EFirmwareFile::Loaded: break;
    }
    return {};
}
