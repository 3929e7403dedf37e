// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupController.h"

#include "common/DataFolders.h"
#include "library/BackupManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace {

// The one settings key both LastBackupFolder and RememberBackupFolder use, so what one writes the
// other reads.
const QString kLastFolderKey = QStringLiteral("backup/lastFolder");

// The user's settings, the file the loudness target is kept in too.
QSettings UserSettings()
{
    // Each call opens the same organisation and application store, so separate objects read and
    // write the same values.
    return QSettings(QStringLiteral("trellan"), QStringLiteral("trellan"));
}

QString BankList(const std::vector<int>& banks)
{
    // Joins the numbers with ", ": {3, 4} gives "3, 4"; an empty list gives an empty string.
    QStringList numbers;
    for (const int bank : banks)
        numbers << QString::number(bank);
    return numbers.join(QStringLiteral(", "));
}

// "Bank 3 was" / "Banks 3, 4 were" (`was`), or "Bank 3 is" / "Banks 3, 4 are".
QString BanksPhrase(const std::vector<int>& banks, bool was)
{
    // One bank takes the singular: {3} gives "Bank 3 was" or "Bank 3 is"; {3, 4} with `was` gives
    // "Banks 3, 4 were".
    if (banks.size() == 1)
        return QStringLiteral("Bank %1 %2").arg(banks.front()).arg(was ? QStringLiteral("was") : QStringLiteral("is"));
    return QStringLiteral("Banks %1 %2").arg(BankList(banks), was ? QStringLiteral("were") : QStringLiteral("are"));
}

// The text with its first letter in upper case, a sentence of its own.
QString Capitalised(const QString& text)
{
    // left(1) and mid(1) also take an empty text, giving just "."; "abc" gives "Abc.".
    return text.left(1).toUpper() + text.mid(1) + u'.';
}

CNotice Notice(QString text, ENoticeIcon icon, QString cause = {})
{
    // Every notice built here leaves the second member empty; only the text, the icon and the
    // optional cause vary.
    return {std::move(text), std::nullopt, icon, std::move(cause)};
}

}  // namespace

QString LastBackupFolder()
{
    const QString folder = UserSettings().value(kLastFolderKey).toString();
    // An unset key reads as an empty string, so the first run falls back to the default folder.
    return folder.isEmpty() ? DefaultBackupFolder() : folder;
}

void RememberBackupFolder(const QString& folder)
{
    QSettings settings = UserSettings();
    // cleanPath stores "a/b/../c/" as "a/c"; sync writes the value out at once instead of waiting
    // for the object to be destroyed.
    settings.setValue(kLastFolderKey, QDir::cleanPath(folder));
    settings.sync();
}

bool IsBackupFolder(const QString& folder)
{
    return QFileInfo(folder + u'/' + QString::fromLatin1(kBackupManifestName)).isFile();
}

QStringList BackupsIn(const QString& folder)
{
    // Anchored, so the whole folder name must match the pattern, not just a part of it.
    const QRegularExpression name(QRegularExpression::anchoredPattern(BackupFolderNamePattern()));
    QStringList backups;
    // Sorting by name gives oldest first, which NewestBackupQuestion relies on when it offers
    // last().
    for (const QString& entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.match(entry).hasMatch() && IsBackupFolder(folder + u'/' + entry))
            backups << entry;
    }
    return backups;
}

CBackupController::CBackupController(IBackupView& view, std::function<bool()> busy)
    : m_view(view), m_busy(std::move(busy))
{
}

std::optional<CNotice> CBackupController::Refusal() const
{
    // Without a `busy` callback nothing is ever refused.
    if (!m_busy || !m_busy())
        return std::nullopt;
    return RefusalNotice();
}

CNotice CBackupController::RefusalNotice()
{
    return Notice(QStringLiteral("Please wait until the import or the firmware update has finished."),
                  ENoticeIcon::Warning);
}

CBackupOutcome CBackupController::BackupAll(const CBackupRequest& request, std::stop_token stop)
{
    const CBackupOutcome outcome = CBackupJob(request, m_view).Run(std::move(stop));
    // Only a successful backup changes the remembered folder; a failed or stopped one keeps the
    // earlier choice.
    if (outcome.result.Succeeded())
        RememberBackupFolder(request.targetFolder);
    // A stopped backup always gets the stopped notice, whatever its result says.
    m_view.ShowBackupResult(outcome.cancelled ? BackupStoppedNotice() : BackupResultNotice(outcome));
    return outcome;
}

