// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: backup and restore of every loop. The backup controller
// (library/BackupController.h) does the work on a worker; the window chooses
// the folders, shows the progress window and the result, and rescans the rows
// after a restore.
#include "app/KelmoDlg.h"

#include "app/CWaitDlg.h"
#include "common/DataFolders.h"
#include "library/LoopLibrary.h"
#include "ui/FileChooser.h"

#include <QDir>
#include <atomic>
#include <tuple>

namespace {

// A folder, chosen starting in the last backup folder (which the backup
// itself remembers once it succeeded); the first time the default one is made
// so that the chooser can open there.
QString ChooseBackupFolder(QWidget* owner, const QString& caption, const QString& objectName)
{
    if (LastBackupFolder() == DefaultBackupFolder())
        QDir().mkpath(DefaultBackupFolder());
    CChooserRequest request;
    request.kind = EChooserKind::Folder;
    request.caption = caption;
    request.objectName = objectName;
    request.startFolder = LastBackupFolder();
    return ChooseFile(owner, request);
}

}  // namespace

// The controller's view for one run: the progress goes to the progress
// window, restored rows to the list; the result waits for the window, which
// shows it once the progress window has closed.
class CKelmoDlg::CBackupView : public IBackupView {
public:
    CBackupView(CKelmoDlg& dlg, int rowsGeneration) : m_dlg(dlg), m_nRowsGeneration(rowsGeneration) {}

    void SetBackupProgress(const CBackupProgress& progress) override
    {
        // The window follows whole percents and files, not every block.
        const int percent = progress.bytesTotal > 0 ? int(progress.bytesDone * 100 / progress.bytesTotal) : 0;
        const auto shown = std::tuple(progress.checking, progress.filesDone, progress.filesTotal, percent);
        if (shown == m_lastShown)
            return;
        m_lastShown = shown;
        m_dlg.RunOnWindow([&] {
            m_dlg.m_waitDlg->SetCopyProgress(progress.checking, progress.filesDone, progress.filesTotal,
                                             progress.bytesDone, progress.bytesTotal);
        });
    }
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_dlg.SetBankRowOfGeneration(m_nRowsGeneration, bank, name, duration);
    }
    bool ConfirmRestore(const CNotice& question) override
    {
        return m_dlg.ShowNotice(question, MsgButtons::YesNo) == IDYES;
    }
    void ShowBackupResult(const CNotice& result) override { m_result = result; }

    // The worker's end: the outcome kept for the window, then the progress
    // window closed.
    void Finish(bool succeeded)
    {
        m_bSucceeded = succeeded;
        m_bFinished.store(true, std::memory_order_release);
        m_dlg.RunOnWindow([this] { m_dlg.m_waitDlg->RequestClose(); });
    }
    // False when the progress window closed before the run ended (the window closes).
    bool IsFinished() const { return m_bFinished.load(std::memory_order_acquire); }
    bool Succeeded() const { return IsFinished() && m_bSucceeded; }
    std::optional<CNotice> Result() const { return IsFinished() ? m_result : std::nullopt; }

private:
    CKelmoDlg& m_dlg;
    const int m_nRowsGeneration;
    std::tuple<bool, int, int, int> m_lastShown{false, -1, -1, -1};
    std::optional<CNotice> m_result;
    bool m_bSucceeded = false;
    std::atomic<bool> m_bFinished{false};
};

// One backup or restore: its view, the controller and the work the worker does.
struct CKelmoDlg::CBackupRun {
    explicit CBackupRun(CKelmoDlg& owner)
        : dlg(owner), view(owner, owner.m_state.RowsGeneration()),
          controller(view, [&owner] { return owner.IsImportOrUpdateRunning(); })
    {
    }
    // True (and the user told) while an import or an update runs.
    bool Refused() const
    {
        const std::optional<CNotice> refusal = controller.Refusal();
        if (refusal)
            dlg.ShowNotice(*refusal);
        return refusal.has_value();
    }

    CKelmoDlg& dlg;
    CBackupView view;
    CBackupController controller;
    std::function<bool(std::stop_token)> work;   // true on success
};

// The progress window is up while an import (or a backup) runs.
bool CKelmoDlg::IsImportOrUpdateRunning() const
{
    return m_state.m_bUpdating || (m_waitDlg && m_waitDlg->isVisible());
}

bool CKelmoDlg::RunBackupOperation(const std::shared_ptr<CBackupRun>& run)
{
    m_waitDlg->PrepareRun();
    if (!StartWorker([run](std::stop_token stop) { run->view.Finish(run->work(stop)); }))
        return false;
    m_waitDlg->RunModal();
    if (const std::optional<CNotice> result = run->view.Result())
        ShowNotice(*result);
    return run->view.Succeeded();
}

bool CKelmoDlg::RunBackup(const QString& folder)
{
    const auto run = std::make_shared<CBackupRun>(*this);
    if (run->Refused())
        return false;
    const std::optional<CVolumeId> volume = m_pLoopLibrary->TakeVolume();
    if (!volume)
        return false;
    CBackupRequest request;
    request.root = volume->root;
    request.targetFolder = folder;
    if (m_state.m_bConnected && m_state.m_nDeviceKind != 0)
        request.pedalKind = m_state.m_nDeviceKind.load();
    request.firmware = m_state.FirmwareVersion();
    run->work = [controller = &run->controller, request](std::stop_token stop) {
        return controller->BackupAll(request, std::move(stop)).result.Succeeded();
    };
    return RunBackupOperation(run);
}

void CKelmoDlg::OnBackupAll()
{
    if (CBackupRun(*this).Refused() || !m_pLoopLibrary->TakeVolume())
        return;
    const QString folder = ChooseBackupFolder(this, QStringLiteral("Back up all loops to"), QStringLiteral("BackupFolder"));
    if (!folder.isEmpty())
        RunBackup(folder);
}

void CKelmoDlg::OnRestoreBackup()
{
    const auto run = std::make_shared<CBackupRun>(*this);
    if (run->Refused())
        return;
    const std::optional<CVolumeId> volume = m_pLoopLibrary->TakeVolumeForWrite();
    if (!volume)
        return;
    const QString backup = ChooseBackupFolder(this, QStringLiteral("Restore from backup"), QStringLiteral("RestoreFolder"));
    // The chooser runs its own event loop: an import, an update or another volume may have come meanwhile.
    if (backup.isEmpty() || run->Refused() || !m_pLoopLibrary->CanStillWrite(*volume))
        return;
    // No bank file may stay open in the player.
    StopPlayback();
    run->work = [controller = &run->controller, root = volume->root, backup](std::stop_token stop) {
        return controller->RestoreFrom(root, backup, std::move(stop)).result.Succeeded();
    };
    RunBackupOperation(run);
    if (run->view.IsFinished() && m_state.Volume() == *volume)
        StartScanBanksThread(volume->root);
}

bool CKelmoDlg::OfferBackupBeforeUpdate()
{
    if (!m_updateBackupOffer.ShouldAsk() || m_state.DriveRoot().isEmpty())
        return true;
    CUpdateBackupOffer::EAnswer answer = CUpdateBackupOffer::EAnswer::Cancel;
    switch (ShowNotice(CUpdateBackupOffer::Question(), MsgButtons::YesNoCancel)) {
    case IDYES:
        answer = CUpdateBackupOffer::EAnswer::Yes;
        break;
    case IDNO:
        answer = CUpdateBackupOffer::EAnswer::No;
        break;
    default:
        break;
    }
    return m_updateBackupOffer.Answer(answer, [this] { return RunBackup(LastBackupFolder()); });
}
