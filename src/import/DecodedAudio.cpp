// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/DecodedAudio.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr qint64 kCopyBlock = 1 << 20;

CResult CopyFailure(const QString& reason)
{
    return CResult::Fail(QStringLiteral("copy decoded audio"), reason);
}
}  // namespace

// The descriptor opened here stays open for the object's whole life and is closed only by the
// destructor, so the decoded audio can still be read after the work file is removed. The size is
// taken once from fstat on that descriptor. When open or fstat fails the result is null, and a
// descriptor that did open is closed first.
std::shared_ptr<const CDecodedAudio> CDecodedAudio::Open(const QString& workFile, CLoopFileIdentity identity)
{
    const int fd = ::open(QFile::encodeName(workFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const CDecodedAudio>(new CDecodedAudio(fd, qint64(status.st_size), std::move(identity)));
}

CDecodedAudio::CDecodedAudio(int fd, qint64 size, CLoopFileIdentity identity)
    : m_fd(fd), m_nSize(size), m_identity(std::move(identity))
{
}

CDecodedAudio::~CDecodedAudio()
{
    ::close(m_fd);
}

// False when the path can no longer be identified, or when its path, size, time or header now
// differ from those recorded at decoding.
bool CDecodedAudio::IsOf(const QString& path) const
{
    const std::optional<CLoopFileIdentity> now = IdentifyLoopFile(path);
    return now && *now == m_identity;
}

CResult CDecodedAudio::CopyTo(const QString& output, std::stop_token stop) const
{
    QFile to(output);
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return CopyFailure(to.errorString());
    // One reusable 1 MiB buffer, so a stop request is noticed at least once per MiB copied.
    std::vector<char> block(kCopyBlock);
    for (qint64 at = 0; at < m_nSize;) {
        if (stop.stop_requested())
            return CopyFailure(QStringLiteral("stopped"));
        // pread reads at an explicit offset without moving a shared file position, which lets
        // several threads copy from the same object at once.
        const ssize_t got = ::pread(m_fd, block.data(), std::size_t(std::min(kCopyBlock, m_nSize - at)), off_t(at));
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        // A read that returns zero before m_nSize bytes are copied means the file is shorter than
        // it was at Open.
        if (got <= 0)
            return CopyFailure(got < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("ended early"));
        if (to.write(block.data(), got) != got)
            return CopyFailure(to.errorString());
        at += got;
    }
    // Flushing pushes QFile's buffer to the file, so a write failure that was deferred still shows
    // up as a failure here.
    if (!to.flush())
        return CopyFailure(to.errorString());
    return CResult::Ok();
}
