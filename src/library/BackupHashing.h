// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct evp_md_ctx_st;
struct evp_mac_ctx_st;

// A digest of a stream of bytes, taken block by block.
class IStreamDigest {
public:
    virtual ~IStreamDigest() = default;
    virtual void Add(const char* data, std::size_t size) = 0;
    // The digest of everything added; starts over.
    virtual QByteArray Take() = 0;
};

// SHA-256 through libcrypto (which uses the processor's SHA instructions).
class CSha256 : public IStreamDigest {
public:
    CSha256();
    ~CSha256() override;
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const char* data, std::size_t size) override;
    // The digest of everything added, as 64 lower-case hex digits; starts over.
    QByteArray HexDigest();
    QByteArray Take() override { return HexDigest(); }

private:
    evp_md_ctx_st* m_pContext;
};

// The secret of fingerprints (CFingerprint): drawn at random, never written
// anywhere, so that only fingerprints under the same key compare.
struct CFingerprintKey {
    CFingerprintKey();
    unsigned char key[16];
    unsigned char iv[12];
};

// A keyed fingerprint of a stream of bytes: GMAC (the hash of AES-GCM, with
// the processor's AES and carry-less multiply instructions, four to five
// times faster than SHA-256) under a random key. It tells whether bytes read
// twice are the same: a change not made knowing the key goes unnoticed with
// odds below 2^-100. It proves nothing to anyone who can see the key or the
// fingerprints, so neither leaves the process.
class CFingerprint : public IStreamDigest {
public:
    explicit CFingerprint(const CFingerprintKey& key);
    ~CFingerprint() override;
    CFingerprint(const CFingerprint&) = delete;
    CFingerprint& operator=(const CFingerprint&) = delete;

    void Add(const char* data, std::size_t size) override;
    // The 16-byte fingerprint of everything added; starts over.
    QByteArray Take() override;

private:
    void Start();

    CFingerprintKey m_key;
    evp_mac_ctx_st* m_pContext;
};

// Reads a whole file and hashes it; `alsoInto`, when given, takes the same
// bytes. The step of a failure is `name`. Links and anything but a regular
// file are refused.
CResult HashFile(const QString& path, const QString& name, QByteArray& sha256Hex, qint64& size,
                 IStreamDigest* alsoInto = nullptr);

// A file written with its first bytes replaced (a loop header made for
// another pedal kind): `written` is what the file starts with, `original` what
// the hash to check it against was taken over.
struct CReplacedStart {
    QByteArray original;
    QByteArray written;
};

// What a read-back from the device found.
struct CDeviceReadBack {
    QByteArray sha256;         // hex digest of the bytes read
    qint64 size = 0;
    bool fromDevice = false;   // the bytes came from the device, not from memory
};

// Hashes a file as its device holds it: what of its data is still in memory
// only is written out and waited for (sync_file_range; its metadata is the
// caller's to sync), and the file is read with O_DIRECT, past the page cache.
// Where the file system refuses O_DIRECT, its cached pages are dropped
// (POSIX_FADV_DONTNEED) and it is read again; when pages stay cached all the
// same, or on a file system that keeps files in memory only (tmpfs), the
// bytes come from memory and `fromDevice` says so. Links and anything but a
// regular file are refused. The step of a failure is `name`.
CResult HashFileFromDevice(const QString& path, const QString& name, CDeviceReadBack& readBack);

// Copies files while a second thread hashes the bytes just read (SHA-256,
// or another digest): a block is hashed at the same time as it is written, so
// the hash costs no time of its own beside the copy. With a read-back, a third thread reads each block
// back from the device once the device holds it, while later blocks are
// copied, and compares it byte for byte with the bytes written, so that the
// bytes hashed are the bytes on the device with one hash only. One copier
// copies one file at a time.
class CHashingCopier {
public:
    // The digest the hashing thread takes of every file (CCopied::digest).
    explicit CHashingCopier(std::unique_ptr<IStreamDigest> digest = std::make_unique<CSha256>());
    ~CHashingCopier();
    CHashingCopier(const CHashingCopier&) = delete;
    CHashingCopier& operator=(const CHashingCopier&) = delete;

    // Called after each block written with its size; false stops the copy.
    using BlockWritten = std::function<bool(qint64 bytes)>;

    struct CCopied {
        QByteArray digest;   // of the bytes read (and written): SHA-256 in hex unless another was given
        qint64 size = 0;
        // With a read-back: every block came back from the device, none from
        // memory (see HashFileFromDevice).
        bool fromDevice = false;
    };

    // Copies the whole of `sourcePath`, a bank file opened without following
    // a link and only as a regular file (library/BankFileOpen.h), to `out`.
    // Failures carry `name` as their step ("BANK3/Looper.wav") and the
    // system's reason; a copy that `onBlock` stopped fails with the reason
    // "stopped". With `replaced`, the copy starts with `replaced->written` in
    // place of as many bytes of the source; the hash is still the source's.
    // With `readBackPath`, the path of the file that `out` (a QFileDevice)
    // writes, each block is written to the device and read back past the page
    // cache as HashFileFromDevice reads (O_DIRECT, else its cached pages
    // dropped), and the copy fails with the reason "read back from the disk:
    // ..." when what comes back is not what was written.
    CResult Copy(const QString& sourcePath, const QString& name, QIODevice& out, const BlockWritten& onBlock,
                 CCopied& copied, const CReplacedStart* replaced = nullptr, const QString& readBackPath = {});

private:
    class CBlockReader;
    // A block written, to be read back and compared.
    struct CCheck {
        CBlockReader* reader;
        qint64 offset;
        const char* data;           // the bytes written, past `start`
        std::size_t size;           // of the whole block
        QByteArray start;           // the bytes written in place of the block's first ones
    };

    // The hashing thread's side: blocks are hashed in the order given.
    void HashLoop();
    std::uint64_t QueueBlock(const char* data, std::size_t size);
    void WaitHashed(std::uint64_t sequence);
    // The read-back thread's side: runs of queued blocks are read back at once.
    void CheckLoop();
    // Reads a run of blocks back (`length` bytes in all) into `readBack` and compares them.
    static CResult CheckRun(const std::vector<CCheck>& run, std::size_t length, char* readBack, const QString& name);
    std::uint64_t QueueCheck(CCheck check);
    void WaitChecked(std::uint64_t sequence);
    CResult CheckFailure();

    static constexpr int kBlocks = 16;
    static constexpr std::size_t kBlockSize = 1 << 20;
    std::vector<std::unique_ptr<char[]>> m_aBlocks;

    std::unique_ptr<IStreamDigest> m_pDigest;   // used by the hashing thread between Copy's waits
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<const char*, std::size_t>> m_queue;
    std::uint64_t m_nQueued = 0;
    std::uint64_t m_nHashed = 0;
    std::deque<CCheck> m_checks;
    std::uint64_t m_nChecksQueued = 0;
    std::uint64_t m_nChecked = 0;
    CResult m_checkFailure;              // the first block that did not come back as written
    QString m_strCheckName;              // the file being read back, as failures name it
    bool m_bCheckWanted = false;         // the copy waits for a block to be read back
    bool m_bQuit = false;
    std::thread m_thread;
    std::thread m_checkThread;
};
