// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupHashing.h"

#include "library/PendingFile.h"

#include <optional>

#include <QFile>
#include <QFileDevice>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

constexpr std::size_t kDeviceReadBlock = 4 << 20;
constexpr std::size_t kDirectAlignment = 4096;

// A file opened for reading, closed on scope exit. Links are not followed
// and anything but a regular file is refused (a FIFO does not block the open).
class CReadFd {
public:
    explicit CReadFd(const QString& path, int extraFlags = 0)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extraFlags))
    {
        if (m_fd < 0) {
            m_error = errno == ELOOP ? QStringLiteral("a link, not a file") : ErrnoText(errno);
            return;
        }
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            m_error = QStringLiteral("not a regular file");
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_nSize = info.st_size;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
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
    // Why the open failed.
    const QString& Error() const { return m_error; }
    qint64 Size() const { return m_nSize; }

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
    QString m_error;
    qint64 m_nSize = 0;
};

// A block for reads with O_DIRECT: aligned as the device needs it.
struct CAlignedFree {
    void operator()(char* p) const { std::free(p); }
};
using CAlignedBlock = std::unique_ptr<char[], CAlignedFree>;
CAlignedBlock AlignedBlock(std::size_t size)
{
    return CAlignedBlock(static_cast<char*>(std::aligned_alloc(kDirectAlignment, size)));
}

// How many of the file's pages are in the page cache; -1 when unknown.
qint64 CachedPages(int fd, qint64 size)
{
    if (size == 0)
        return 0;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(static_cast<std::size_t>((size + page - 1) / page));
    qint64 cached = -1;
    if (::mincore(map, static_cast<std::size_t>(size), resident.data()) == 0)
        cached = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
    ::munmap(map, static_cast<std::size_t>(size));
    return cached;
}

// The file system keeps its files in memory only: there is no device to reach.
bool IsMemoryFileSystem(int fd)
{
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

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
        return CResult::Fail(name, file.Error());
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

CResult HashFileFromDevice(const QString& path, const QString& name, const CReplacedStart* replaced,
                           CDeviceReadBack& readBack)
{
    readBack = {};
    const CReadFd file(path);
    if (file.Fd() < 0)
        return CResult::Fail(name, file.Error());
    // Dirty pages cannot be dropped: they go to the device first. Only the
    // data is waited for here; the file system's own records of the file
    // reach the disk with the caller's sync (one journal commit for many
    // files, where a fdatasync of each would wait for one each).
    if (::sync_file_range(file.Fd(), 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
        ::fdatasync(file.Fd()) != 0 && errno != EINVAL && errno != EROFS)
        return CResult::Fail(name, QStringLiteral("write to the disk: ") + ErrnoText(errno));
    // O_DIRECT reads the device whatever the cache holds, into the block
    // without a copy in the cache; where the file system refuses it, the
    // cached pages are dropped and the file read through the cache.
    const bool inMemoryOnly = IsMemoryFileSystem(file.Fd());
    std::optional<CReadFd> direct;
    if (!inMemoryOnly)
        direct.emplace(path, O_DIRECT);
    readBack.fromDevice = direct && direct->Fd() >= 0;
    if (!inMemoryOnly && !readBack.fromDevice) {
        ::posix_fadvise(file.Fd(), 0, 0, POSIX_FADV_DONTNEED);
        readBack.fromDevice = CachedPages(file.Fd(), file.Size()) == 0;
    }
    const CReadFd& source = readBack.fromDevice && direct && direct->Fd() >= 0 ? *direct : file;

    const CAlignedBlock block = AlignedBlock(kDeviceReadBlock);
    if (!block)
        return CResult::Fail(name, ErrnoText(ENOMEM));
    CSha256 sha;
    // Reads with O_DIRECT stay aligned: only the last one, at the end of the file, is short.
    for (;;) {
        const ssize_t n = source.ReadFull(block.get(), kDeviceReadBlock);
        if (n < 0)
            return CResult::Fail(name, QStringLiteral("read back: ") + ErrnoText(errno));
        if (n == 0)
            break;
        qsizetype skip = 0;
        if (replaced && readBack.size == 0) {
            const QByteArray start(block.get(), std::min<qsizetype>(n, replaced->written.size()));
            readBack.startMatches = start == replaced->written;
            sha.Add(replaced->original.constData(), static_cast<std::size_t>(start.size()));
            skip = start.size();
        }
        sha.Add(block.get() + skip, static_cast<std::size_t>(n - skip));
        readBack.size += n;
        if (static_cast<std::size_t>(n) < kDeviceReadBlock)
            break;
    }
    readBack.sha256 = sha.HexDigest();
    return CResult::Ok();
}

CHashingCopier::CHashingCopier(EHashing hashing)
{
    for (int i = 0; i < kBlocks; ++i)
        m_aBlocks.emplace_back(new char[kBlockSize]);
    if (hashing == EHashing::On)
        m_thread = std::thread([this] { HashLoop(); });
}

CHashingCopier::~CHashingCopier()
{
    {
        const std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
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
                             const BlockWritten& onBlock, CCopied& copied, const CReplacedStart* replaced)
{
    copied = {};
    const CReadFd source(sourcePath);
    if (source.Fd() < 0)
        return CResult::Fail(name, QStringLiteral("cannot open: ") + source.Error());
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
        if (m_thread.joinable())
            lastUse[index] = QueueBlock(block, static_cast<std::size_t>(n));
        // The block is being hashed: a replaced start is written from its own bytes.
        qint64 skip = 0;
        if (replaced && copied.size == 0) {
            skip = std::min<qint64>(n, replaced->written.size());
            result = WriteAll(out, replaced->written.constData(), skip, name);
        }
        if (result.Succeeded())
            result = WriteAll(out, block + skip, n - skip, name);
        if (result.Failed())
            break;
        copied.size += n;
        if (!onBlock(n)) {
            result = CResult::Fail(name, QStringLiteral("stopped"));
            break;
        }
    }
    for (const std::uint64_t sequence : lastUse)
        WaitHashed(sequence);
    if (m_thread.joinable())
        copied.sha256 = m_sha.HexDigest();
    return result;
}
