// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the preview's view, its buttons, sliders and time label.
#include "app/KelmoDlg.h"

#include "app/ControlIds.h"
#include "playback/CWMPPlayer4.h"
#include "playback/Preview.h"
#include "ui/CButtonST.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "ui/CWaveformCtrl.h"
#include "ui/Resources.h"

#include <QLabel>

// What the preview shows, on the window's controls. GUI thread.
class CKelmoDlg::CPreviewView : public IPreviewView {
public:
    // The view holds a reference to the dialog that owns it through m_pPreviewView, so it must not
    // be used once the dialog is gone. Every query reads the shared state at the moment it is
    // asked and caches nothing.
    explicit CPreviewView(CKelmoDlg& dlg) : m_dlg(dlg) {}

    bool IsConnected() const override { return m_dlg.m_state.m_bConnected != 0; }
    int SelectedBank() const override { return m_dlg.m_state.m_nSelectedBank; }
    QString DriveRoot() const override { return m_dlg.m_state.DriveRoot(); }
    void ShowPlaying(bool playing) override
    {
        // While a loop plays, the play button shows the pause picture; at any other time it shows
        // the play picture.
        m_dlg.m_btnPlay->SetBitmaps(playing ? IDB_PAUSE : IDB_PLAY);
        m_dlg.ShowPreviewState(playing);
        // Stopped or played out (a pause keeps the playhead where it is).
        if (!playing && m_dlg.m_previewState.m_nPlayState != 1)
            m_dlg.m_wndWaveform->SetPlayhead(std::nullopt);
    }
    void ShowMuted(bool muted) override
    {
        m_dlg.m_btnMute->SetBitmaps(muted ? IDB_MUTED : IDB_VOLUME);
        m_dlg.m_btnMute->setAccessibleName(muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    }
    // Replaces the 0 to 100 range that CreateControls gave the position slider, so the slider and
    // SetPosition both count in milliseconds of the loop.
    void SetPositionRange(int minimumMs, int maximumMs) override
    {
        m_dlg.m_sliderPosition->SetRange(minimumMs, maximumMs);
    }
    void SetPosition(int milliseconds) override
    {
        // The slider is written only when its value differs, but the waveform playhead moves on
        // every call; ShowPlayhead converts the milliseconds to samples and hides the playhead
        // when the player does not hold the shown loop.
        if (milliseconds != m_dlg.m_sliderPosition->GetPos())
            m_dlg.m_sliderPosition->SetPos(milliseconds);
        m_dlg.ShowPlayhead(milliseconds);
    }
    void SetTimeText(const QString& text) override { m_dlg.m_wndTimeText->setText(text); }
    void SetVolumePosition(int volume) override { m_dlg.m_sliderVolume->SetPos(volume); }
    // Goes through the dialog's MessageBox, so the box is raised through RunOnWindow like every
    // other box of the window.
    void ShowMessage(const QString& text) override { m_dlg.MessageBox(text); }

private:
    CKelmoDlg& m_dlg;
};

// The player must exist before RunDeferredStartUp calls Prepare on it. The constructor ensures
// this by running CreatePreview before OnInitDialog schedules the start-up. The core receives both
// the player and the view in one call.
void CKelmoDlg::CreatePreview()
{
    m_player = new CWMPPlayer4(this);
    m_player->setObjectName(QString::number(IDC_PLAYER));
    m_pPreviewView = std::make_unique<CPreviewView>(*this);
    m_core->AttachPreview(*m_player, *m_pPreviewView);
}

void CKelmoDlg::OnPlay()
{
    m_core->Preview()->OnPlay();
}

void CKelmoDlg::OnStop()
{
    m_core->Preview()->OnStop();
}

void CKelmoDlg::OnMute()
{
    m_core->Preview()->OnMute();
}

void CKelmoDlg::PlayBankAt(int row)
{
    m_core->Preview()->PlayBankAt(row);
}

// Goes through the core's own StopPlayback, whereas OnDestroy calls the preview's.
void CKelmoDlg::StopPlayback()
{
    m_core->StopPlayback();
}

void CKelmoDlg::ReleaseBankFile(int bank)
{
    m_core->ReleaseBankFile(bank);
}

bool CKelmoDlg::IsBankPlaying(int bank) const
{
    return m_core->IsBankPlaying(bank);
}

long CKelmoDlg::TrackingPasses() const
{
    return m_core->Preview()->TrackingPasses();
}

std::intptr_t CKelmoDlg::OnSeekStart(std::uintptr_t, std::intptr_t)
{
    m_core->Preview()->OnSeekStart();
    return 0;
}

// wParam carries milliseconds as a signed 32-bit number.
std::intptr_t CKelmoDlg::OnSeekTo(std::uintptr_t wParam, std::intptr_t)
{
    // The waveform's SeekTo packs milliseconds through std::uint32_t, and this cast undoes that:
    // -1 becomes 0xFFFFFFFF in wParam and -1 again here.
    m_core->Preview()->OnSeekTo(static_cast<std::int32_t>(wParam));
    return 0;
}

std::intptr_t CKelmoDlg::OnSetVolume(std::uintptr_t wParam, std::intptr_t)
{
    // Volumes come in the volume slider's 0 to 100 range; the cast keeps only the low int bits of
    // wParam.
    m_core->Preview()->OnSetVolume(static_cast<int>(wParam));
    return 0;
}