CRestoreOutcome CBackupController::RestoreFrom(const QString& root, const QString& backupFolder, std::stop_token stop,
                                               std::optional<ELoopHeader> loopHeader,
                                               std::optional<std::vector<int>> banks)
{
    CRestoreJob job({backupFolder, root, std::move(banks), loopHeader}, m_view);
    CRestoreOutcome outcome;
    // Verify runs before anything is written; the banks are recorded even when it fails, so
    // LastRestoreBanks reflects this attempt.
    outcome.result = job.Verify(stop);
    m_lastRestoreBanks = job.Banks();
    if (outcome.result.Failed()) {
        // A verification that failed while a stop was requested is reported as stopped rather than
        // as a failure.
        outcome.cancelled = stop.stop_requested();
        m_view.ShowBackupResult(outcome.cancelled ? RestoreStoppedNotice(outcome, job.Banks())
                                                  : RestoreResultNotice(outcome, job.Banks()));
        return outcome;
    }
    // The question is asked only when loops would be replaced; a "no" returns as cancelled without
    // showing any result notice.
    if (const int loops = job.LoopsToReplace(); loops > 0 && !m_view.ConfirmRestore(RestoreQuestion(loops))) {
        outcome.result = CResult::Fail(QStringLiteral("restore"), QStringLiteral("not confirmed"));
        outcome.cancelled = true;
        return outcome;
    }
    // Run's outcome replaces the one from verification as a whole.
    outcome = job.Run(std::move(stop));
    m_view.ShowBackupResult(outcome.cancelled ? RestoreStoppedNotice(outcome, job.Banks())
                                              : RestoreResultNotice(outcome, job.Banks()));
    return outcome;
}

CNotice CBackupController::BackupResultNotice(const CBackupOutcome& outcome)
{
    if (outcome.result.Failed())
        return Notice(QStringLiteral("The backup failed; no backup was made."), ENoticeIcon::Error,
                      outcome.result.Cause());
    // %1 is the number of banks backed up and %2 the folder, on a line of its own.
    return Notice(QStringLiteral("The loops of %1 banks were backed up to\n%2").arg(outcome.banks).arg(outcome.folder),
                  ENoticeIcon::Information, Capitalised(ReadBackText(outcome.readBackFromDisk, QStringLiteral("disk"))));
}

QString CBackupController::DamagedOthersText(const std::vector<CBankDamage>& damaged)
{
    // {4} gives "Bank 4 of the backup is damaged and was not restored."; {2, 6} gives "Banks 2, 6
    // of the backup are damaged and were not restored."
    std::vector<int> banks;
    for (const CBankDamage& damage : damaged)
        banks.push_back(damage.bank);
    return damaged.size() == 1
               ? QStringLiteral("Bank %1 of the backup is damaged and was not restored.").arg(banks.front())
               : QStringLiteral("Banks %1 of the backup are damaged and were not restored.").arg(BankList(banks));
}

CNotice CBackupController::RestoreResultNotice(const CRestoreOutcome& outcome, const std::vector<int>& banks)
{
    // A success that left damaged banks is a warning; the cause lists each damaged bank's cause,
    // then the read-back sentence, one per line.
    if (outcome.result.Succeeded() && !outcome.damagedOthers.empty()) {
        QStringList causes;
        for (const CBankDamage& damage : outcome.damagedOthers)
            causes << damage.cause.Cause();
        causes << Capitalised(ReadBackText(outcome.readBackFromDisk, QStringLiteral("pedal")));
        return Notice(QStringLiteral("The loops of banks %1 were restored.\n").arg(BankList(outcome.restored)) +
                          DamagedOthersText(outcome.damagedOthers),
                      ENoticeIcon::Warning, causes.join(u'\n'));
    }
    if (outcome.result.Succeeded())
        return Notice(QStringLiteral("The loops of banks %1 were restored.").arg(BankList(outcome.restored)),
                      ENoticeIcon::Information,
                      Capitalised(ReadBackText(outcome.readBackFromDisk, QStringLiteral("pedal"))));
    // An unverified backup wrote nothing; the size check also keeps the index below within
    // `banks`.
    if (!outcome.verified || outcome.restored.size() >= banks.size())
        return Notice(QStringLiteral("This backup cannot be restored; nothing was changed."), ENoticeIcon::Error,
                      outcome.result.Cause());
    // Banks are written in order, so the first one not restored is the one that failed: banks {2,
    // 5, 7}, restored {2}, gives bank 5.
    const int failed = banks[outcome.restored.size()];
    QString text = QStringLiteral("The restore failed at bank %1, which keeps its loop.").arg(failed);
    if (!outcome.restored.empty())
        text += QStringLiteral(" Banks %1 were restored.").arg(BankList(outcome.restored));
    return Notice(text, ENoticeIcon::Error, outcome.result.Cause());
}

