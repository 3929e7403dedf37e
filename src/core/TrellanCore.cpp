// SPDX-License-Identifier: GPL-3.0-or-later
// The core: its front-end calls, workers, tasks, rows and preview.
#include "core/TrellanCore.h"

#include "common/GuiThread.h"
#include "core/CoreViews.h"
#include "library/BankPaths.h"
#include "link/PedalLink.h"
#include "link/UpdateController.h"

// Each object is built after the view or state it is given: the views before the library, and the
// update view before its controller.
CTrellanCore::CTrellanCore(IFrontEnd& front, COptions options)
    : m_front(front), m_options(std::move(options))
{
    m_pViews = std::make_unique<CFrontViews>(*this);
    m_pLoops = std::make_unique<CLoopLibrary>(m_state, *m_pViews);
    m_pUpdateView = std::make_unique<CUpdateView>(*this);
    m_pUpdate = std::make_unique<CUpdateController>(*m_pUpdateView, CPedalLink::GetInstance(), m_state.m_bUpdating);
}

CTrellanCore::~CTrellanCore()
{
    // Shutdown requests the task's stop and stops every worker before the connection goes.
    Shutdown();
    // The connection's detection thread ends before the views it reports to.
    m_pConnection.reset();
}

bool CTrellanCore::IsBusy() const
{
    // A running firmware update counts as busy even though m_eBusy does not record it.
    return Busy() != EBusy::None || m_state.m_bUpdating;
}

bool CTrellanCore::CanCancel() const
{
    // Only backup, restore, import and export can be cancelled, and none of them while an update
    // runs. Writes and idle never can.
    switch (Busy()) {
    case EBusy::Backup:
    case EBusy::Restore:
    case EBusy::Import:
    case EBusy::Export:
        return !m_state.m_bUpdating;
    case EBusy::None:
    case EBusy::Write:
        break;
    }
    return false;
}

void CTrellanCore::CancelTask()
{
    if (CanCancel())
        TaskStop().request_stop();
}

void CTrellanCore::StopImport()
{
    // Only a running import is stopped. Any other task ignores this call.
    if (Busy() == EBusy::Import)
        TaskStop().request_stop();
}

std::stop_source CTrellanCore::TaskStop() const
{
    // A copy is returned under the lock, and it shares its stop state with the task's source.
    // BeginTask replaces the source, so an old copy cannot stop a later task.
    std::lock_guard lock(m_mutex);
    return m_taskStop;
}

bool CTrellanCore::StartTaskWorker(std::function<void(std::stop_token)> work)
{
    // The task's source is captured when the worker starts, after BeginTask made it. The link
    // forwards the pool's stop to the task.
    return StartWorker([work = std::move(work), task = TaskStop()](std::stop_token workerStop) mutable {
        const std::stop_callback link(workerStop, [&task] { task.request_stop(); });
        work(task.get_token());
    });
}

bool CTrellanCore::StartWorker(std::function<void(std::stop_token)> work)
{
    // In inline mode the work runs at once on the caller's thread, with m_options.stop as its
    // token. Once the pool is stopping it is refused.
    if (!m_options.bInline)
        return m_workers.Start(std::move(work));
    if (m_workers.IsStopping())
        return false;
    work(m_options.stop);
    return true;
}

void CTrellanCore::Shutdown()
{
    // The task's stop goes first, so a running task's callbacks see it before the workers are
    // stopped.
    TaskStop().request_stop();
    m_workers.StopAll();
}

bool CTrellanCore::RunOnFrontEnd(const std::function<void()>& request)
{
    // In inline mode the request always runs directly.
    if (m_options.bInline) {
        request();
        return true;
    }
    if (m_workers.IsStopping())
        return false;
    bool ran = false;
    RunOnGuiThread(&m_context, [&] {
        // Stopping is checked again on the GUI thread, since it may begin while the call waits.
        // The return value tells callers whether the request ran.
        if (m_workers.IsStopping())
            return;
        request();
        ran = true;
    });
    return ran;
}

void CTrellanCore::Tell(const CNotice& notice)
{
    RunOnFrontEnd([&] { m_front.Tell(notice); });
}

EAnswer CTrellanCore::Ask(const CNotice& question, EButtons buttons, EAnswer defaultAnswer)
{
    // A question the closing front end drops is answered the safe way.
    EAnswer answer = buttons == EButtons::YesNo || buttons == EButtons::YesNoCancel ? EAnswer::No : EAnswer::Cancel;
    if (buttons == EButtons::YesNoCancel)
        answer = EAnswer::Cancel;
    RunOnFrontEnd([&] { answer = m_front.Ask(question, buttons, defaultAnswer); });
    return answer;
}

QString CTrellanCore::Choose(const CChoice& choice)
{
    // A dropped choice gives an empty string, the same as a user who gave none.
    QString chosen;
    RunOnFrontEnd([&] { chosen = m_front.Choose(choice); });
    return chosen;
}

void CTrellanCore::Report(const CProgress& progress)
{
    RunOnFrontEnd([&] { m_front.Progress(progress); });
}

void CTrellanCore::ShowRow(int bank)
{
    RunOnFrontEnd([&] { m_front.RowChanged(bank); });
}

