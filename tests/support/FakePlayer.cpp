// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakePlayer.h"

#include "support/ManualClock.h"

#include <algorithm>

// A known path starts in Playing, but its position holds until opening ends, at the opened time
// plus nOpenMs. An unknown path fails: it is left Stopped with a zero-length file.
void CFakePlayer::SetURL(const QString& path)
{
    m_strURL = path;
    m_bFailed = !m_files.contains(path);
    m_loaded = m_files.value(path, CFile{0.0, 0});
    m_nOpenedAtMs = m_clock.NowMs();
    m_eState = m_bFailed ? EState::Stopped : EState::Playing;
    m_dBase = 0.0;
    m_nSinceMs = m_nOpenedAtMs + m_loaded.nOpenMs;
}

void CFakePlayer::Close()
{
    m_strURL.clear();
    m_loaded = CFile{0.0, 0};
    m_eState = EState::Stopped;
    m_dBase = 0.0;
    m_bFailed = false;
}

void CFakePlayer::Play()
{
    if (m_strURL.isEmpty() || m_bFailed)
        return;
    // Only a resume from Paused keeps m_dBase. HasPlayedOut is never true while Paused, so every
    // other start begins at 0.
    if (m_eState != EState::Paused || HasPlayedOut())
        m_dBase = 0.0;
    m_eState = EState::Playing;
    // Time counts from now, or from the end of opening if that is later. With nOpenMs 300 and Play
    // called 100 ms after SetURL, the position starts moving at 300 ms.
    m_nSinceMs = std::max(m_clock.NowMs(), m_nOpenedAtMs + m_loaded.nOpenMs);
}

void CFakePlayer::Pause()
{
    if (m_eState != EState::Playing)
        return;
    // Pausing a file that has played out stops it instead, so its position reads 0 as at the end.
    if (HasPlayedOut()) {
        Stop();
        return;
    }
    m_dBase = RawPosition();
    m_eState = EState::Paused;
}

void CFakePlayer::Stop()
{
    m_eState = EState::Stopped;
    m_dBase = 0.0;
}

bool CFakePlayer::IsOpen() const
{
    return !m_strURL.isEmpty() && !m_bFailed && m_clock.NowMs() >= m_nOpenedAtMs + m_loaded.nOpenMs;
}

double CFakePlayer::RawPosition() const
{
    if (m_eState != EState::Playing)
        return m_dBase;
    // Clamped at 0 so that the position holds during opening, while m_nSinceMs still lies ahead of
    // the clock.
    return m_dBase + static_cast<double>(std::max<std::int64_t>(m_clock.NowMs() - m_nSinceMs, 0)) / 1000.0;
}

bool CFakePlayer::HasPlayedOut() const
{
    // Never true while opening, so the unknown length of 0 does not end playback at once.
    return m_eState == EState::Playing && IsOpen() && RawPosition() >= m_loaded.dSeconds;
}

// As the real player: 0 when stopped or played to the end.
double CFakePlayer::GetCurrentPosition() const
{
    return IsStopped() ? 0.0 : RawPosition();
}

void CFakePlayer::SetCurrentPosition(double seconds)
{
    // Clamped into the file's length. m_nSinceMs restarts so that a playing file moves on from the
    // new position.
    m_dBase = std::clamp(seconds, 0.0, m_loaded.dSeconds);
    m_nSinceMs = m_clock.NowMs();
}

double CFakePlayer::GetDuration() const
{
    return IsOpen() ? m_loaded.dSeconds : 0.0;
}

bool CFakePlayer::IsStopped() const
{
    return m_eState == EState::Stopped || HasPlayedOut();
}
