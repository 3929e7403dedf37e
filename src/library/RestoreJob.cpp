// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/RestoreJob.h"

#include "audio/LooperWavHeader.h"
#include "common/FaultPoint.h"
#include "library/BackupFiles.h"
#include "library/BackupHashing.h"
#include "library/BankCommit.h"
#include "library/BankFileOpen.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A manifest lists a few dozen files; anything far larger is no manifest.
constexpr qint64 kMaxManifestBytes = 1 << 20;

CResult ReadManifest(const QString& backupFolder, CBackupManifest& manifest)
{
    const QString name = QString::fromLatin1(kBackupManifestName);
    const QFileInfo folder(backupFolder);
    if (!folder.isDir())
        return CResult::Fail(backupFolder, QStringLiteral("not a folder"));
    const QFileInfo info(backupFolder + u'/' + name);
    if (info.isSymLink() || !info.isFile())
        return CResult::Fail(name, QStringLiteral("missing"));
    if (info.size() > kMaxManifestBytes)
        return CResult::Fail(name, QStringLiteral("too large for a manifest"));
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return CResult::Fail(name, file.errorString());
    return ParseManifest(file.read(kMaxManifestBytes), manifest);
}

// A bank folder of the backup must be a folder in it, not a link out of it.
CResult CheckBankFolder(const QString& backupFolder, int bank)
{
    const QString name = BankFolderPath({}, bank);
    const QFileInfo info(BankFolderPath(backupFolder + u'/', bank));
    if (info.isSymLink() || !info.isDir())
        return CResult::Fail(name, info.exists() || info.isSymLink() ? QStringLiteral("not a folder")
                                                                     : QStringLiteral("missing"));
    return CResult::Ok();
}

bool BankHoldsLoop(const QString& root, int bank)
{
    return QFileInfo(LoopWavPath(root, bank)).isFile();
}

// Bytes 28 to 35 of a loop's header (byte rate, block alignment, bits), the
// part in which the header variants differ.
constexpr qsizetype kKindFieldsOffset = 28;
constexpr qsizetype kKindFieldsSize = 8;

QByteArray KindFields(ELoopHeader variant)
{
    return LooperWavHeader(0, variant).mid(kKindFieldsOffset, kKindFieldsSize);
}

// The header is one the program writes for some pedal kind: canonical, mono,
// 44100 Hz, with the fields of either variant.
bool IsPedalLoopHeader(const QByteArray& header)
{
    if (header.size() != kLooperWavHeaderSize)
        return false;
    const QByteArray canonical = LooperWavHeader(0, ELoopHeader::Pcm32);
    const auto same = [&](qsizetype from, qsizetype size) {
        return header.mid(from, size) == canonical.mid(from, size);
    };
    const QByteArray fields = header.mid(kKindFieldsOffset, kKindFieldsSize);
    return same(0, 4) && same(8, 20) && same(36, 4) &&
           (fields == KindFields(ELoopHeader::Stated24) || fields == KindFields(ELoopHeader::Pcm32));
}

// The backup's files checked on two threads, each taking the next file of
// the list, while the caller takes the results in the list's order: the
// SHA-256 pass, which sets the check's pace, runs on both cores.
class CParallelChecks {
public:
    struct CChecked {
        CResult result;
        QByteArray fingerprint;   // of the bytes read (CFingerprint)
    };

    // Files whose `skip` is set are not read (their result stays Ok).
    CParallelChecks(const QString& backupFolder, const std::vector<CBackupFileEntry>& files, std::vector<bool> skip,
                    const CFingerprintKey& key, std::stop_token stop)
        : m_strFolder(backupFolder), m_files(files), m_skip(std::move(skip)), m_checked(files.size()),
          m_done(files.size(), false), m_stop(std::move(stop))
    {
        for (int i = 0; i < kThreads; ++i)
            m_threads.emplace_back([this, &key] { Work(key); });
    }
    // Takes no more files and waits for those under way.
    ~CParallelChecks()
    {
        m_bAbandoned = true;
        m_threads.clear();
    }
    CParallelChecks(const CParallelChecks&) = delete;
    CParallelChecks& operator=(const CParallelChecks&) = delete;

