// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class IClock;
class IClockRun;
class IPlayer;

// Playback state that the window holds and other features read: a bank
// counts as playing when m_nPlayingBank is the selected bank and
// m_nPlayState is 0. Written on the GUI thread only.
struct CPreviewState {
    std::atomic<int> m_nPlayState{2};     // 0 playing, 1 paused, 2 stopped
    std::atomic<int> m_nPlayingBank{0};   // bank whose Looper.wav the player holds
    std::atomic<int> m_bSeeking{0};       // the user drags the position slider
    int m_nVolume = 100;                  // last volume of the volume slider
    int m_bMuted = 0;
    QString m_strPlayUrl;                 // path last given to the player
};

// What the preview shows and asks of its window.
class IPreviewView {
public:
    virtual ~IPreviewView() = default;
    virtual bool IsConnected() const = 0;
    virtual int SelectedBank() const = 0;        // -1 for none
    virtual QString DriveRoot() const = 0;       // ends in '/'
    virtual void ShowPlaying(bool playing) = 0;  // pause picture while playing, else play picture
    virtual void ShowMuted(bool muted) = 0;      // crossed loudspeaker when the volume in effect is 0
    // The position slider counts milliseconds, so its thumb glides.
    virtual void SetPositionRange(int minimumMs, int maximumMs) = 0;
    virtual void SetPosition(int milliseconds) = 0;   // clamped into the range
    virtual void SetTimeText(const QString& text) = 0;
    virtual void SetVolumePosition(int volume) = 0;
    virtual void ShowMessage(const QString& text) = 0;   // OK box with the application title
};

// Play, pause, stop, seek, volume and mute of the preview, and the position
// tracking that moves the position display while a loop plays and notices
// its end. GUI thread only.
class CPreview : public QObject {
    Q_OBJECT
public:
    // Time between two tracking passes: the display follows the player ten
    // times a second.
    static constexpr int kTrackingIntervalMs = 100;

    // Tracks on the program's timers.
    CPreview(IPlayer& player, IPreviewView& view, CPreviewState& state, QObject* parent = nullptr);
    CPreview(IPlayer& player, IPreviewView& view, CPreviewState& state, IClock& clock, QObject* parent = nullptr);
    ~CPreview() override;

    void OnPlay();
    void OnStop() { StopPlayback(); }
    void OnMute();
    void PlayBankAt(int bank);
    // Stops the player, which lets go of its file, and resets the display.
    void StopPlayback();
    // StopPlayback when the player holds the bank's file, whether it plays
    // or is paused.
    void ReleaseBankFile(int bank);
    void OnSeekStart();
    void OnSeekTo(int milliseconds);
    void OnSetVolume(int volume);

    bool IsBankPlaying(int bank) const;
    bool IsTracking() const { return m_pTracking != nullptr; }
    // Number of tracking passes since the preview was made (benchmarks, tests).
    long TrackingPasses() const { return m_nTrackingPasses; }

private:
    void Load(int bank);
    // The bank's loop is the one loaded and paused.
    bool IsPausedLoopOf(int bank) const;
    void StartPositionTracking();
    void StopPositionTracking();
    void TrackPosition();
    void ShowPosition(double seconds);
    void EndPlayback();

    IPlayer& m_player;
    IPreviewView& m_view;
    CPreviewState& m_state;
    IClock& m_clock;
    // Each tracking run is its own clock run, which it stops by being
    // destroyed: stopping one never touches a newer one.
    std::unique_ptr<IClockRun> m_pTracking;
    bool m_bRangeSet = false;   // this run has taken the slider's range from the player
    long m_nTrackingPasses = 0;
};