CNotice CBackupController::BackupStoppedNotice()
{
    return Notice(QStringLiteral("The backup was stopped; no backup was made."), ENoticeIcon::Warning);
}

CNotice CBackupController::RestoreStoppedNotice(const CRestoreOutcome& outcome, const std::vector<int>& banks)
{
    if (outcome.restored.empty())
        return Notice(QStringLiteral("The restore was stopped; nothing was changed."), ENoticeIcon::Warning);
    std::vector<int> kept;
    // `kept` is `banks` in order minus the restored ones: banks {1, 2, 3} and restored {1} give
    // "The restore was stopped. Bank 1 was restored. Banks 2, 3 are as they were."
    std::copy_if(banks.begin(), banks.end(), std::back_inserter(kept), [&](int bank) {
        return std::find(outcome.restored.begin(), outcome.restored.end(), bank) == outcome.restored.end();
    });
    QString text = QStringLiteral("The restore was stopped. %1 restored.").arg(BanksPhrase(outcome.restored, true));
    if (!kept.empty())
        text += QStringLiteral(" %1 as %2.").arg(BanksPhrase(kept, false), kept.size() == 1 ? QStringLiteral("it was")
                                                                                             : QStringLiteral("they were"));
    return Notice(text, ENoticeIcon::Warning);
}

CNotice CBackupController::RestoreQuestion(int loopsReplaced)
{
    const QString loops = loopsReplaced == 1 ? QStringLiteral("1 loop") : QStringLiteral("%1 loops").arg(loopsReplaced);
    return Notice(QStringLiteral("The backup replaces %1 on the pedal. Restore it?").arg(loops), ENoticeIcon::Question);
}

CNotice CBackupController::NewestBackupQuestion(const QStringList& backups)
{
    // last() is the newest because BackupsIn sorts oldest first; the list must not be empty.
    const QString held = backups.size() == 1 ? QStringLiteral("a backup") : QStringLiteral("%1 backups").arg(backups.size());
    return Notice(QStringLiteral("This folder is not a backup; it holds %1. Restore the newest, \"%2\"?")
                      .arg(held, backups.last()),
                  ENoticeIcon::Question);
}

CNotice CBackupController::HoldsBackupsNotice(const QString& folder, const QStringList& backups)
{
    // The user sees the folder with native separators, while the cause keeps the path as given.
    return Notice(QStringLiteral("%1 is not a backup; it holds these, the newest last; choose one of them:\n%2")
                      .arg(QDir::toNativeSeparators(folder), backups.join(u'\n')),
                  ENoticeIcon::Warning, QStringLiteral("%1: no %2").arg(folder, QString::fromLatin1(kBackupManifestName)));
}

CNotice CUpdateBackupOffer::Question()
{
    return Notice(QStringLiteral("Back up your loops before updating the firmware?"), ENoticeIcon::Question);
}

bool CUpdateBackupOffer::Answer(EAnswer answer, const std::function<bool()>& backup)
{
    switch (answer) {
    case EAnswer::Yes:
        // Yes lets the update go on only when the backup succeeded; Cancel leaves the switch and
        // returns false.
        return backup();
    case EAnswer::No:
        m_bDeclined = true;
        return true;
    case EAnswer::Cancel:
        break;
    }
    return false;
}
