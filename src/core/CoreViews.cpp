// SPDX-License-Identifier: GPL-3.0-or-later
// The core's views of the loop library, the update and the connection.
#include "core/CoreViews.h"

// Loop library -----------------------------------------------------------

bool CTrellanCore::CFrontViews::Ask(const CNotice& question, EQuestionButtons buttons)
{
    // A YesNo question defaults to No and counts only Yes. Any other kind is asked as OkCancel,
    // defaulting to Ok and true only for Ok.
    if (buttons == EQuestionButtons::YesNo)
        return m_core.Ask(question, EButtons::YesNo, EAnswer::No) == EAnswer::Yes;
    return m_core.Ask(question, EButtons::OkCancel, EAnswer::Ok) == EAnswer::Ok;
}

QString CTrellanCore::CFrontViews::AskNewName(int bank)
{
    // The suggestion is the bank row's current name.
    return m_core.Choose({EChoice::LoopName, bank, m_core.m_state.Row(bank).name});
}

QString CTrellanCore::CFrontViews::AskExportTarget(int bank)
{
    return m_core.Choose({EChoice::ExportFile, bank, ExportFileName(m_core.m_state.Row(bank).name, bank)});
}

// The copy reports each whole percent; shutting down stops it (its
// temporary file goes) and drops what it would tell.
void CTrellanCore::CFrontViews::RunCopy(std::function<CExportOutcome(const ExportProgress&)> copy,
                                        std::function<void(const CExportOutcome&)> done)
{
    // A refused begin calls done at once, on the caller's thread. BeginTask has already told the
    // refusal notice.
    if (!m_core.BeginTask(EBusy::Export)) {
        done({ExportResult::Stopped, CResult::Fail(QStringLiteral("start the copy"), QStringLiteral("busy"))});
        return;
    }
    CTrellanCore& core = m_core;
    // StartTaskWorker hands over the task's stop token, so CancelTask or shutdown reaches the copy
    // through the progress callback's return value.
    const bool started = core.StartTaskWorker([&core, copy = std::move(copy), done](std::stop_token stop) {
        qint64 shown = -1;
        const CExportOutcome outcome = copy([&](qint64 copied, qint64 total) {
            // A total of 0 counts as 100 percent. For example, 512 of 2048 bytes is 25, and only a
            // changed whole percent is reported.
            const qint64 percent = total > 0 ? copied * 100 / total : 100;
            if (percent != shown) {
                shown = percent;
                core.Report({ETask::Export, percent, 100, {}});
            }
            // Returning false asks the copy to stop.
            return !stop.stop_requested();
        });
        // Busy is cleared on the front end's thread before done runs, so done sees the core idle.
        // Both are dropped when the front end is closing.
        core.EndTask();
        core.RunOnFrontEnd([&] { done(outcome); });
    });
    // No worker started, so the task is ended here and done hears "closing" on the caller's
    // thread.
    if (!started) {
        core.EndTask();
        done({ExportResult::Stopped, CResult::Fail(QStringLiteral("start the copy"), QStringLiteral("closing"))});
    }
}

// A rename's or a delete's write goes to the pedal with a flush, which a slow
// stick can hold up: it runs on a worker, its end on the front end's thread.
void CTrellanCore::CFrontViews::RunWrite(std::function<CResult()> write, std::function<void(const CResult&)> done)
{
    if (!m_core.BeginTask(EBusy::Write)) {
        done(CResult::Fail(QStringLiteral("start the write"), QStringLiteral("another task runs")));
        return;
    }
    CTrellanCore& core = m_core;
    // The write gets no stop token and so cannot be cancelled, which matches CanCancel refusing
    // Write.
    const bool started = core.StartWorker([&core, write = std::move(write), done](std::stop_token) {
        const CResult written = write();
        core.EndTask();
        core.RunOnFrontEnd([&] { done(written); });
    });
    if (!started) {
        core.EndTask();
        done(CResult::Fail(QStringLiteral("start the write"), QStringLiteral("closing")));
    }
}

// Update -----------------------------------------------------------------

void CTrellanCore::CUpdateView::ShowProgressBar(bool shown)
{
    // The flag is atomic, and IsBarShown reads it from any thread.
    m_bBarShown = shown;
    m_core.StateChanged();
}

void CTrellanCore::CUpdateView::OnFirmwareProgress(int low, int high, int position)
{
    // A position of -1 carries only the range. Later positions are reported relative to low. For
    // example, low 10, high 110 and position 60 report 50 of 100.
    if (position == -1) {
        m_nLow = low;
        m_nHigh = high;
        m_core.Report({ETask::Update, 0, m_nHigh - m_nLow, {}});
        return;
    }
    m_core.Report({ETask::Update, position - m_nLow, m_nHigh - m_nLow, {}});
}

void CTrellanCore::CUpdateView::ShowStep(const QString& text)
{
    m_core.Report({ETask::UpdateStep, 0, 0, text});
}

bool CTrellanCore::CUpdateView::ConfirmUpdate(const QString& question)
{
    // The default is No, and only Yes confirms.
    return m_core.Ask({question, std::nullopt, ENoticeIcon::Question, {}}, EButtons::YesNo, EAnswer::No) ==
           EAnswer::Yes;
}

bool CTrellanCore::CUpdateView::StartWorker(std::function<void()> work)
{
    return m_core.StartWorker([work = std::move(work)](std::stop_token) { work(); });
}

void CTrellanCore::CUpdateView::OnUpdateStarting()
{
    // Without a connection the update still starts and only the state is refreshed.
    if (m_core.m_pConnection)
        m_core.m_pConnection->HoldForUpdate();
    m_core.StateChanged();
}

void CTrellanCore::CUpdateView::OnUpdateEnded()
{
    // The connection follows the pedal again, from its real state.
    m_core.RunOnFrontEnd([this] {
        // The release is posted through RunOnFrontEnd and is dropped when the front end is
        // closing.
        if (m_core.m_pConnection)
            m_core.m_pConnection->ReleaseAfterUpdate();
    });
}

// Connection -------------------------------------------------------------

void CTrellanCore::CConnectionView::SetConnected(bool connected)
{
    // Connected is stored as 1 or 0. Either call marks the connection as known.
    m_core.m_state.m_bConnected = connected ? 1 : 0;
    m_core.m_bConnectionKnown = true;
    m_core.StateChanged();
}

void CTrellanCore::CConnectionView::SetStatusText(const QString& text)
{
    {
        // The text is written under m_mutex. StateChanged runs after the lock is released.
        std::lock_guard lock(m_core.m_mutex);
        m_core.m_strStatusText = text;
    }
    m_core.StateChanged();
}

void CTrellanCore::CConnectionView::ShowLogo(const QString& path)
{
    {
        std::lock_guard lock(m_core.m_mutex);
        m_core.m_strLogoPath = path;
    }
    m_core.StateChanged();
}
