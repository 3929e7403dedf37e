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
#include <random>
#include <fcntl.h>
#include <linux/magic.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

constexpr std::size_t kDeviceReadBlock = 4 << 20;
constexpr std::size_t kDirectAlignment = 4096;

// Calls `readSome(bytesSoFar)` until `size` bytes came or the end of the
// file, again when a signal cut it short; -1 on an error (errno).
template <typename ReadSome>
ssize_t ReadUntilFull(std::size_t size, ReadSome readSome)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = readSome(got);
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
        return ReadUntilFull(size, [&](std::size_t got) { return ::read(m_fd, data + got, size - got); });
    }

    // Reads `size` bytes at `offset`, fewer at the end of the file; -1 on an error (errno).
    ssize_t PreadFull(char* data, std::size_t size, off_t offset) const
    {
        return ReadUntilFull(size, [&](std::size_t got) {
            return ::pread(m_fd, data + got, size - got, offset + static_cast<off_t>(got));
        });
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

// The read-back block of the calling thread: allocated once, so that its
// pages are not faulted in again for every file.
char* ThreadDeviceReadBlock()
{
    thread_local const CAlignedBlock block = AlignedBlock(kDeviceReadBlock);
    return block.get();
}

// How much to ask for when `left` bytes of the file are still to come: no
// more than is there, rounded up to the alignment O_DIRECT needs (a read of
// a whole block past the end would only fill it with zeros), and one aligned
// block at the end, which finds the end or what was appended meanwhile.
std::size_t DeviceReadSize(qint64 left)
{
    if (left <= 0)
        return kDirectAlignment;
    const auto aligned = (static_cast<std::size_t>(left) + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment;
    return std::min(aligned, kDeviceReadBlock);
}

// How many pages of the file's `size` bytes at `offset` (a multiple of the
// page size) are in the page cache; -1 when unknown.
qint64 CachedPages(int fd, qint64 offset, qint64 size)
{
    if (size == 0)
        return 0;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, offset);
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

// Writes `size` bytes of the file at `offset` (0: to its end) to the device
// and waits for them. Dirty pages cannot be dropped: they go to the device
// first. Only the data is waited for here; the file system's own records of
// the file reach the disk with the caller's sync (one journal commit for many
// files, where a fdatasync of each would wait for one each).
CResult WaitWrittenOut(int fd, qint64 offset, qint64 size, const QString& name)
{
    if (::sync_file_range(fd, offset, size,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
        ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return CResult::Fail(name, QStringLiteral("write to the disk: ") + ErrnoText(errno));
    return CResult::Ok();
}

QString DiffersText()
{
    return QStringLiteral("read back from the disk: the bytes differ from those written");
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

CFingerprintKey::CFingerprintKey()
{
    std::random_device random;
    std::uniform_int_distribution<int> byte(0, 255);
    for (unsigned char& b : key)
        b = static_cast<unsigned char>(byte(random));
    for (unsigned char& b : iv)
        b = static_cast<unsigned char>(byte(random));
}

CFingerprint::CFingerprint(const CFingerprintKey& key) : m_key(key), m_pContext(nullptr)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "GMAC", nullptr);
    m_pContext = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);   // the context holds its own reference
    Start();
}

CFingerprint::~CFingerprint()
{
    EVP_MAC_CTX_free(m_pContext);
}

void CFingerprint::Start()
{
    if (!m_pContext)
        return;   // libcrypto offers no GMAC: every fingerprint is empty
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>("AES-128-GCM"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_IV, m_key.iv, sizeof m_key.iv),
        OSSL_PARAM_construct_end(),
    };
    EVP_MAC_init(m_pContext, m_key.key, sizeof m_key.key, params);
}

void CFingerprint::Add(const char* data, std::size_t size)
{
    if (m_pContext)
        EVP_MAC_update(m_pContext, reinterpret_cast<const unsigned char*>(data), size);
}

QByteArray CFingerprint::Take()
{
    unsigned char tag[16];
    std::size_t length = 0;
    // A failure leaves the fingerprint empty: it then matches none taken.
    const bool made = m_pContext && EVP_MAC_final(m_pContext, tag, &length, sizeof tag) == 1;
    Start();
    return made ? QByteArray(reinterpret_cast<const char*>(tag), static_cast<qsizetype>(length)) : QByteArray();
}

CResult HashFile(const QString& path, const QString& name, QByteArray& sha256Hex, qint64& size,
                 IStreamDigest* alsoInto)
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
        if (alsoInto)
            alsoInto->Add(block.get(), static_cast<std::size_t>(n));
        size += n;
    }
    sha256Hex = sha.HexDigest();
    return CResult::Ok();
}