    // Waits for the check of file `index`; nothing once the checks stopped before it.
    std::optional<CChecked> Take(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_done[index] || m_nRunning == 0; });
        if (!m_done[index])
            return std::nullopt;
        return std::move(m_checked[index]);
    }

private:
    static constexpr int kThreads = 2;

    void Work(const CFingerprintKey& key)
    {
        CFingerprint fingerprint(key);
        for (std::size_t index = m_nNext++; index < m_files.size() && !m_bAbandoned && !m_stop.stop_requested();
             index = m_nNext++) {
            const CBackupFileEntry& file = m_files[index];
            CChecked checked;
            if (!m_skip[index]) {
                checked.result =
                    CheckFile(m_strFolder + u'/' + file.path, file.path, file.sha256, file.size, &fingerprint);
                checked.fingerprint = fingerprint.Take();
            }
            const std::lock_guard lock(m_mutex);
            m_checked[index] = std::move(checked);
            m_done[index] = true;
            m_cv.notify_all();
        }
        const std::lock_guard lock(m_mutex);
        --m_nRunning;
        m_cv.notify_all();
    }

    const QString m_strFolder;
    const std::vector<CBackupFileEntry>& m_files;
    const std::vector<bool> m_skip;
    std::vector<CChecked> m_checked;
    std::vector<bool> m_done;
    std::stop_token m_stop;
    std::atomic<std::size_t> m_nNext{0};
    std::atomic<bool> m_bAbandoned{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nRunning = kThreads;
    std::vector<std::jthread> m_threads;   // last: they go first
};

QString ChangedSinceCheckedText()
{
    return QStringLiteral("damaged: changed since it was checked");
}

}  // namespace

CRestoreJob::CRestoreJob(CRestoreRequest request, IRestoreView& view)
    : m_request(std::move(request)), m_view(view)
{
}

CResult CRestoreJob::Verify(std::stop_token stop)
{
    m_bVerified = false;
    m_aBanks.clear();
    m_volume = VolumeIdOf(m_request.root);
    if (!m_pVolumeLock)
        m_pVolumeLock = std::make_unique<CVolumeLock>(m_request.root);
    if (m_pVolumeLock->Result().Failed()) {
        const CResult busy = m_pVolumeLock->Result();
        m_pVolumeLock.reset();
        return busy;
    }
    if (const CResult read = ReadManifest(m_request.backupFolder, m_manifest); read.Failed())
        return read;
    if (m_manifest.files.empty())
        return CResult::Fail({}, QStringLiteral("the backup holds no loops"));
    const std::vector<int> held = m_manifest.Banks();
    m_aBanks = m_request.banks.value_or(held);
    std::sort(m_aBanks.begin(), m_aBanks.end());
    m_aBanks.erase(std::unique(m_aBanks.begin(), m_aBanks.end()), m_aBanks.end());
    for (const int bank : m_aBanks) {
        if (!std::binary_search(held.begin(), held.end(), bank))
            return CResult::Fail(QStringLiteral("bank %1").arg(bank), QStringLiteral("the backup does not hold it"));
    }
    m_damagedOthers.clear();
    for (const int bank : held) {
        if (const CResult folder = CheckBankFolder(m_request.backupFolder, bank); folder.Failed()) {
            if (const CResult refused = Damaged(bank, folder); refused.Failed())
                return refused;
        }
    }

    m_counts = {};
    m_counts.checking = true;
    m_counts.filesTotal = static_cast<int>(m_manifest.files.size());
    for (const CBackupFileEntry& file : m_manifest.files)
        m_counts.bytesTotal += file.size;
    m_view.SetBackupProgress(m_counts);
    m_fingerprints.clear();
    // A bank whose folder is damaged is not read; one found damaged by a file
    // is, but no more of its results count. The progress counts them all.
    std::vector<bool> skip;
    for (const CBackupFileEntry& file : m_manifest.files)
        skip.push_back(IsDamagedOther(file.bank));
    CParallelChecks checks(m_request.backupFolder, m_manifest.files, std::move(skip), m_fingerprintKey, stop);
    for (std::size_t index = 0; index < m_manifest.files.size(); ++index) {
        const CBackupFileEntry& file = m_manifest.files[index];
        std::optional<CParallelChecks::CChecked> checked = checks.Take(index);
        if (!checked || stop.stop_requested())
            return CResult::Fail(QStringLiteral("check the backup"), QStringLiteral("stopped"));
        if (!IsDamagedOther(file.bank)) {
            // Two empty fingerprints would match whatever the copy reads.
            if (checked->result.Succeeded() && checked->fingerprint.isEmpty())
                return CResult::Fail(file.path, QStringLiteral("fingerprint: libcrypto's GMAC failed"));
            m_fingerprints.insert(file.path, checked->fingerprint);
            const CResult& result = checked->result;
            if (const CResult refused = result.Failed() ? Damaged(file.bank, result) : result; refused.Failed())
                return refused;
        }
        ++m_counts.filesDone;
        m_counts.bytesDone += file.size;
        m_view.SetBackupProgress(m_counts);
    }
    m_bVerified = true;
    return CResult::Ok();
}

