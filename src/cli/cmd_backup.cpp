// trellanctl backup and restore: every loop of the pedal into a backup folder and back.
#include "cli/CliCommand.h"
#include "cli/CliPedal.h"
#include "cli/CliProgressBar.h"
#include "cli/StopOnSignals.h"
#include "cli/VolumeRoot.h"
#include "library/BackupJob.h"

#include <QLocale>

namespace {

QString SizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The bar: bytes copied, and files copied of all.
class CCliBackupProgress : public IBackupProgress {
public:
    explicit CCliBackupProgress(QString label) : m_strLabel(std::move(label)) {}
    void SetBackupProgress(const CBackupProgress& progress) override
    {
        const qint64 percent = progress.bytesTotal > 0 ? progress.bytesDone * 100 / progress.bytesTotal : 0;
        m_bar.Draw(m_strLabel, progress.bytesDone, progress.bytesTotal,
                   QStringLiteral("%1% %2/%3 files").arg(percent).arg(progress.filesDone).arg(progress.filesTotal));
    }
    void End() { m_bar.End(); }

private:
    QString m_strLabel;
    CCliProgressBar m_bar;
};

int RunBackup(const CliArgs& args)
{
    if (args.args.size() != 1 || args.args[0].startsWith(QStringLiteral("--")))
        return CliUsage(QStringLiteral("backup needs one DIR"));
    QString root;
    if (const int code = ResolveVolumeRoot(args, root); code != kCliOk)
        return code;
    CBackupRequest request;
    request.root = root;
    request.targetFolder = args.args[0];
    const CPedalIdentity pedal = IdentifyPedal(args.keysFile, true);
    if (pedal.kind != KIND_NONE)
        request.pedalKind = pedal.kind;
    request.firmware = pedal.firmware;

    CStopOnSignals stopOnSignals;
    CCliBackupProgress progress(QStringLiteral("Backup"));
    const CBackupOutcome outcome = CBackupJob(request, progress).Run(stopOnSignals.Token());
    progress.End();
    if (outcome.cancelled)
        return CliFail(kCliFailure, QStringLiteral("backup stopped; no backup folder was made"));
    if (outcome.result.Failed())
        return CliFail(kCliFailure, QStringLiteral("backup failed, no backup folder was made: ") +
                                        outcome.result.Cause());
    CliOut() << outcome.folder << '\n'
             << QStringLiteral("%1 banks, %2 files, %3, every file read back and checked")
                    .arg(outcome.banks)
                    .arg(outcome.files)
                    .arg(SizeText(outcome.bytes))
             << '\n';
    return kCliOk;
}

const bool g_bRegistered =
    RegisterCliCommand({QStringLiteral("backup"), QStringLiteral("backup DIR"), &RunBackup});

}  // namespace
