// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the selected bank's waveform, in the bank list below its rows.
// The core reads it on a worker; the window shows it, moves the playhead while
// the loop previews and seeks where it is clicked or dragged.
#include "app/KelmoDlg.h"

#include "app/ControlIds.h"
#include "audio/LoopAnalysis.h"
#include "audio/PedalFormat.h"
#include "ui/CListEx.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWaveformCtrl.h"

namespace {
// Room around the waveform inside the list, and the least height worth showing.
constexpr int kWaveformMargin = 12;
constexpr int kWaveformMinHeight = 40;
}  // namespace

void CKelmoDlg::SetUpWaveform()
{
    m_wndWaveform = new CWaveformCtrl(m_listBanks->viewport());
    m_wndWaveform->setObjectName(QStringLiteral("waveform"));
    m_wndWaveform->hide();
    connect(m_wndWaveform, &CWaveformCtrl::SeekStarted, this, [this] {
        if (PlayerHoldsWaveformLoop())
            OnSeekStart(0, 0);
    });
    connect(m_wndWaveform, &CWaveformCtrl::SeekDragged, this, [this](int milliseconds) {
        if (!PlayerHoldsWaveformLoop())
            return;
        ShowDraggedPosition(milliseconds);
        m_sliderPosition->SetPos(milliseconds);
        ShowPlayhead(milliseconds);
    });
    connect(m_wndWaveform, &CWaveformCtrl::SeekTo, this, [this](int milliseconds) {
        if (PlayerHoldsWaveformLoop())
            OnSeekTo(std::uintptr_t(std::uint32_t(milliseconds)), 0);
    });
}

// The part of the list below its last row, within a margin; nothing when the
// rows leave too little room (large fonts).
void CKelmoDlg::PlaceWaveform()
{
    const QWidget* rows = m_listBanks->viewport();
    const int count = m_listBanks->GetItemCount();
    const int top = count > 0 ? m_listBanks->visualRect(m_listBanks->model()->index(count - 1, 0)).bottom() + 1 : 0;
    const QRect area(kWaveformMargin, top + kWaveformMargin, rows->width() - 2 * kWaveformMargin,
                     rows->height() - top - 2 * kWaveformMargin);
    m_wndWaveform->setGeometry(area);
    m_wndWaveform->setVisible(m_wndWaveform->HasLoop() && area.height() >= kWaveformMinHeight);
}

// The selected bank's loop replaces the one shown: the shown one goes at
// once, the new one comes when the core has read it.
void CKelmoDlg::ShowSelectedLoop()
{
    m_nWaveformBank = m_state.m_nSelectedBank;
    m_wndWaveform->ClearLoop();
    m_wndWaveform->hide();
    if (!m_core->LookAtBank(m_nWaveformBank, [this](int bank, const CLoopLook& look) { ShowLoopLook(bank, look); }))
        m_core->DropBankLook();
}

void CKelmoDlg::ShowLoopLook(int bank, const CLoopLook& look)
{
    if (bank != m_nWaveformBank || !look.analysis)
        return;
    m_wndWaveform->SetLoop(look.summary, LoopDescription(*look.analysis));
    PlaceWaveform();
    ShowPlayhead(PlayerHoldsWaveformLoop() ? int(m_sliderPosition->GetPos()) : -1);
}

// Selection and rows: a bank newly selected, or the shown bank's row changed
// (its loop was replaced, renamed or deleted, or the volume read again).
void CKelmoDlg::FollowSelectionWithWaveform(int changedBank)
{
    if (m_state.m_nSelectedBank != m_nWaveformBank || (changedBank >= 0 && changedBank == m_nWaveformBank))
        ShowSelectedLoop();
}

bool CKelmoDlg::PlayerHoldsWaveformLoop() const
{
    return m_nWaveformBank >= 0 && m_previewState.m_nPlayingBank == m_nWaveformBank &&
           m_previewState.m_nPlayState != 2;
}

// At `milliseconds` into the shown loop while the player holds it; none below 0.
void CKelmoDlg::ShowPlayhead(int milliseconds)
{
    if (milliseconds < 0 || !PlayerHoldsWaveformLoop())
        m_wndWaveform->SetPlayhead(std::nullopt);
    else
        m_wndWaveform->SetPlayhead(std::int64_t(milliseconds) * kPedalSampleRate / 1000);
}
