// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupJob.h"

#include "common/FaultPoint.h"
#include "library/BackupFiles.h"
#include "library/BackupHashing.h"
#include "library/BackupManifest.h"
#include "library/BankPaths.h"
#include "library/LoopOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <set>
#include <vector>

namespace {

const QString kBackupFolderPrefix = QStringLiteral("Trellan backup ");

struct CSourceFile {
    QString relative;   // "BANK3/Looper.wav"
    qint64 size = 0;
    int bank = 0;
};

// The bank files on the volume, bank by bank.
std::vector<CSourceFile> SurveyBankFiles(const QString& root)
{
    std::vector<CSourceFile> files;
    for (int bank = 0; bank < kBankCount; ++bank) {
        for (const QString& relative : BankFileRelativePaths(bank)) {
            const QFileInfo info(root + relative);
            if (info.isFile())
                files.push_back({relative, info.size(), bank});
        }
    }
    return files;
}

// The created time of the manifest: local time with its offset from UTC.
QString CreatedText(const QDateTime& when)
{
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

// Reads copies back on a thread of its own, one after the other, while the
// copy goes on; the first failure is kept.
class CReadBackQueue {
public:
    CReadBackQueue() : m_thread([this] { Loop(); }) {}
    ~CReadBackQueue() { Finish(); }

    void Add(QString path, QString name, QByteArray sha256, qint64 size)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back({std::move(path), std::move(name), std::move(sha256), size});
        }
        m_cv.notify_all();
    }
    // The first failure so far (success while none failed).
    CResult Failure()
    {
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }
    // Waits for every copy queued; the first failure.
    CResult Finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bEnd = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_failure;
    }

private:
    struct CItem {
        QString path;
        QString name;
        QByteArray sha256;
        qint64 size;
    };
    void Loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_bEnd || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            const CItem item = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_failure.Failed())
                continue;
            lock.unlock();
            const CResult checked = CheckFile(item.path, item.name, item.sha256, item.size);
            lock.lock();
            if (checked.Failed())
                m_failure = checked;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<CItem> m_queue;
    bool m_bEnd = false;
    CResult m_failure;
    std::thread m_thread;
};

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
        outcome.cancelled = m_stop.stop_requested() && outcome.result.Failed();
        if (outcome.result.Failed() && !m_strTemp.isEmpty())
            DeleteFolderTree(m_strTemp);
        if (outcome.result.Failed())
            outcome.folder.clear();
        return outcome;
    }

private:
    CResult Copy(CBackupOutcome& outcome)
    {
        const std::vector<CSourceFile> files = SurveyBankFiles(m_request.root);
        if (files.empty())
            return CResult::Fail(QStringLiteral("backup"), QStringLiteral("no bank of the pedal holds files"));
        m_counts.filesTotal = static_cast<int>(files.size());
        for (const CSourceFile& file : files)
            m_counts.bytesTotal += file.size;
        m_progress.SetBackupProgress(m_counts);

        const QString target = QDir::cleanPath(QFileInfo(m_request.targetFolder).absoluteFilePath());
        if (const CResult made = MakeFolders(target, QStringLiteral("create the backup folder")); !made)
            return made;
        // What a killed backup left here goes before a new one begins.
        RemoveStaleHiddenFolders(target, kBackupFolderPrefix);
        const QString baseName = BackupFolderName(m_request.when);
        if (const CResult made = MakeHiddenFolder(target, baseName, m_strTemp); !made)
            return made;

        CBackupManifest manifest;
        manifest.created = CreatedText(m_request.when);
        manifest.pedalKind = m_request.pedalKind;
        manifest.firmware = m_request.firmware;
        if (const CResult copied = CopyFiles(files, manifest); !copied)
            return copied;
        if (const CResult written = WriteManifest(manifest); !written)
            return written;
        if (const CResult renamed = RenameIntoPlace(m_strTemp, target, baseName, outcome.folder); !renamed)
            return renamed;
        m_strTemp.clear();
        // The new name reaches the disk with its folder's entry.
        if (const CResult synced = SyncPath(target, QStringLiteral("sync the backup folder")); !synced)
            return synced;
        outcome.banks = static_cast<int>(manifest.Banks().size());
        outcome.files = m_counts.filesDone;
        outcome.bytes = m_counts.bytesDone;
        return CResult::Ok();
    }

    CResult CopyFiles(const std::vector<CSourceFile>& files, CBackupManifest& manifest)
    {
        CHashingCopier copier;
        CReadBackQueue readBack;   // each copy is read back while the next ones are copied
        std::set<int> banksMade;
        for (const CSourceFile& file : files) {
            if (banksMade.insert(file.bank).second) {
                const QString folder = m_strTemp + u'/' + file.relative.section(u'/', 0, 0);
                if (const CResult made = MakeFolders(folder, file.relative); !made)
                    return made;
            }
            CHashingCopier::CCopied copied;
            if (const CResult result = CopyOne(copier, file, copied); !result)
                return result;
            if (const CResult failure = readBack.Failure(); !failure)
                return failure;
            manifest.files.push_back({file.relative, copied.size, copied.sha256, file.bank});
            readBack.Add(m_strTemp + u'/' + file.relative, file.relative, copied.sha256, copied.size);
        }
        return readBack.Finish();
    }

    CResult CopyOne(CHashingCopier& copier, const CSourceFile& file, CHashingCopier::CCopied& copied)
    {
        QFile out(m_strTemp + u'/' + file.relative);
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
                        copied);
        out.close();
        if (!result)
            return result;
        if (out.error() != QFileDevice::NoError)
            return CResult::Fail(file.relative, QStringLiteral("write: ") + out.errorString());
        ++m_counts.filesDone;
        m_progress.SetBackupProgress(m_counts);
        return CResult::Ok();
    }

    CResult WriteManifest(const CBackupManifest& manifest)
    {
        const QString path = m_strTemp + u'/' + QString::fromLatin1(kBackupManifestName);
        const QByteArray json = ManifestJson(manifest);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(json) != json.size() || !out.flush())
            return CResult::Fail(QString::fromLatin1(kBackupManifestName), out.errorString());
        out.close();
        CSha256 hasher;
        hasher.Add(json.constData(), static_cast<std::size_t>(json.size()));
        if (const CResult checked =
                CheckFile(path, QString::fromLatin1(kBackupManifestName), hasher.HexDigest(), json.size());
            !checked)
            return checked;
        // Every file and folder entry reaches the disk before the folder is named.
        return SyncFileSystem(m_strTemp, QStringLiteral("write the backup to the disk"));
    }

    const CBackupRequest& m_request;
    IBackupProgress& m_progress;
    std::stop_token m_stop;
    CBackupProgress m_counts;
    QString m_strTemp;   // the hidden folder until it has its final name
};

}  // namespace

QString BackupFolderName(const QDateTime& when)
{
    return kBackupFolderPrefix + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

CBackupJob::CBackupJob(CBackupRequest request, IBackupProgress& progress)
    : m_request(std::move(request)), m_progress(progress)
{
}

CBackupOutcome CBackupJob::Run(std::stop_token stop)
{
    return CBackupRun(m_request, m_progress, std::move(stop)).Run();
}
