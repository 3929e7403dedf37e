// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl backup and restore: every loop of the pedal into a backup folder and back.
#include "cli/CliCommand.h"
#include "cli/CliFrontEnd.h"
#include "cli/VolumeRoot.h"
#include "common/PrintableText.h"
#include "library/BackupController.h"
#include "library/BackupJob.h"
#include "link/PedalFamily.h"
#include "library/BankPaths.h"
#include "library/RestoreJob.h"

#include <QLocale>

namespace {

QString SizeText(qint64 bytes)
{
    // The C locale keeps sizes the same under any user locale; the traditional format counts in
    // 1024s, so 1536 bytes print as "1.5 KB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// A run the core refused before it began: what it told, the last line failing.
int FailWithHeld(const CCliFrontEnd& front)
{
    const std::vector<CNotice>& held = front.HeldNotices();
    // When the core told nothing, a generic message stands in.
    if (held.empty())
        return CliFail(kCliFailure, QStringLiteral("nothing was done"));
    // The last held notice is printed with its cause, when it has one.
    return CliFail(kCliFailure, held.back());
}

QString BankListText(const std::vector<int>& banks)
{
    QStringList numbers;
    for (const int bank : banks)
        numbers << QString::number(bank);
    // Space-separated: {0, 3, 5} gives "0 3 5".
    return numbers.join(u' ');
}

int RunBackup(const CliArgs& args)
{
    // Exactly one argument, and not one that looks like an option.
    if (args.args.size() != 1 || args.args[0].startsWith(QStringLiteral("--")))
        return CliUsage(QStringLiteral("backup needs one DIR"));
    QString root;
    if (const int code = ResolveVolumeRoot(args, root); code != kCliOk)
        return code;
    CCliCore cli;
    // The manifest names the pedal's kind and firmware when one answers.
    static_cast<void>(cli.Core().DetectPedal(args.keysFile, true));
    // Taken after detection, so the core works on the resolved root as the connected pedal's
    // volume.
    cli.TakeVolume(root);
    // Holding notices keeps the core's messages off the terminal; the outcome checks below decide
    // what is printed.
    cli.Front().bHoldNotices = true;   // this command says what came of it itself
    cli.Core().Backup(args.args[0]);
    // The bar is ended before the result lines so they do not land on the bar's line.
    cli.Front().EndBar();
    const std::optional<CBackupOutcome> ran = cli.Core().LastBackup();
    // No outcome means the core refused before the backup began; its held notices say why.
    if (!ran)
        return FailWithHeld(cli.Front());
    const CBackupOutcome& outcome = *ran;
    // Cancellation is checked before the result, so a stopped run gets its own message.
    if (outcome.cancelled)
        return CliFail(kCliFailure, QStringLiteral("backup stopped; no backup folder was made"));
    if (outcome.result.Failed())
        return CliFail(kCliFailure, QStringLiteral("backup failed, no backup folder was made: ") +
                                        outcome.result.Cause());
    // The backup folder goes on a line of its own, then one summary line of banks, files, size and
    // read-back.
    CliOut() << outcome.folder << '\n'
             << QStringLiteral("%1 banks, %2 files, %3, %4")
                    .arg(outcome.banks)
                    .arg(outcome.files)
                    .arg(SizeText(outcome.bytes), ReadBackText(outcome.readBackFromDisk, QStringLiteral("disk")))
             << '\n';
    return kCliOk;
}

// "0,3,5": bank numbers in plain decimal, 0 to 10.
bool ParseBankList(const QString& text, std::vector<int>& banks)
{
    // Each comma-separated part must be a bank; an empty part, as in "0,,3", fails toInt.
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int bank = part.toInt(&ok);
        // Comparing with the number written back rejects "03", "+3" and " 3", which toInt accepts
        // as 3.
        if (!ok || part != QString::number(bank) || !IsValidBank(bank))
            return false;
        banks.push_back(bank);
    }
    // Banks are appended, so the caller passes a fresh vector, as ParseRestoreArgs does.
    return !banks.empty();
}

int ParseRestoreArgs(const QStringList& args, CRestoreRequest& request)
{
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        // Anything other than "--banks" is either an unknown option or a positional argument.
        if (args[i] != u"--banks") {
            if (args[i].startsWith(u"--"))
                return CliUsage(QStringLiteral("unknown option ") + args[i]);
            positional << args[i];
            continue;
        }
        std::vector<int> banks;
        // ++i takes the list as the next argument; "--banks" at the end is a usage error.
        if (i + 1 >= args.size() || !ParseBankList(args[++i], banks))
            return CliUsage(QStringLiteral("--banks needs bank numbers from 0 to %1 like 0,3,5").arg(kBankCount - 1));
        // A repeated --banks replaces the earlier list: the last one wins.
        request.banks = banks;
    }
    // Exactly one positional argument, the backup folder, in any position among the options.
    if (positional.size() != 1)
        return CliUsage(QStringLiteral("restore needs one BACKUP folder"));
    request.backupFolder = positional[0];
    return kCliOk;
}

