// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupHashing.h"

#include "library/PendingFile.h"

#include <QFile>
#include <QFileDevice>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// A file opened for reading, closed on scope exit.
class CReadFd {
public:
    explicit CReadFd(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~CReadFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CReadFd(const CReadFd&) = delete;
    CReadFd& operator=(const CReadFd&) = delete;
    int Fd() const { return m_fd; }

    // Reads until `size` bytes or the end of the file; -1 on an error (errno).
    ssize_t ReadFull(char* data, std::size_t size) const
    {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(m_fd, data + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(got);
    }

private:
    int m_fd;
};

// Writes every byte or fails with the system's reason. A file is written
// through its descriptor, so that a short write shows its errno (a full disk).
CResult WriteAll(QIODevice& out, const char* data, qint64 size, const QString& name)
{
    auto* file = qobject_cast<QFileDevice*>(&out);
    if (!file || file->handle() < 0) {
        if (out.write(data, size) != size)
            return CResult::Fail(name, QStringLiteral("write: ") + out.errorString());
        return CResult::Ok();
    }
    if (!file->flush())
        return CResult::Fail(name, QStringLiteral("write: ") + file->errorString());
    const off_t start = ::lseek(file->handle(), 0, SEEK_CUR);
    const qint64 total = size;
    while (size > 0) {
        const ssize_t n = ::write(file->handle(), data, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return CResult::Fail(name, QStringLiteral("write: ") + ErrnoText(errno));
        data += n;
        size -= n;
    }
    // The disk starts on these bytes now, while the next block is copied, so
    // the sync that ends the file has little left to wait for. A hint only.
    if (start >= 0)
        ::sync_file_range(file->handle(), start, total, SYNC_FILE_RANGE_WRITE);
    return CResult::Ok();
}

}  // namespace

CSha256::CSha256() : m_pContext(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr);
}

CSha256::~CSha256()
{
    EVP_MD_CTX_free(m_pContext);
}

void CSha256::Add(const char* data, std::size_t size)
{
    EVP_DigestUpdate(m_pContext, data, size);
}

QByteArray CSha256::HexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_pContext, digest, &length);
    EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

CResult HashFile(const QString& path, const QString& name, QByteArray& sha256Hex, qint64& size)
{
    const CReadFd file(path);
    if (file.Fd() < 0)
        return CResult::Fail(name, ErrnoText(errno));
    std::unique_ptr<char[]> block(new char[kReadBlock]);
    CSha256 sha;
    size = 0;
    for (;;) {
        const ssize_t n = file.ReadFull(block.get(), kReadBlock);
        if (n < 0)
            return CResult::Fail(name, ErrnoText(errno));
        if (n == 0)
            break;
        sha.Add(block.get(), static_cast<std::size_t>(n));
        size += n;
    }
    sha256Hex = sha.HexDigest();
    return CResult::Ok();
}

CHashingCopier::CHashingCopier()
{
    for (int i = 0; i < kBlocks; ++i)
        m_aBlocks.emplace_back(new char[kBlockSize]);
    m_thread = std::thread([this] { HashLoop(); });
}

CHashingCopier::~CHashingCopier()
{
    {
        const std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void CHashingCopier::HashLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_bQuit || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const auto [data, size] = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        m_sha.Add(data, size);
        lock.lock();
        ++m_nHashed;
        m_cv.notify_all();
    }
}

std::uint64_t CHashingCopier::QueueBlock(const char* data, std::size_t size)
{
    std::uint64_t sequence = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.emplace_back(data, size);
        sequence = ++m_nQueued;
    }
    m_cv.notify_all();
    return sequence;
}

void CHashingCopier::WaitHashed(std::uint64_t sequence)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_nHashed >= sequence; });
}

CResult CHashingCopier::Copy(const QString& sourcePath, const QString& name, QIODevice& out,
                             const BlockWritten& onBlock, CCopied& copied)
{
    copied = {};
    const CReadFd source(sourcePath);
    if (source.Fd() < 0)
        return CResult::Fail(name, QStringLiteral("cannot open: ") + ErrnoText(errno));
    // Each block waits for its last use to be hashed before it is filled again;
    // every exit waits for the queue, so no block is hashed after Copy returns.
    std::uint64_t lastUse[kBlocks] = {};
    CResult result;
    for (int index = 0;; index = (index + 1) % kBlocks) {
        WaitHashed(lastUse[index]);
        char* block = m_aBlocks[index].get();
        const ssize_t n = source.ReadFull(block, kBlockSize);
        if (n < 0) {
            result = CResult::Fail(name, QStringLiteral("read: ") + ErrnoText(errno));
            break;
        }
        if (n == 0)
            break;
        lastUse[index] = QueueBlock(block, static_cast<std::size_t>(n));
        result = WriteAll(out, block, n, name);
        if (!result)
            break;
        copied.size += n;
        if (!onBlock(n)) {
            result = CResult::Fail(name, QStringLiteral("stopped"));
            break;
        }
    }
    for (const std::uint64_t sequence : lastUse)
        WaitHashed(sequence);
    copied.sha256 = m_sha.HexDigest();
    return result;
}
