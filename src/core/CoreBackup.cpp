// SPDX-License-Identifier: GPL-3.0-or-later
// The core: backup and restore of every loop, on a worker, and the offer of
// a backup before a firmware update.
#include "core/CoreViews.h"
#include "link/PedalFamily.h"

#include <QDir>
#include <tuple>

namespace {

// A run's view: the progress (whole percents and files), restored rows, the
// question before loops are replaced; the result waits for the run's end.
class CBackupRunView : public IBackupView {
public:
    CBackupRunView(std::function<void(const CProgress&)> report, std::function<void(int, const CBankRow&)> row,
                   std::function<bool(const CNotice&)> confirm)
        : m_report(std::move(report)), m_row(std::move(row)), m_confirm(std::move(confirm))
    {
    }

    void SetBackupProgress(const CBackupProgress& progress) override
    {
        const qint64 percent = progress.bytesTotal > 0 ? progress.bytesDone * 100 / progress.bytesTotal : 0;
        const auto shown = std::tuple(progress.checking, progress.filesDone, progress.filesTotal, percent);
        if (shown == m_lastShown)
            return;
        m_lastShown = shown;
        m_report({ETask::Files, progress.filesDone, progress.filesTotal, {}});
        m_report({progress.checking ? ETask::Check : ETask::Copy, progress.bytesDone, progress.bytesTotal, {}});
    }
    void SetBankRow(int bank, const QString& name, const QString& duration) override { m_row(bank, {name, duration}); }
    bool ConfirmRestore(const CNotice& question) override { return m_confirm(question); }
    void ShowBackupResult(const CNotice& result) override { m_result = result; }

    const std::optional<CNotice>& Result() const { return m_result; }

private:
    std::function<void(const CProgress&)> m_report;
    std::function<void(int, const CBankRow&)> m_row;
    std::function<bool(const CNotice&)> m_confirm;
    std::tuple<bool, int, int, qint64> m_lastShown{false, -1, -1, -1};
    std::optional<CNotice> m_result;
};

}  // namespace

bool CTrellanCore::RunBackupTask(EBusy task, std::function<bool(IBackupView&, std::stop_token)> work)
{
    if (!BeginTask(task))
        return false;
    auto succeeded = std::make_shared<std::atomic<bool>>(false);
    const int generation = m_state.RowsGeneration();
    const bool started = StartTaskWorker([this, work = std::move(work), succeeded, generation](std::stop_token stop) {
        CBackupRunView view([this](const CProgress& progress) { Report(progress); },
                            [this, generation](int bank, const CBankRow& row) { WriteRowOfGeneration(generation, bank, row); },
                            [this](const CNotice& question) {
                                return Ask(question, EButtons::YesNo, EAnswer::No) == EAnswer::Yes;
                            });
        *succeeded = work(view, stop);
        // The progress goes first, then the result.
        EndTask();
        if (view.Result())
            Tell(*view.Result());
    });
    if (!started) {
        EndTask();
        return false;
    }
    AwaitTask();
    return *succeeded;
}

bool CTrellanCore::Backup(const QString& givenFolder)
{
    if (const auto refusal = BusyRefusal()) {
        Tell(*refusal);
        return false;
    }
    const std::optional<CVolumeId> volume = m_pLoops->TakeVolume();
    if (!volume)
        return false;
    const QString folder = givenFolder.isEmpty() ? Choose({EChoice::BackupFolder, -1, LastBackupFolder()}) : givenFolder;
    // The chooser runs its own event loop: another task or volume may have come meanwhile.
    if (folder.isEmpty() || !m_pLoops->IsStillVolume(*volume))
        return false;
    CBackupRequest request;
    request.root = volume->root;
    request.targetFolder = folder;
    if (m_state.m_bConnected && m_state.m_nDeviceKind != KIND_NONE)
        request.pedalKind = m_state.m_nDeviceKind.load();
    request.firmware = m_state.FirmwareVersion();
    return RunBackupTask(EBusy::Backup, [this, request](IBackupView& view, std::stop_token stop) {
        const CBackupOutcome outcome = CBackupController(view, {}).BackupAll(request, std::move(stop));
        {
            std::lock_guard lock(m_mutex);
            m_lastBackup = outcome;
        }
        return outcome.result.Succeeded();
    });
}