CResult HashFileFromDevice(const QString& path, const QString& name, CDeviceReadBack& readBack)
{
    readBack = {};
    const CReadFd file(path);
    if (file.Fd() < 0)
        return CResult::Fail(name, file.Error());
    if (const CResult written = WaitWrittenOut(file.Fd(), 0, 0, name); written.Failed())
        return written;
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
        readBack.fromDevice = CachedPages(file.Fd(), 0, file.Size()) == 0;
    }
    const CReadFd& source = readBack.fromDevice && direct && direct->Fd() >= 0 ? *direct : file;

    char* const block = ThreadDeviceReadBlock();
    if (!block)
        return CResult::Fail(name, ErrnoText(ENOMEM));
    CSha256 sha;
    // Reads with O_DIRECT stay aligned: only the last one, at the end of the file, is short.
    for (;;) {
        const std::size_t wanted = DeviceReadSize(file.Size() - readBack.size);
        const ssize_t n = source.ReadFull(block, wanted);
        if (n < 0)
            return CResult::Fail(name, QStringLiteral("read back: ") + ErrnoText(errno));
        if (n == 0)
            break;
        sha.Add(block, static_cast<std::size_t>(n));
        readBack.size += n;
        if (static_cast<std::size_t>(n) < wanted)
            break;
    }
    readBack.sha256 = sha.HexDigest();
    return CResult::Ok();
}

// The file a copy writes, opened a second time to read its blocks back as
// the device holds them: with O_DIRECT where the file system takes it, else
// through the page cache once the blocks' pages are dropped.
class CHashingCopier::CBlockReader {
public:
    explicit CBlockReader(const QString& path) : m_file(path)
    {
        if (m_file.Fd() < 0)
            return;
        m_bInMemoryOnly = IsMemoryFileSystem(m_file.Fd());
        m_bFromDevice = !m_bInMemoryOnly;
        if (!m_bInMemoryOnly)
            m_direct.emplace(path, O_DIRECT);
        if (m_direct && m_direct->Fd() < 0)
            m_direct.reset();
    }
    bool IsOpen() const { return m_file.Fd() >= 0; }
    const QString& Error() const { return m_file.Error(); }
    // Every block so far came from the device, none from memory.
    bool FromDevice() const { return m_bFromDevice; }
    // The file's length now; -1 when unknown.
    qint64 SizeNow() const
    {
        struct stat info {};
        return ::fstat(m_file.Fd(), &info) == 0 ? info.st_size : -1;
    }

    // Reads `size` bytes at `offset` (a multiple of the page size) into
    // `data` (aligned, with room for `size` rounded up to the alignment),
    // once they are on the device; `got` is how many the file held.
    CResult Read(qint64 offset, std::size_t size, char* data, std::size_t& got, const QString& name)
    {
        if (const CResult written = WaitWrittenOut(m_file.Fd(), offset, static_cast<qint64>(size), name);
            written.Failed())
            return written;
        ssize_t n = 0;
        if (m_direct) {
            n = m_direct->PreadFull(data, DeviceReadSize(static_cast<qint64>(size)), offset);
        } else {
            if (!m_bInMemoryOnly) {
                ::posix_fadvise(m_file.Fd(), offset, static_cast<off_t>(size), POSIX_FADV_DONTNEED);
                m_bFromDevice = m_bFromDevice && CachedPages(m_file.Fd(), offset, static_cast<qint64>(size)) == 0;
            }
            n = m_file.PreadFull(data, size, offset);
        }
        if (n < 0)
            return CResult::Fail(name, QStringLiteral("read back: ") + ErrnoText(errno));
        got = std::min(static_cast<std::size_t>(n), size);
        return CResult::Ok();
    }

private:
    CReadFd m_file;
    std::optional<CReadFd> m_direct;
    bool m_bInMemoryOnly = false;
    bool m_bFromDevice = false;
};

CHashingCopier::CHashingCopier(std::unique_ptr<IStreamDigest> digest) : m_pDigest(std::move(digest))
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
    if (m_thread.joinable())
        m_thread.join();
    if (m_checkThread.joinable())
        m_checkThread.join();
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
        m_pDigest->Add(data, size);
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

void CHashingCopier::CheckLoop()
{
    char* const readBack = ThreadDeviceReadBlock();
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Blocks are read back a few at a time, in one read (the copy waits
        // for none of them until it needs a block again or ends the file).
        m_cv.wait(lock, [this] {
            return m_bQuit || m_checks.size() >= kDeviceReadBlock / kBlockSize || (!m_checks.empty() && m_bCheckWanted);
        });
        if (m_checks.empty())
            return;
        std::vector<CCheck> run;
        std::size_t length = 0;
        while (!m_checks.empty() && (run.empty() || (m_checks.front().reader == run.front().reader &&
                                                     m_checks.front().offset == run.front().offset + qint64(length) &&
                                                     length + m_checks.front().size <= kDeviceReadBlock))) {
            length += m_checks.front().size;
            run.push_back(std::move(m_checks.front()));
            m_checks.pop_front();
        }
        const bool failedBefore = m_checkFailure.Failed();
        const QString name = m_strCheckName;
        lock.unlock();
        CResult checked;
        if (!readBack)
            checked = CResult::Fail(name, ErrnoText(ENOMEM));
        else if (!failedBefore)
            checked = CheckRun(run, length, readBack, name);
        lock.lock();
        if (checked.Failed() && m_checkFailure.Succeeded())
            m_checkFailure = checked;
        m_nChecked += run.size();
        m_cv.notify_all();
    }
}