void CTrellanCore::StateChanged()
{
    RunOnFrontEnd([&] { m_front.StateChanged(); });
}

std::optional<CNotice> CTrellanCore::BusyRefusal() const
{
    // Every kind of busy gives the same refusal notice.
    if (!IsBusy())
        return std::nullopt;
    return CBackupController::RefusalNotice();
}

bool CTrellanCore::BeginTask(EBusy task)
{
    EBusy idle = EBusy::None;
    // Only one task moves m_eBusy away from None. A second begin, or any begin during an update,
    // is told the refusal.
    if (m_state.m_bUpdating || !m_eBusy.compare_exchange_strong(idle, task)) {
        Tell(CBackupController::RefusalNotice());
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        // Each task gets a fresh stop source, so a stop on an earlier task does not carry over.
        m_taskStop = std::stop_source();
    }
    StateChanged();
    return true;
}

// On the front end's thread, so that what it sees busy stays busy until it
// hears of the end; a closing front end hears nothing.
void CTrellanCore::EndTask()
{
    // When the front end cannot run the request, busy is cleared directly, without any
    // StateChanged.
    if (!RunOnFrontEnd([this] {
            m_eBusy = EBusy::None;
            m_front.StateChanged();
        }))
        m_eBusy = EBusy::None;
}

// Rows -------------------------------------------------------------------

void CTrellanCore::WriteRowOfGeneration(int generation, int bank, const CBankRow& row)
{
    // Rows reset since the worker began belong to another volume.
    if (m_state.SetRowOfGeneration(generation, bank, row))
        ShowRow(bank);
}

void CTrellanCore::ReadBanks(const QString& root, const QList<int>& banks, int generation)
{
    // Each bank's row is read on the calling worker. A row is written only while its generation is
    // still current.
    for (const int bank : banks)
        WriteRowOfGeneration(generation, bank, ReadBankRow(root, bank, m_state.m_mapDurations));
}

void CTrellanCore::SetDriveRoot(const QString& root)
{
    // The preview stops only when the root actually changes.
    if (root != m_state.DriveRoot() && m_pPreview)
        m_pPreview->StopPlayback();
    m_state.SetDriveRoot(root);
    StateChanged();
}

void CTrellanCore::ResetRows()
{
    m_state.ResetRows();
    for (int bank = 0; bank < kBankCount; ++bank)
        ShowRow(bank);
}

bool CTrellanCore::ScanBanks(const QString& root)
{
    // A new generation makes rows still coming from an earlier scan be dropped.
    const int generation = m_state.StartRowsGeneration();
    QList<int> banks;
    for (int bank = 0; bank < kBankCount; ++bank)
        banks << bank;
    return StartWorker([this, root, banks, generation](std::stop_token) { ReadBanks(root, banks, generation); });
}

bool CTrellanCore::RescanBanks(const QString& root, const QList<int>& banks)
{
    // A rescan serves only the current root. It keeps the current generation, so a reset in
    // between drops its rows.
    if (root != m_state.DriveRoot())
        return false;
    const int generation = m_state.RowsGeneration();
    return StartWorker([this, root, banks, generation](std::stop_token) { ReadBanks(root, banks, generation); });
}

// Preview ----------------------------------------------------------------

void CTrellanCore::AttachPreview(IPlayer& player, IPreviewView& view)
{
    m_pPreview = std::make_unique<CPreview>(player, view, m_previewState);
}

void CTrellanCore::StopPlayback()
{
    // The preview is stopped on the front end's thread, and the call is dropped when the front end
    // is closing.
    if (m_pPreview)
        RunOnFrontEnd([this] { m_pPreview->StopPlayback(); });
}

void CTrellanCore::ReleaseBankFile(int bank)
{
    if (m_pPreview)
        RunOnFrontEnd([this, bank] { m_pPreview->ReleaseBankFile(bank); });
}

bool CTrellanCore::IsBankPlaying(int bank) const
{
    return m_pPreview && m_pPreview->IsBankPlaying(bank);
}

// Loop operations --------------------------------------------------------

// Each loop operation waits for the task before it (the loop library itself
// refuses while a firmware update runs); its write or copy is a task of its own.
bool CTrellanCore::RefusedForTask()
{
    // Any running task refuses and tells the refusal notice.
    if (Busy() == EBusy::None)
        return false;
    Tell(CBackupController::RefusalNotice());
    return true;
}

ELoopOutcome CTrellanCore::Rename(int bank)
{
    return RefusedForTask() ? ELoopOutcome::Refused : m_pLoops->Rename(bank);
}

ELoopOutcome CTrellanCore::Delete(int bank)
{
    return RefusedForTask() ? ELoopOutcome::Refused : m_pLoops->Delete(bank);
}

ELoopOutcome CTrellanCore::Export(int bank)
{
    // A copy reads the volume only: a firmware update does not keep it; a
    // second export while one copies is no question worth asking.
    if (Busy() == EBusy::Export)
        return ELoopOutcome::Refused;
    return RefusedForTask() ? ELoopOutcome::Refused : m_pLoops->Export(bank);
}

const CNotice& CTrellanCore::LastLoopNotice() const
{
    return m_pLoops->LastNotice();
}