bool CTrellanCore::Restore(const QString& givenFolder, std::optional<std::vector<int>> banks)
{
    if (const auto refusal = BusyRefusal()) {
        Tell(*refusal);
        return false;
    }
    const std::optional<CVolumeId> volume = m_pLoops->TakeVolumeForWrite();
    if (!volume)
        return false;
    QString backup = givenFolder.isEmpty() ? Choose({EChoice::RestoreFolder, -1, LastBackupFolder()}) : givenFolder;
    if (backup.isEmpty() || !TakeNewestBackupIn(backup))
        return false;
    // The chooser runs its own event loop: an import, an update or another volume may have come meanwhile.
    if (const auto refusal = BusyRefusal()) {
        Tell(*refusal);
        return false;
    }
    if (!m_pLoops->CanStillWrite(*volume))
        return false;
    // No bank file may stay open in the player.
    StopPlayback();
    // The loops' headers are made for the pedal there is, when one is known.
    std::optional<ELoopHeader> loopHeader;
    if (m_state.m_bConnected && m_state.m_nDeviceKind != KIND_NONE)
        loopHeader = LoopHeaderOf(m_state.m_nDeviceKind);
    const bool restored = RunBackupTask(EBusy::Restore, [this, root = volume->root, backup, banks, loopHeader](
                                                            IBackupView& view, std::stop_token stop) {
        CBackupController controller(view, {});
        const CRestoreOutcome outcome = controller.RestoreFrom(root, backup, std::move(stop), loopHeader, banks);
        {
            std::lock_guard lock(m_mutex);
            m_lastRestore = outcome;
            m_lastRestoreBanks = controller.LastRestoreBanks();
        }
        return outcome.result.Succeeded();
    });
    // Whatever the restore did, the rows show the banks as they are now.
    if (m_options.bRowsStay && !IsClosing() && m_state.Volume() == *volume)
        ScanBanks(volume->root);
    return restored;
}

// A folder of backups (the one backups are made in) stands for its newest
// backup when the user takes the offer; false when not.
bool CTrellanCore::TakeNewestBackupIn(QString& folder)
{
    if (IsBackupFolder(folder))
        return true;
    const QStringList backups = BackupsIn(folder);
    if (backups.isEmpty())
        return true;   // the check says what the folder lacks
    if (Ask(CBackupController::NewestBackupQuestion(backups), EButtons::YesNo, EAnswer::Yes) != EAnswer::Yes)
        return false;
    folder = QDir(folder).filePath(backups.last());
    return true;
}

std::optional<CBackupOutcome> CTrellanCore::LastBackup() const
{
    std::lock_guard lock(m_mutex);
    return m_lastBackup;
}

std::optional<CRestoreOutcome> CTrellanCore::LastRestore() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRestore;
}

std::vector<int> CTrellanCore::LastRestoreBanks() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRestoreBanks;
}

bool CTrellanCore::OfferBackupBeforeUpdate()
{
    if (!m_updateBackupOffer.ShouldAsk() || m_state.DriveRoot().isEmpty())
        return true;
    CUpdateBackupOffer::EAnswer answer = CUpdateBackupOffer::EAnswer::Cancel;
    switch (Ask(CUpdateBackupOffer::Question(), EButtons::YesNoCancel, EAnswer::Yes)) {
    case EAnswer::Yes:
        answer = CUpdateBackupOffer::EAnswer::Yes;
        break;
    case EAnswer::No:
        answer = CUpdateBackupOffer::EAnswer::No;
        break;
    default:
        break;
    }
    return m_updateBackupOffer.Answer(answer, [this] { return Backup(LastBackupFolder()); });
}