CResult CRestoreJob::Damaged(int bank, CResult cause)
{
    if (!m_request.banks || std::binary_search(m_aBanks.begin(), m_aBanks.end(), bank))
        return cause;
    m_damagedOthers.push_back({bank, std::move(cause)});
    return CResult::Ok();
}

bool CRestoreJob::IsDamagedOther(int bank) const
{
    return std::any_of(m_damagedOthers.begin(), m_damagedOthers.end(),
                       [bank](const CBankDamage& damage) { return damage.bank == bank; });
}

int CRestoreJob::LoopsToReplace() const
{
    return static_cast<int>(std::count_if(m_aBanks.begin(), m_aBanks.end(),
                                          [this](int bank) { return BankHoldsLoop(m_request.root, bank); }));
}

// A bank's files written beside the old ones (and read back from the disk as
// they were written), until the commit puts them in place.
struct CRestoreJob::CStagedBank {
    int bank = -1;
    std::vector<std::unique_ptr<CPendingFile>> pending;
    std::vector<QString> dropped;   // bank files the backup's bank lacks
    int converted = 0;
    bool fromDevice = true;         // every block came back from the disk, none from memory
};

CRestoreOutcome CRestoreJob::Run(std::stop_token stop)
{
    CRestoreOutcome outcome;
    if (!m_bVerified)
        outcome.result = Verify(stop);
    outcome.verified = m_bVerified;
    outcome.damagedOthers = m_damagedOthers;
    outcome.readBackFromDisk = true;
    if (outcome.result.Succeeded()) {
        m_counts = {};
        for (const int bank : m_aBanks) {
            for (const CBackupFileEntry* file : m_manifest.FilesOfBank(bank)) {
                ++m_counts.filesTotal;
                m_counts.bytesTotal += file->size;
            }
        }
        m_view.SetBackupProgress(m_counts);
        // Bank n is committed once bank n + 1 is copied, before it; a
        // failure or a stop while n + 1 is copied still lets n be committed.
        CHashingCopier copier(std::make_unique<CFingerprint>(m_fingerprintKey));
        std::unique_ptr<CStagedBank> staged;
        for (const int bank : m_aBanks) {
            auto next = std::make_unique<CStagedBank>();
            const CResult stagedNext = StageBank(bank, stop, copier, *next);
            if (staged) {
                outcome.result = CommitBank(*staged, outcome);
                staged.reset();
                if (outcome.result.Failed())
                    break;
            }
            if (stagedNext.Failed()) {
                outcome.result = stagedNext;
                break;
            }
            staged = std::move(next);
        }
        if (staged && outcome.result.Succeeded())
            outcome.result = CommitBank(*staged, outcome);
    }
    outcome.cancelled = outcome.result.Failed() && stop.stop_requested();
    m_pVolumeLock.reset();
    return outcome;
}

QString CRestoreJob::VolumeGoneText()
{
    return QStringLiteral("the pedal's volume is gone or another one is in its place; nothing more was written");
}

CResult CRestoreJob::CheckVolume(int bank) const
{
    const CVolumeId now = VolumeIdOf(m_request.root);
    if (now.device == 0 || now != m_volume)
        return CResult::Fail(BankFolderPath({}, bank), VolumeGoneText());
    return CResult::Ok();
}

