// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "playback/EndAtStartRule.h"
#include "playback/IPlayer.h"

#include <QObject>
#include <memory>

class QAudioOutput;
class QIODevice;
class QMediaPlayer;

// The preview's media player (control 1003): a QMediaPlayer with its audio
// output, without any user interface of its own. It plays a file given by
// path; a kind-1 Looper.wav is played through a device that corrects its
// header. Lives on the GUI thread.
class CWMPPlayer4 : public QObject, public IPlayer {
    Q_OBJECT
public:
    explicit CWMPPlayer4(QObject* parent = nullptr);
    ~CWMPPlayer4() override;

    void SetURL(const QString& path) override;
    QString GetURL() const override { return m_strURL; }
    void Close() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    double GetCurrentPosition() const override;
    void SetCurrentPosition(double seconds) override;
    double GetDuration() const override;
    void SetVolume(int volume) override;
    bool IsStopped() const override;
    bool HasFailed() const override;

    // The volume handed to the audio output, 0.0 to 1.0 (linear).
    float GetOutputVolume() const;

    // Makes the media player now. Without it the player is made on the first
    // call that needs it: the first one in the process loads the media
    // backend, which costs more than the window's first paint. Until then it
    // reads as stopped, at position 0, without a duration.
    void Prepare();

private:
    void OnEndOfMedia();

    QMediaPlayer* m_pPlayer = nullptr;
    QAudioOutput* m_pOutput = nullptr;
    float m_fOutputVolume = 1.0f;   // kept for an output made later
    std::unique_ptr<QIODevice> m_pSourceDevice;   // kept open while it is the source
    QString m_strURL;
    CEndAtStartRule m_endAtStart;
};
