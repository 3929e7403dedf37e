// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/LoopOps.h"

#include "common/FaultPoint.h"
#include "library/BankCommit.h"
#include "library/BankFileOpen.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"
#include "library/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace {
// Files, folders, links (broken ones too) and hidden entries, without . and ..
constexpr QDir::Filters kEveryEntry =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
}  // namespace

QString QuotedLoopName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("the loop") : u'\'' + name + u'\'';
}

QString LimitRenameText(const QString& text)
{
    QString limited = text.left(kMaxRenameUnits);
    if (!limited.isEmpty() && limited.back().isHighSurrogate())
        limited.chop(1);
    return limited;
}

QString EmptyNameText()
{
    return QStringLiteral("The name cannot be empty.");
}

bool DeleteFolderTree(const QString& path)
{
    const QFileInfo folder(path);
    if (folder.isSymLink())
        return QFile::remove(path);
    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(kEveryEntry);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            DeleteFolderTree(entry.absoluteFilePath());
        else if (QFile::remove(entry.absoluteFilePath()))
            FaultPoint("delete.remove");
    }
    return dir.rmdir(path);
}

// The loop's three files go in one commit, so a delete cut short (a kill, a
// pulled cable) leaves the whole loop or none of it, never a loop without its
// name or a name without its loop; the rest of the folder goes after. A
// linked bank folder goes as a link (DeleteFolderTree): nothing it leads to
// is touched.
CResult DeleteBank(const QString& root, int bank)
{
    const QString folder = BankFolderPath(root, bank);
    std::vector<QString> files;
    if (CheckBankFolder(folder).Succeeded()) {
        for (const QString& path : {LoopWavPath(root, bank), WavInfoPath(root, bank), LoopNamePath(root, bank)}) {
            const QFileInfo file(path);
            if ((file.exists() || file.isSymLink()) && !(file.isDir() && !file.isSymLink()))
                files.push_back(path);
        }
    }
    if (!files.empty()) {
        if (const CResult committed = CommitBankFiles({}, files); committed.Failed())
            return committed;
    }
    FaultPoint("delete.remove");
    DeleteFolderTree(folder);
    QDir().mkdir(folder);
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink() && QDir(folder).isEmpty(kEveryEntry))
        return FlushFolder(root);   // the folder made again stands on the device
    return CResult::Fail(QStringLiteral("empty ") + info.fileName(), QStringLiteral("some files could not be removed"));
}

bool HasWavExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = dot < 0 ? path : path.mid(dot + 1);
    return extension.compare(u"wav", Qt::CaseInsensitive) == 0;
}

QString ExportFileName(const QString& loopName, int bank)
{
    static const QString kReadOtherwise = QStringLiteral("\"/\\:<>?*|");
    QString name = loopName.isEmpty() ? QStringLiteral("bank %1").arg(bank) : loopName;
    for (QChar& c : name) {
        if (kReadOtherwise.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            c = u'_';
    }
    for (QChar& c : name) {
        if (c != u'.' && c != u' ')
            break;
        c = u'_';
    }
    return HasWavExtension(name) && name.size() > 4 ? name : name + QStringLiteral(".wav");
}

bool HasLoopFile(const QString& root, int bank)
{
    // Anything there but a folder: a link or a FIFO is refused by the copy, with its cause.
    struct stat st{};
    return ::lstat(QFile::encodeName(LoopWavPath(root, bank)).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

CExportOutcome CopyFailed(CResult cause)
{
    return {ExportResult::CopyFailed, std::move(cause)};
}

// The copy's chunks into the pending file; false from `progress` stops it.
CExportOutcome CopyInto(QFile& in, CPendingFile& copy, const ExportProgress& progress)
{
    bool stopped = false;
    const qint64 total = in.size();
    const bool copied = CopyAllBytes(in, copy.Device(), [&](qint64 written) {
        FaultPoint("export.copy");
        stopped = progress && !progress(written, total);
        return !stopped;
    });
    if (stopped)
        return {ExportResult::Stopped, CResult::Fail(QStringLiteral("write ") + copy.TargetName(),
                                                     QStringLiteral("stopped"))};
    if (!copied)
        return CopyFailed(CResult::Fail(QStringLiteral("write ") + copy.TargetName(),
                                        CopyFailureReason(in, copy.Device())));
    return {};
}

}  // namespace

CExportOutcome ExportLoop(const QString& root, int bank, const QString& target, const ExportProgress& progress)
{
    if (!HasWavExtension(target))
        return {ExportResult::NotWav, {}};
    if (!HasLoopFile(root, bank))
        return {ExportResult::SourceMissing, {}};
    QFile in;
    if (CResult opened = OpenBankFile(LoopWavPath(root, bank), in); opened.Failed())
        return CopyFailed(std::move(opened));
    // What a killed export left beside the target goes first.
    CPendingFile::RemoveLeftovers(target);
    CPendingFile copy(target, CPendingFile::EWriter::HostAndProcess);
    if (CResult opened = copy.Open(); opened.Failed())
        return CopyFailed(opened);
    if (CExportOutcome copied = CopyInto(in, copy, progress); copied.result != ExportResult::Done)
        return copied;
    if (CResult finished = copy.Finish(); finished.Failed())
        return CopyFailed(finished);
    if (!copy.CanReplaceTarget())
        return CopyFailed(CResult::Fail(QStringLiteral("rename ") + copy.TargetName(), ErrnoText(EISDIR)));
    if (CResult committed = copy.Commit(); committed.Failed())
        return CopyFailed(committed);
    return {};
}

QString ExportResultText(const CExportOutcome& outcome, const QString& target)
{
    switch (outcome.result) {
    case ExportResult::Done:
        return QStringLiteral("Done! The loop was copied to %1").arg(QDir::toNativeSeparators(target));
    case ExportResult::NotWav:
        return QStringLiteral("Export failed: the file name must end in .wav.");
    case ExportResult::SourceMissing:
        return QStringLiteral("Export failed: the selected bank holds no loop.");
    case ExportResult::Stopped:
        return QStringLiteral("Export stopped: %1 was not written.").arg(target);
    case ExportResult::CopyFailed:
        break;
    }
    return QStringLiteral("Export failed: the loop could not be copied to %1 (%2).").arg(target, outcome.cause.Reason());
}