CResult CHashingCopier::CheckRun(const std::vector<CCheck>& run, std::size_t length, char* readBack,
                                 const QString& name)
{
    const qint64 offset = run.front().offset;
    std::size_t got = 0;
    if (const CResult read = run.front().reader->Read(offset, length, readBack, got, name); read.Failed())
        return read;
    if (got < length)
        return CResult::Fail(name, QStringLiteral("read back from the disk: %1 bytes, not %2")
                                       .arg(offset + qint64(got))
                                       .arg(offset + qint64(length)));
    for (const CCheck& check : run) {
        const char* back = readBack + (check.offset - offset);
        const auto startSize = static_cast<std::size_t>(check.start.size());
        if (std::memcmp(back, check.start.constData(), startSize) != 0 ||
            std::memcmp(back + startSize, check.data, check.size - startSize) != 0)
            return CResult::Fail(name, DiffersText());
    }
    return CResult::Ok();
}

std::uint64_t CHashingCopier::QueueCheck(CCheck check)
{
    std::uint64_t sequence = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_checks.push_back(std::move(check));
        sequence = ++m_nChecksQueued;
    }
    m_cv.notify_all();
    return sequence;
}

void CHashingCopier::WaitChecked(std::uint64_t sequence)
{
    std::unique_lock lock(m_mutex);
    if (m_nChecked >= sequence)
        return;
    m_bCheckWanted = true;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return m_nChecked >= sequence; });
    m_bCheckWanted = false;
}

CResult CHashingCopier::CheckFailure()
{
    const std::lock_guard lock(m_mutex);
    return m_checkFailure;
}

CResult CHashingCopier::Copy(const QString& sourcePath, const QString& name, QIODevice& out,
                             const BlockWritten& onBlock, CCopied& copied, const CReplacedStart* replaced,
                             const QString& readBackPath)
{
    copied = {};
    const CReadFd source(sourcePath);
    if (source.Fd() < 0)
        return CResult::Fail(name, QStringLiteral("cannot open: ") + source.Error());
    const bool readingBack = !readBackPath.isEmpty();
    std::optional<CBlockReader> reader;
    // Opened once the file holds its first block: a handle opened on an empty
    // file may never see the data written after (fusefat's reads through one fail).
    const auto openReader = [&] {
        if (!reader)
            reader.emplace(readBackPath);
        return reader->IsOpen() ? CResult::Ok() : CResult::Fail(name, QStringLiteral("read back: ") + reader->Error());
    };
    if (readingBack) {
        {
            const std::lock_guard lock(m_mutex);
            m_checkFailure = CResult::Ok();
            m_strCheckName = name;
        }
        if (!m_checkThread.joinable())
            m_checkThread = std::thread([this] { CheckLoop(); });
    }
    // Each block waits for its last use to be hashed (and read back) before
    // it is filled again; every exit waits for both queues, so no block is
    // used after Copy returns.
    std::uint64_t lastUse[kBlocks] = {};
    std::uint64_t lastCheck[kBlocks] = {};
    CResult result;
    for (int index = 0;; index = (index + 1) % kBlocks) {
        WaitHashed(lastUse[index]);
        WaitChecked(lastCheck[index]);
        if (reader) {
            result = CheckFailure();
            if (result.Failed())
                break;
        }
        char* block = m_aBlocks[index].get();
        const ssize_t n = source.ReadFull(block, kBlockSize);
        if (n < 0) {
            result = CResult::Fail(name, QStringLiteral("read: ") + ErrnoText(errno));
            break;
        }
        if (n == 0)
            break;
        lastUse[index] = QueueBlock(block, static_cast<std::size_t>(n));
        // The block is being hashed: a replaced start is written from its own bytes.
        qint64 skip = 0;
        if (replaced && copied.size == 0) {
            skip = std::min<qint64>(n, replaced->written.size());
            result = WriteAll(out, replaced->written.constData(), skip, name);
        }
        if (result.Succeeded())
            result = WriteAll(out, block + skip, n - skip, name);
        if (result.Succeeded() && readingBack)
            result = openReader();
        if (result.Failed())
            break;
        if (readingBack)
            lastCheck[index] = QueueCheck({&*reader, copied.size, block + skip, static_cast<std::size_t>(n),
                                           skip > 0 ? replaced->written.left(skip) : QByteArray()});
        copied.size += n;
        if (!onBlock(n)) {
            result = CResult::Fail(name, QStringLiteral("stopped"));
            break;
        }
    }
    for (int index = 0; index < kBlocks; ++index) {
        WaitHashed(lastUse[index]);
        WaitChecked(lastCheck[index]);
    }
    if (readingBack && result.Succeeded())
        result = openReader();
    if (readingBack && result.Succeeded()) {
        result = CheckFailure();
        const qint64 size = reader->SizeNow();
        if (result.Succeeded() && size != copied.size)
            result = CResult::Fail(name, QStringLiteral("read back from the disk: %1 bytes, not %2").arg(size).arg(copied.size));
        copied.fromDevice = reader->FromDevice();
    }
    copied.digest = m_pDigest->Take();
    return result;
}
