// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/RestoreJob.h"

#include "common/FaultPoint.h"
#include "library/BackupFiles.h"
#include "library/BackupHashing.h"
#include "library/BankCommit.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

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

}  // namespace

CRestoreJob::CRestoreJob(CRestoreRequest request, IRestoreView& view)
    : m_request(std::move(request)), m_view(view)
{
}

CResult CRestoreJob::Verify(std::stop_token stop)
{
    m_bVerified = false;
    m_aBanks.clear();
    if (const CResult read = ReadManifest(m_request.backupFolder, m_manifest); !read)
        return read;
    const std::vector<int> held = m_manifest.Banks();
    m_aBanks = m_request.banks.value_or(held);
    std::sort(m_aBanks.begin(), m_aBanks.end());
    m_aBanks.erase(std::unique(m_aBanks.begin(), m_aBanks.end()), m_aBanks.end());
    for (const int bank : m_aBanks) {
        if (!std::binary_search(held.begin(), held.end(), bank))
            return CResult::Fail(QStringLiteral("bank %1").arg(bank), QStringLiteral("the backup does not hold it"));
    }
    for (const int bank : held) {
        if (const CResult folder = CheckBankFolder(m_request.backupFolder, bank); !folder)
            return folder;
    }

    m_counts = {};
    m_counts.checking = true;
    m_counts.filesTotal = static_cast<int>(m_manifest.files.size());
    for (const CBackupFileEntry& file : m_manifest.files)
        m_counts.bytesTotal += file.size;
    m_view.SetBackupProgress(m_counts);
    for (const CBackupFileEntry& file : m_manifest.files) {
        if (stop.stop_requested())
            return CResult::Fail(QStringLiteral("check the backup"), QStringLiteral("stopped"));
        if (const CResult checked = CheckFile(m_request.backupFolder + u'/' + file.path, file.path, file.sha256, file.size);
            !checked)
            return checked;
        ++m_counts.filesDone;
        m_counts.bytesDone += file.size;
        m_view.SetBackupProgress(m_counts);
    }
    m_bVerified = true;
    return CResult::Ok();
}

int CRestoreJob::LoopsToReplace() const
{
    return static_cast<int>(std::count_if(m_aBanks.begin(), m_aBanks.end(),
                                          [this](int bank) { return BankHoldsLoop(m_request.root, bank); }));
}

CRestoreOutcome CRestoreJob::Run(std::stop_token stop)
{
    CRestoreOutcome outcome;
    if (!m_bVerified)
        outcome.result = Verify(stop);
    outcome.verified = m_bVerified;
    if (outcome.result.Succeeded()) {
        m_counts = {};
        for (const int bank : m_aBanks) {
            for (const CBackupFileEntry* file : m_manifest.FilesOfBank(bank)) {
                ++m_counts.filesTotal;
                m_counts.bytesTotal += file->size;
            }
        }
        m_view.SetBackupProgress(m_counts);
        for (const int bank : m_aBanks) {
            outcome.result = RestoreBank(bank, stop, outcome);
            if (outcome.result.Failed())
                break;
            outcome.restored.push_back(bank);
        }
    }
    outcome.cancelled = outcome.result.Failed() && stop.stop_requested();
    return outcome;
}

CResult CRestoreJob::RestoreBank(int bank, std::stop_token stop, CRestoreOutcome& outcome)
{
    const QString& root = m_request.root;
    if (const CResult made = MakeFolders(BankFolderPath(root, bank), BankFolderPath({}, bank)); !made)
        return made;
    CHashingCopier copier;
    std::vector<std::unique_ptr<CPendingFile>> pending;
    QStringList kept;
    for (const CBackupFileEntry* file : m_manifest.FilesOfBank(bank)) {
        auto& target = pending.emplace_back(std::make_unique<CPendingFile>(root + file->path));
        if (const CResult opened = target->Open(); !opened)
            return opened;
        CHashingCopier::CCopied copied;
        const CResult result = copier.Copy(m_request.backupFolder + u'/' + file->path, file->path, target->Device(),
                                           [&](qint64 bytes) {
                                               m_counts.bytesDone += bytes;
                                               m_view.SetBackupProgress(m_counts);
                                               return !stop.stop_requested();
                                           },
                                           copied);
        if (!result)
            return result;
        // The copy must be what was checked: the backup may change meanwhile.
        if (copied.sha256 != file->sha256 || copied.size != file->size)
            return CResult::Fail(file->path, QStringLiteral("damaged: changed since it was checked"));
        if (const CResult finished = target->Finish(); !finished)
            return finished;
        kept << file->path;
    }
    std::vector<CPendingFile*> files;
    for (const auto& file : pending)
        files.push_back(file.get());
    // Bank files the backup's bank does not have go in the same commit.
    std::vector<QString> dropped;
    for (const QString& path : BankFileRelativePaths(bank)) {
        if (!kept.contains(path) && QFileInfo(root + path).isFile())
            dropped.push_back(root + path);
    }
    FaultPoint("restore.bank");
    if (const CResult committed = CommitBankFiles(files, dropped); !committed)
        return committed.Within(BankFolderPath({}, bank));
    m_counts.filesDone += static_cast<int>(files.size());
    m_view.SetBackupProgress(m_counts);
    outcome.files += static_cast<int>(files.size());
    for (const CBackupFileEntry* file : m_manifest.FilesOfBank(bank))
        outcome.bytes += file->size;
    CDurationMap durations;
    if (!LoadBankEntry(LoopWavPath(root, bank), bank, root, durations, m_view))
        m_view.SetBankRow(bank, {}, {});
    return CResult::Ok();
}
