// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/CWMPPlayer4.h"

#include "playback/CLooperWavDevice.h"

#include <QAudio>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>

// Wraps a QMediaPlayer and QAudioOutput, created on demand, behind the IPlayer calls. It converts
// seconds to the player's milliseconds and the 0..100 volume to a linear gain. Until Prepare runs,
// queries answer as stopped, at position 0 and with duration 0, and the volume waits in
// m_fOutputVolume. SetURL chooses between a plain file source and a CLooperWavDevice, and keeps
// that device alive while it is the source. At the end of the media, the end-at-start rule may
// start playback again.
CWMPPlayer4::CWMPPlayer4(QObject* parent) : QObject(parent) {}

CWMPPlayer4::~CWMPPlayer4()
{
    // The player lets go of the device before the device goes.
    if (m_pPlayer)
        m_pPlayer->setSource(QUrl());
}

void CWMPPlayer4::Prepare()
{
    if (m_pPlayer)
        return;
    m_pPlayer = new QMediaPlayer(this);
    m_pOutput = new QAudioOutput(this);
    m_pOutput->setVolume(m_fOutputVolume);
    m_pPlayer->setAudioOutput(m_pOutput);
    connect(m_pPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            OnEndOfMedia();
    });
}

void CWMPPlayer4::SetURL(const QString& path)
{
    Prepare();
    m_strURL = path;
    auto device = CLooperWavDevice::OpenIfMislabelled(path);
    if (device)
        m_pPlayer->setSourceDevice(device.get(), QUrl::fromLocalFile(path));
    else
        m_pPlayer->setSource(QUrl::fromLocalFile(path));
    // The assignment comes after the player has switched sources, so the previous device is
    // destroyed only once the player no longer reads from it.
    m_pSourceDevice = std::move(device);
    m_endAtStart.OnNewSource();
    m_pPlayer->play();
}

void CWMPPlayer4::OnEndOfMedia()
{
    if (!m_strURL.isEmpty() && m_endAtStart.ReplayAfterEnd(m_pPlayer->position(), m_pPlayer->duration()))
        m_pPlayer->play();
}

void CWMPPlayer4::Close()
{
    // The source is cleared before the device is reset, so the player never holds a destroyed
    // device.
    if (m_pPlayer)
        m_pPlayer->setSource(QUrl());
    m_pSourceDevice.reset();
    m_strURL.clear();
}

void CWMPPlayer4::Play()
{
    Prepare();
    m_pPlayer->play();
}

void CWMPPlayer4::Pause()
{
    if (m_pPlayer)
        m_pPlayer->pause();
}

void CWMPPlayer4::Stop()
{
    if (m_pPlayer)
        m_pPlayer->stop();
}

// After the end of the file QMediaPlayer keeps its position at the end (and
// stop() then does nothing): a stopped player reads 0.
double CWMPPlayer4::GetCurrentPosition() const
{
    if (IsStopped())
        return 0.0;
    return static_cast<double>(m_pPlayer->position()) / 1000.0;
}

void CWMPPlayer4::SetCurrentPosition(double seconds)
{
    if (m_pPlayer)
        m_pPlayer->setPosition(static_cast<qint64>(std::max(seconds, 0.0) * 1000.0));
}

double CWMPPlayer4::GetDuration() const
{
    if (!m_pPlayer)
        return 0.0;
    return static_cast<double>(m_pPlayer->duration()) / 1000.0;
}

// The 0..100 scale is heard as even steps: it maps logarithmically onto the
// output's linear gain.
void CWMPPlayer4::SetVolume(int volume)
{
    // Values outside 0..100 are clamped, so 150 acts as 100 and -5 as 0, before the
    // logarithmic-to-linear conversion.
    const qreal level = std::clamp(volume, 0, 100) / 100.0;
    m_fOutputVolume = static_cast<float>(
        QAudio::convertVolume(level, QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale));
    if (m_pOutput)
        m_pOutput->setVolume(m_fOutputVolume);
}

float CWMPPlayer4::GetOutputVolume() const
{
    // Before Prepare there is no output, so the stored value is reported.
    return m_pOutput ? m_pOutput->volume() : m_fOutputVolume;
}

bool CWMPPlayer4::IsStopped() const
{
    return !m_pPlayer || m_pPlayer->playbackState() == QMediaPlayer::StoppedState;
}

bool CWMPPlayer4::HasFailed() const
{
    return m_pPlayer
        && (m_pPlayer->error() != QMediaPlayer::NoError || m_pPlayer->mediaStatus() == QMediaPlayer::InvalidMedia);
}
