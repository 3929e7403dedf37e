// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupJob.h"

#include "common/FaultPoint.h"
#include "library/BackupFiles.h"
#include "library/BackupHashing.h"
#include "library/BackupManifest.h"
#include "library/BankCommit.h"
#include "library/BankPaths.h"
#include "library/LoopOps.h"
#include "library/VolumeLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <vector>

namespace {

// The same prefix names each new backup folder and, escaped, starts BackupFolderNamePattern, so
// folder names and the pattern stay in step.
const QString kBackupFolderPrefix = QStringLiteral("Trellan backup ");

// One bank file as the survey found it; size only feeds the progress totals and is zero for a
// symbolic link.
struct CSourceFile {
    QString relative;   // "BANK3/Looper.wav"
    qint64 size = 0;
    int bank = 0;
};

// The bank files of one bank on the volume, as lstat sees them.
std::vector<CSourceFile> BankFilesNow(const QString& root, int bank)
{
    std::vector<CSourceFile> files;
    for (const QString& relative : BankFileRelativePaths(bank)) {
        const QFileInfo info(root + relative);
        // exists() follows a link, so a dangling link is false there; the isSymLink() test keeps
        // such an entry in the list anyway, with size zero.
        if (info.exists() || info.isSymLink())
            files.push_back({relative, info.isSymLink() ? 0 : info.size(), bank});
    }
    return files;
}

// The bank files on the volume, bank by bank.
std::vector<CSourceFile> SurveyBankFiles(const QString& root)
{
    // Files come out ordered by bank, and within a bank in the order of BankFileRelativePaths.
    std::vector<CSourceFile> files;
    for (int bank = 0; bank < kBankCount; ++bank) {
        for (CSourceFile& file : BankFilesNow(root, bank))
            files.push_back(std::move(file));
    }
    return files;
}

// The created time of the manifest: local time with its offset from UTC.
QString CreatedText(const QDateTime& when)
{
    // Converting to a fixed offset equal to its own makes the ISO text end in that offset, e.g.
    // "14:30:00+02:00", rather than leave it out.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

// One backup's working state: the progress counts, the hidden folder being filled and two flags,
// used by a single call to Run.
class CBackupRun {
public:
    CBackupRun(const CBackupRequest& request, IBackupProgress& progress, std::stop_token stop)
        : m_request(request), m_progress(progress), m_stop(std::move(stop))
    {
    }

    CBackupOutcome Run()
    {
        CBackupOutcome outcome;
        outcome.result = Copy(outcome);
        // Counts as cancelled only when a stop was asked for and the run failed; a stop that
        // arrives after success leaves the backup standing.
        outcome.cancelled = m_stop.stop_requested() && outcome.result.Failed();
        // Once the rename has succeeded, m_bNamed keeps the named folder even if the last sync
        // fails; before that the hidden folder goes. An empty path means it was never made.
        if (outcome.result.Failed() && !m_bNamed && !m_temp.Path().isEmpty())
            DeleteFolderTree(m_temp.Path());
        // Callers see a folder path only on success, so it is dropped even when the rename worked
        // but the final sync failed.
        if (outcome.result.Failed())
            outcome.folder.clear();
        return outcome;
    }

private:
    CResult Copy(CBackupOutcome& outcome)
    {
        const std::vector<CSourceFile> files = SurveyBankFiles(m_request.root);
        // An empty survey fails before any lock is taken or any folder is made.
        if (files.empty())
            return CResult::Fail(QStringLiteral("backup"), QStringLiteral("no bank of the pedal holds files"));
        // The lock lives until Copy returns, so it covers copying, the manifest, the syncs and the
        // rename.
        const CVolumeLock volumeLock(m_request.root);
        if (volumeLock.Result().Failed())
            return volumeLock.Result();
        // Survey totals only; Recount corrects them bank by bank once each bank is locked and
        // re-read.
        m_counts.filesTotal = static_cast<int>(files.size());
        for (const CSourceFile& file : files)
            m_counts.bytesTotal += file.size;
        m_progress.SetBackupProgress(m_counts);

        // An absolute, cleaned path, so a relative or "a/../b" target names one folder for every
        // step below.
        const QString target = QDir::cleanPath(QFileInfo(m_request.targetFolder).absoluteFilePath());
        if (const CResult made = MakeFolders(target, QStringLiteral("create the backup folder")); made.Failed())
            return made;
        // What a killed backup of this computer left here goes before a new one begins.
        RemoveStaleHiddenFolders(target, BackupFolderNamePattern());
        // The same m_request.when that fills the manifest's created text also names the folder.
        const QString baseName = BackupFolderName(m_request.when);
        if (const CResult made = m_temp.Make(target, baseName); made.Failed())
            return made;

        CBackupManifest manifest;
        manifest.created = CreatedText(m_request.when);
        manifest.pedalKind = m_request.pedalKind;
        manifest.firmware = m_request.firmware;
        if (const CResult copied = CopyBanks(files, manifest); copied.Failed())
            return copied;
        // Checked again because each bank is re-read under its lock; files present at the survey
        // may be gone by then.
        if (manifest.files.empty())
            return CResult::Fail(QStringLiteral("backup"), QStringLiteral("no bank of the pedal holds files"));
        if (const CResult written = WriteManifest(manifest); written.Failed())
            return written;
        if (const CResult synced = SyncFolders(manifest); synced.Failed())
            return synced;
        // RenameIntoPlace fills outcome.folder with the final path.
        if (const CResult renamed = RenameIntoPlace(m_temp.Path(), target, baseName, outcome.folder); renamed.Failed())
            return renamed;
        // Set before Release, so from here a failure in Run no longer deletes the folder.
        m_bNamed = true;
        m_temp.Release();
        // The new name reaches the disk with its folder's entry.
        if (const CResult synced = SyncPath(target, QStringLiteral("sync the backup folder")); synced.Failed())
            return synced;
        // Banks() counts distinct banks, so three files of BANK3 give one bank.
        outcome.banks = static_cast<int>(manifest.Banks().size());
        outcome.files = m_counts.filesDone;
        outcome.bytes = m_counts.bytesDone;
        // True only if every copy and the manifest check read from the device, since m_bFromDevice
        // starts true and is only ever ANDed.
        outcome.readBackFromDisk = m_bFromDevice;
        return CResult::Ok();
    }

    // Bank by bank: the bank locked against commits and recovered first, so
    // that the copy is of one whole state of it.
    CResult CopyBanks(const std::vector<CSourceFile>& surveyed, CBackupManifest& manifest)
    {
        // One copier serves every file of every bank.
        CHashingCopier copier;   // each block is read back from the disk while the next ones are copied
        for (int bank = 0; bank < kBankCount; ++bank) {
            const QString folder = BankFolderPath(m_request.root, bank);
            const QFileInfo info(folder);
            // A missing bank folder is skipped; a link in its place, or a file, fails the whole
            // backup rather than being followed.
            if (!info.exists() && !info.isSymLink())
                continue;
            if (info.isSymLink() || !info.isDir())
                return CResult::Fail(BankFolderPath({}, bank), QStringLiteral("not a folder"));
            // Declared inside the loop, so the bank's lock is released at the end of its iteration
            // and only one bank is locked at a time.
            std::unique_ptr<CBankFolderLock> bankLock;
            if (const CResult recovered = LockAndRecoverBankFolder(folder, bankLock); recovered.Failed())
                return recovered;
            // Read again under the lock because recovery may have put files back or removed them
            // since the survey.
            const std::vector<CSourceFile> files = BankFilesNow(m_request.root, bank);
            // Runs before the empty check, so a bank that emptied still takes its surveyed files
            // out of the totals.
            Recount(surveyed, bank, files);
            if (files.empty())
                continue;
            // The copy keeps the pedal's layout, e.g. "<hidden folder>/BANK3".
            const QString copyFolder = m_temp.Path() + u'/' + BankFolderPath({}, bank);
            if (const CResult made = MakeFolder(copyFolder, BankFolderPath({}, bank)); made.Failed())
                return made;
            for (const CSourceFile& file : files) {
                CHashingCopier::CCopied copied;
                if (const CResult result = CopyOne(copier, file, copied); result.Failed())
                    return result;
                m_bFromDevice = m_bFromDevice && copied.fromDevice;
                // The size and digest recorded are the copier's, taken as the file was read, not
                // the survey's size.
                manifest.files.push_back({file.relative, copied.size, copied.digest, file.bank});
            }
        }
        return CResult::Ok();
    }

    // The totals follow a bank that changed since the survey (a commit ended meanwhile).
    void Recount(const std::vector<CSourceFile>& surveyed, int bank, const std::vector<CSourceFile>& now)
    {
        // Example: the survey saw two BANK3 files of 100 and 50 bytes and the bank now holds three
        // of 100, 60 and 10; filesTotal goes −2 +3 and bytesTotal −150 +170.
        for (const CSourceFile& file : surveyed) {
            if (file.bank == bank) {
                --m_counts.filesTotal;
                m_counts.bytesTotal -= file.size;
            }
        }
        m_counts.filesTotal += static_cast<int>(now.size());
        for (const CSourceFile& file : now)
            m_counts.bytesTotal += file.size;
    }

    CResult CopyOne(CHashingCopier& copier, const CSourceFile& file, CHashingCopier::CCopied& copied)
    {
        const QString path = m_temp.Path() + u'/' + file.relative;
        QFile out(path);
        // NewOnly makes the open fail if a file of that name is already in the hidden folder, so
        // nothing is overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return CResult::Fail(file.relative, QStringLiteral("cannot create the copy: ") + out.errorString());
        const CResult result =
            copier.Copy(m_request.root + file.relative, file.relative, out,
                        [this](qint64 bytes) {
                            FaultPoint("backup.copy");
                            m_counts.bytesDone += bytes;
                            m_progress.SetBackupProgress(m_counts);
                            return !m_stop.stop_requested();
                        },
                        copied, nullptr, path);
        // Closed before its error is read, so a failure reported while closing is caught too.
        out.close();
        if (result.Failed())
            return result;
        if (out.error() != QFileDevice::NoError)
            return CResult::Fail(file.relative, QStringLiteral("write: ") + out.errorString());
        // filesDone counts only files whose copy and write both succeeded.
        ++m_counts.filesDone;
        m_progress.SetBackupProgress(m_counts);
        return CResult::Ok();
    }

    CResult WriteManifest(const CBackupManifest& manifest)
    {
        const QString name = QString::fromLatin1(kBackupManifestName);
        const QString path = m_temp.Path() + u'/' + name;
        const QByteArray json = ManifestJson(manifest);
        QFile out(path);
        // A short write or a failed flush fails the manifest, with the file's error text.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(json) != json.size() || !out.flush())
            return CResult::Fail(name, out.errorString());
        out.close();
        // The hash of the bytes in memory is what the file read back from the device must match.
        CSha256 hasher;
        hasher.Add(json.constData(), static_cast<std::size_t>(json.size()));
        return CheckFileOnDevice(path, name, hasher.HexDigest(), json.size(), m_bFromDevice);
    }

    // Every file's data is on the disk (read back from it); the files' own
    // records and their folders' entries follow. The first sync commits what
    // the others would, so they find little left to wait for.
    CResult SyncFolders(const CBackupManifest& manifest)
    {
        // Order: each file, the manifest, each bank folder, then the hidden folder that holds
        // them, so every entry is on the disk before the rename.
        for (const CBackupFileEntry& file : manifest.files) {
            if (const CResult synced = SyncPath(m_temp.Path() + u'/' + file.path, file.path); synced.Failed())
                return synced;
        }
        if (const CResult synced = SyncPath(m_temp.Path() + u'/' + QString::fromLatin1(kBackupManifestName),
                                            QString::fromLatin1(kBackupManifestName));
            synced.Failed())
            return synced;
        // Banks() is distinct and ascending, so each bank folder is synced once.
        for (const int bank : manifest.Banks()) {
            const QString folder = m_temp.Path() + u'/' + BankFolderPath({}, bank);
            if (const CResult synced = SyncPath(folder, QStringLiteral("write the backup to the disk")); synced.Failed())
                return synced;
        }
        return SyncPath(m_temp.Path(), QStringLiteral("write the backup to the disk"));
    }

    const CBackupRequest& m_request;
    IBackupProgress& m_progress;
    std::stop_token m_stop;
    CBackupProgress m_counts;
    CHiddenFolder m_temp;   // the folder until it has its final name
    // True once the folder has its final name; after that Run must not delete it.
    bool m_bNamed = false;
    // Starts true and is ANDed with each check, so one copy checked from memory makes it false.
    bool m_bFromDevice = true;
};

}  // namespace

QString BackupFolderName(const QDateTime& when)
{
    // A time of 14:05:09 gives "14-05-09"; dashes replace colons in the folder name.
    return kBackupFolderPrefix + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

QString ReadBackText(bool fromDisk, const QString& disk)
{
    return fromDisk ? QStringLiteral("every file written to the %1, read back from it past the cache and checked "
                                     "(SHA-256)").arg(disk)
                    : QStringLiteral("every file read back and checked (SHA-256), from memory: this file system "
                                     "keeps its files there");
}

QString BackupFolderNamePattern()
{
    // Digits are matched only by count, so any name of this shape matches, whether or not it is a
    // real date and time.
    return QRegularExpression::escape(kBackupFolderPrefix) + QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}");
}

// The request is moved in and kept; progress is held by reference and must outlive the job.
CBackupJob::CBackupJob(CBackupRequest request, IBackupProgress& progress)
    : m_request(std::move(request)), m_progress(progress)
{
}

CBackupOutcome CBackupJob::Run(std::stop_token stop)
{
    // Each call builds a fresh CBackupRun, so counts and flags start anew; it refers to m_request,
    // which the job owns.
    return CBackupRun(m_request, m_progress, std::move(stop)).Run();
}
