#include "library/LoopOps.h"

#include "common/FaultPoint.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"
#include "library/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Files, folders, links (broken ones too) and hidden entries, without . and ..
constexpr QDir::Filters kEveryEntry =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
}  // namespace

QString LimitRenameText(const QString& text)
{
    QString limited = text.left(kMaxRenameUnits);
    if (!limited.isEmpty() && limited.back().isHighSurrogate())
        limited.chop(1);
    return limited;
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

// The loop's audio goes first: a delete cut short leaves the whole loop or a
// bank the catalogue shows empty, never a loop without its name or record.
bool DeleteBank(const QString& root, int bank)
{
    const QString folder = BankFolderPath(root, bank);
    if (QFile::remove(LoopWavPath(root, bank)))
        FaultPoint("delete.remove");
    DeleteFolderTree(folder);
    QDir().mkdir(folder);
    const QFileInfo info(folder);
    return info.isDir() && !info.isSymLink() && QDir(folder).isEmpty(kEveryEntry);
}

bool HasWavExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = dot < 0 ? path : path.mid(dot + 1);
    return extension.compare(u"wav", Qt::CaseInsensitive) == 0;
}

ExportResult ExportLoop(const QString& root, int bank, const QString& target)
{
    if (!HasWavExtension(target))
        return ExportResult::NotWav;
    const QString source = LoopWavPath(root, bank);
    if (!QFileInfo(source).isFile())
        return ExportResult::SourceMissing;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return ExportResult::CopyFailed;
    // The copy is written beside the target and renamed over it once whole;
    // what a killed export left there goes first.
    CPendingFile::RemoveLeftovers(target);
    CPendingFile copy(target);
    const bool copied = copy.Open() &&
                        CopyAllBytes(in, copy.Device(), [] { FaultPoint("export.copy"); }) &&
                        copy.Finish() && copy.CanReplaceTarget() && copy.Commit();
    return copied ? ExportResult::Done : ExportResult::CopyFailed;
}

QString ExportResultText(ExportResult result, const QString& target)
{
    switch (result) {
    case ExportResult::Done:
        return QStringLiteral("Done!");
    case ExportResult::NotWav:
        return QStringLiteral("Export failed: the file name must end in .wav.");
    case ExportResult::SourceMissing:
        return QStringLiteral("Export failed: the selected bank holds no loop.");
    case ExportResult::CopyFailed:
        break;
    }
    return QStringLiteral("Export failed: the loop could not be copied to %1.").arg(target);
}