std::optional<CReplacedStart> CRestoreJob::HeaderFor(const CBackupFileEntry& file) const
{
    if (!m_request.loopHeader || file.path != LoopWavPath({}, file.bank))
        return std::nullopt;
    QFile loop(m_request.backupFolder + u'/' + file.path);
    if (!loop.open(QIODevice::ReadOnly))
        return std::nullopt;   // the copy names the file and its reason
    const QByteArray header = loop.read(kLooperWavHeaderSize);
    if (!IsPedalLoopHeader(header))
        return std::nullopt;
    QByteArray written = header;
    written.replace(kKindFieldsOffset, kKindFieldsSize, KindFields(*m_request.loopHeader));
    if (written == header)
        return std::nullopt;
    return CReplacedStart{header, written};
}

CResult CRestoreJob::StageBank(int bank, std::stop_token stop, CHashingCopier& copier, CStagedBank& staged)
{
    const QString& root = m_request.root;
    staged.bank = bank;
    if (const CResult same = CheckVolume(bank); same.Failed())
        return same;
    // No pending file may be written through a linked bank folder.
    if (const CResult linked = CheckBankFolder(BankFolderPath(root, bank)); linked.Failed())
        return linked;
    if (const CResult made = MakeFolder(BankFolderPath(root, bank), BankFolderPath({}, bank)); made.Failed())
        return made;
    QStringList kept;
    for (const CBackupFileEntry* file : m_manifest.FilesOfBank(bank)) {
        auto& target = staged.pending.emplace_back(std::make_unique<CPendingFile>(root + file->path));
        if (const CResult opened = target->Open(); opened.Failed())
            return opened;
        const std::optional<CReplacedStart> replaced = HeaderFor(*file);
        // Each block is read back from the disk and compared with the bytes
        // written; the bytes read from the backup are those the check hashed
        // when their fingerprints are the same.
        CHashingCopier::CCopied copied;
        const CResult result = copier.Copy(m_request.backupFolder + u'/' + file->path, file->path, target->Device(),
                                           [&](qint64 bytes) {
                                               m_counts.bytesDone += bytes;
                                               m_view.SetBackupProgress(m_counts);
                                               return !stop.stop_requested();
                                           },
                                           copied, replaced ? &*replaced : nullptr, target->TempPath());
        if (result.Failed())
            return result;
        if (copied.size != file->size || copied.digest != m_fingerprints.value(file->path))
            return CResult::Fail(file->path, ChangedSinceCheckedText());
        staged.fromDevice = staged.fromDevice && copied.fromDevice;
        if (const CResult finished = target->Finish(); finished.Failed())
            return finished;
        staged.converted += replaced ? 1 : 0;
        kept << file->path;
    }
    // Bank files the backup's bank does not have go in the same commit.
    for (const QString& path : BankFileRelativePaths(bank)) {
        if (!kept.contains(path) && QFileInfo(root + path).isFile())
            staged.dropped.push_back(root + path);
    }
    return CResult::Ok();
}

CResult CRestoreJob::CommitBank(CStagedBank& staged, CRestoreOutcome& outcome)
{
    const int bank = staged.bank;
    outcome.readBackFromDisk = outcome.readBackFromDisk && staged.fromDevice;
    // Copied and read back: the volume must still be the one it was.
    if (const CResult same = CheckVolume(bank); same.Failed())
        return same;
    std::vector<CPendingFile*> files;
    for (const auto& file : staged.pending)
        files.push_back(file.get());
    FaultPoint("restore.bank");
    if (const CResult committed = CommitBankFiles(files, staged.dropped); committed.Failed())
        return committed.Within(BankFolderPath({}, bank));
    const QString& root = m_request.root;
    m_counts.filesDone += static_cast<int>(files.size());
    m_view.SetBackupProgress(m_counts);
    outcome.files += static_cast<int>(files.size());
    outcome.headersConverted += staged.converted;
    for (const CBackupFileEntry* file : m_manifest.FilesOfBank(bank))
        outcome.bytes += file->size;
    outcome.restored.push_back(bank);
    CDurationMap durations;
    if (!LoadBankEntry(LoopWavPath(root, bank), bank, root, durations, m_view))
        m_view.SetBankRow(bank, {}, {});
    return CResult::Ok();
}
