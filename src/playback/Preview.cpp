// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/Preview.h"

#include "library/BankPaths.h"
#include "library/Catalogue.h"
#include "playback/IClock.h"
#include "playback/IPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

CPreview::CPreview(IPlayer& player, IPreviewView& view, CPreviewState& state, QObject* parent)
    : CPreview(player, view, state, TimerClock(), parent)
{
}

CPreview::CPreview(IPlayer& player, IPreviewView& view, CPreviewState& state, IClock& clock, QObject* parent)
    : QObject(parent), m_player(player), m_view(view), m_state(state), m_clock(clock)
{
}

CPreview::~CPreview()
{
    StopPositionTracking();
}

void CPreview::OnPlay()
{
    if (!m_view.IsConnected())
        return;
    const int selected = m_view.SelectedBank();
    if (selected == -1) {
        m_view.ShowMessage(QStringLiteral("Please Select a item."));
        return;
    }
    if (m_state.m_nPlayState == 0) {
        m_state.m_nPlayState = 1;
        m_view.ShowPlaying(false);
        m_player.Pause();
        StopPositionTracking();
        return;
    }
    StopPositionTracking();
    m_view.ShowPlaying(true);
    // Only the selected bank's own paused loop resumes; anything else starts
    // the selected bank's loop from its beginning.
    const bool resume = IsPausedLoopOf(selected);
    m_state.m_nPlayState = 0;
    if (resume)
        m_player.Play();
    else
        Load(selected);
    StartPositionTracking();
}

bool CPreview::IsPausedLoopOf(int bank) const
{
    const QString loaded = m_player.GetURL();
    return m_state.m_nPlayState == 1 && m_state.m_nPlayingBank == bank && !loaded.isEmpty() &&
           loaded == LoopWavPath(m_view.DriveRoot(), bank);
}

// A double-click always starts the bank's loop from its beginning.
void CPreview::PlayBankAt(int bank)
{
    StopPositionTracking();
    m_state.m_nPlayState = 0;
    m_view.ShowPlaying(true);
    Load(bank);
    StartPositionTracking();
}

void CPreview::Load(int bank)
{
    m_state.m_strPlayUrl = LoopWavPath(m_view.DriveRoot(), bank);
    m_state.m_nPlayingBank = bank;
    m_player.SetURL(m_state.m_strPlayUrl);
}

// A stopped player lets go of its file: the volume can then be unmounted and
// the bank's files replaced; play opens it again.
void CPreview::StopPlayback()
{
    m_state.m_nPlayState = 2;
    m_player.Stop();
    m_player.Close();
    StopPositionTracking();
    m_view.ShowPlaying(false);
    ShowPosition(0.0);
}


void CPreview::ReleaseBankFile(int bank)
{
    const QString loaded = m_player.GetURL();
    if (!loaded.isEmpty() && loaded == LoopWavPath(m_view.DriveRoot(), bank))
        StopPlayback();
}

void CPreview::OnSeekStart()
{
    m_state.m_bSeeking = 1;
}

void CPreview::OnSeekTo(int milliseconds)
{
    m_player.SetCurrentPosition(milliseconds / 1000.0);
    m_state.m_bSeeking = 0;
}

void CPreview::OnSetVolume(int volume)
{
    m_player.SetVolume(volume);
    m_state.m_nVolume = volume;
    m_view.ShowMuted(volume == 0);
}

// Muting sets the volume to 0; unmuting restores the slider's last volume.
void CPreview::OnMute()
{
    const int volume = m_state.m_bMuted ? m_state.m_nVolume : 0;
    m_player.SetVolume(volume);
    m_view.SetVolumePosition(volume);
    m_state.m_bMuted = m_state.m_bMuted ? 0 : 1;
    m_view.ShowMuted(volume == 0);
}

bool CPreview::IsBankPlaying(int bank) const
{
    return m_state.m_nPlayingBank == bank && m_state.m_nPlayState == 0;
}

void CPreview::StartPositionTracking()
{
    StopPositionTracking();
    m_bRangeSet = false;
    m_pTracking = m_clock.Every(kTrackingIntervalMs, [this] { TrackPosition(); });
}

void CPreview::StopPositionTracking()
{
    m_pTracking.reset();
}

// One pass: the slider and the label follow the player, unless the user
// drags the slider; a player that stopped by itself has played the loop to
// its end.
void CPreview::TrackPosition()
{
    ++m_nTrackingPasses;
    if (m_state.m_bSeeking)
        return;
    if (m_player.HasFailed()) {
        const int bank = m_state.m_nPlayingBank;
        EndPlayback();
        ShowPosition(0.0);
        m_view.ShowMessage(QStringLiteral("Cannot play the loop of bank %1.").arg(bank));
        return;
    }
    // The range is the loaded file's own length, known once the player has opened it.
    const double duration = m_player.GetDuration();
    if (!m_bRangeSet && duration > 0.0) {
        m_view.SetPositionRange(0, static_cast<int>(duration * 1000.0));
        m_bRangeSet = true;
    }
    ShowPosition(m_player.GetCurrentPosition());
    if (m_player.IsStopped())
        EndPlayback();
}

// The slider in milliseconds, the time text in whole seconds.
void CPreview::ShowPosition(double seconds)
{
    const double shown = std::max(seconds, 0.0);
    m_view.SetPosition(static_cast<int>(std::trunc(shown * 1000.0)));
    m_view.SetTimeText(FormatDuration(static_cast<int>(std::trunc(shown))));
}

// The loop played to its end or could not be played: the player lets go of
// the file, so the next play loads the selected bank afresh.
void CPreview::EndPlayback()
{
    m_view.ShowPlaying(false);
    m_state.m_nPlayState = 2;
    m_player.Close();
    StopPositionTracking();
}
