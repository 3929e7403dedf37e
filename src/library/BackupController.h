// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Notice.h"
#include "library/BackupJob.h"
#include "library/RestoreJob.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>

// The backup folder the user last chose, kept in the user's settings
// ($XDG_CONFIG_HOME/trellan/trellan.conf); the first time
// $XDG_DATA_HOME/trellan/backups/ (common/DataFolders.h).
QString LastBackupFolder();
void RememberBackupFolder(const QString& folder);

// The folder is a backup: it holds manifest.json.
bool IsBackupFolder(const QString& folder);
// The backups a folder holds: its folders named the way a backup names its
// folder that are backups, oldest first (the names sort by time).
QStringList BackupsIn(const QString& folder);

// What the window shows of a backup or a restore: the progress (files and
// bytes), each restored bank's row, the question before loops are replaced
// and the result. Calls come from the thread that runs the operation.
class IBackupView : public IRestoreView {
public:
    // Asked once before a restore replaces loops; true to go on.
    virtual bool ConfirmRestore(const CNotice& question) = 0;
    virtual void ShowBackupResult(const CNotice& result) = 0;
};

// Backup and restore for the window, without widgets: it refuses while an
// import or a firmware update runs (`busy` says so), asks before a restore
// replaces loops, and turns each outcome into the notice the user sees. The
// window runs BackupAll and RestoreFrom on a worker and rescans the rows
// after a restore.
class CBackupController {
public:
    CBackupController(IBackupView& view, std::function<bool()> busy);

    // The refusal to show instead of starting, while an import or an update runs.
    std::optional<CNotice> Refusal() const;

    // Backs every loop of the volume at `root` up into `targetFolder`, which
    // is remembered as the last backup folder when the backup succeeds.
    CBackupOutcome BackupAll(const CBackupRequest& request, std::stop_token stop = {});
    // Checks the backup, asks before replacing the loops there are, restores
    // `banks` (all of the backup's when none are given), after the question
    // only onto the volume the check began on. `loopHeader` is the header of
    // the pedal that answered, which the loops are given; unknown, they are
    // written as the backup holds them.
    CRestoreOutcome RestoreFrom(const QString& root, const QString& backupFolder, std::stop_token stop = {},
                                std::optional<ELoopHeader> loopHeader = std::nullopt,
                                std::optional<std::vector<int>> banks = std::nullopt);

    // The banks the last restore was to write, in order (once its backup was read).
    const std::vector<int>& LastRestoreBanks() const { return m_lastRestoreBanks; }

    static CNotice RefusalNotice();
    static CNotice BackupResultNotice(const CBackupOutcome& outcome);
    // A restore of chosen banks names the damaged banks of the backup it left
    // alone (with each one's cause).
    static CNotice RestoreResultNotice(const CRestoreOutcome& outcome, const std::vector<int>& banks);
    // "Bank 4 of the backup is damaged and was not restored."
    static QString DamagedOthersText(const std::vector<CBankDamage>& damaged);
    static CNotice RestoreQuestion(int loopsReplaced);
    // A folder chosen for a restore that is no backup but holds backups: the
    // offer of the newest, and what is said when it is not taken (which
    // backups the folder holds).
    static CNotice NewestBackupQuestion(const QStringList& backups);
    static CNotice HoldsBackupsNotice(const QString& folder, const QStringList& backups);
    // What a backup or restore stopped by the user tells: no backup was made;
    // the banks restored and those left as they were.
    static CNotice BackupStoppedNotice();
    static CNotice RestoreStoppedNotice(const CRestoreOutcome& outcome, const std::vector<int>& banks);

private:
    IBackupView& m_view;
    std::function<bool()> m_busy;
    std::vector<int> m_lastRestoreBanks;
};

// The offer before a firmware update: "Back up your loops before updating
// the firmware?" Yes runs the backup into the last backup folder and lets the
// update go on only when it succeeded; No is remembered until the program
// ends; Cancel stops the update.
class CUpdateBackupOffer {
public:
    enum class EAnswer { Yes, No, Cancel };

    // False once the user said No in this run of the program.
    bool ShouldAsk() const { return !m_bDeclined; }
    static CNotice Question();
    // The answer; `backup` runs the backup (Yes only). True when the update may go on.
    bool Answer(EAnswer answer, const std::function<bool()>& backup);

private:
    bool m_bDeclined = false;
};