int RunRestore(const CliArgs& args)
{
    CRestoreRequest request;
    if (const int code = ParseRestoreArgs(args.args, request); code != kCliOk)
        return code;
    if (const int code = ResolveVolumeRoot(args, request.root); code != kCliOk)
        return code;
    // trellanctl restores the backup it is given only: the folder of backups says which it holds.
    if (const QStringList held = BackupsIn(request.backupFolder); !held.isEmpty() && !IsBackupFolder(request.backupFolder))
        return CliFail(kCliFailure, CBackupController::HoldsBackupsNotice(request.backupFolder, held));
    CCliCore cli;
    // The loops' headers are made for the pedal that answers, when one does.
    static_cast<void>(cli.Core().DetectPedal(args.keysFile, false));
    cli.TakeVolume(request.root);
    cli.Front().bHoldNotices = true;   // this command says what came of it itself
    cli.Front().bPrintRows = true;     // each restored bank's row
    cli.Front().copyLabel = QStringLiteral("Restore");
    // An empty request.banks is passed on when --banks was not given.
    cli.Core().Restore(request.backupFolder, request.banks);
    cli.Front().EndBar();
    const std::optional<CRestoreOutcome> ran = cli.Core().LastRestore();
    if (!ran)
        return FailWithHeld(cli.Front());
    const CRestoreOutcome& outcome = *ran;
    // Stopped (Ctrl-C): the core's notice names the banks restored and those as they were.
    if (outcome.cancelled && !cli.Front().HeldNotices().empty())
        return FailWithHeld(cli.Front());
    // An unverified backup means nothing on the pedal was touched.
    if (!outcome.verified)
        return CliFail(kCliFailure, QStringLiteral("backup refused, nothing was restored: ") + outcome.result.Cause());
    if (outcome.result.Failed()) {
        // The restored banks come first in this list, so the count restored indexes the bank that
        // failed: banks {0, 3, 5} with {0} restored point at 3.
        const std::vector<int> banks = cli.Core().LastRestoreBanks();
        // When every listed bank is counted as restored, there is no failing bank to name.
        if (outcome.restored.size() >= banks.size())
            return CliFail(kCliFailure, QStringLiteral("restore failed: ") + outcome.result.Cause());
        const int failed = banks[outcome.restored.size()];
        const QString restored = outcome.restored.empty()
                                     ? QStringLiteral("no bank was restored")
                                     : QStringLiteral("banks restored: ") + BankListText(outcome.restored);
        return CliFail(kCliFailure, QStringLiteral("restore %1 at bank %2, which is unchanged (%3): %4")
                                        .arg(outcome.cancelled ? QStringLiteral("stopped") : QStringLiteral("failed"))
                                        .arg(failed)
                                        .arg(restored, outcome.result.Cause()));
    }
    // The summary counts only restored banks; files, size and the read-back from the pedal follow.
    CliOut() << QStringLiteral("%1 banks restored, %2 files, %3, %4")
                    .arg(outcome.restored.size())
                    .arg(outcome.files)
                    .arg(SizeText(outcome.bytes), ReadBackText(outcome.readBackFromDisk, QStringLiteral("pedal")))
             << '\n';
    // Banks not chosen that are damaged were left alone; each says why.
    for (const CBankDamage& damage : outcome.damagedOthers)
        CliErr() << "trellanctl: " << CBackupController::DamagedOthersText({damage}) << "\ntrellanctl: cause: "
                 << PrintableText(damage.cause.Cause()) << Qt::endl;
    // Reported only when some loop headers were rewritten for the detected pedal's kind.
    if (outcome.headersConverted > 0)
        CliOut() << QStringLiteral("%1 loop headers made for this pedal's kind (%2)")
                        .arg(outcome.headersConverted)
                        .arg(QString::fromLatin1(PedalKindName(cli.Core().State().m_nDeviceKind)))
                 << '\n';
    return kCliOk;
}

// A namespace-scope bool forces both registrations at static initialization; since
// RegisterCliCommand always returns true, the && always reaches the second.
const bool g_bRegistered =
    RegisterCliCommand({QStringLiteral("backup"), QStringLiteral("backup DIR"), &RunBackup}) &&
    RegisterCliCommand({QStringLiteral("restore"), QStringLiteral("restore BACKUP [--banks 0,3,5]"), &RunRestore});

}  // namespace
