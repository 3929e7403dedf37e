// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "playback/IPlayer.h"

#include <QMap>
#include <QString>
#include <cstdint>

class CManualClock;

// A player that plays in the time of a manual clock: files are known by path
// with their length, positions move only when the clock does. A path it does
// not know fails to play.
class CFakePlayer : public IPlayer {
public:
    explicit CFakePlayer(const CManualClock& clock) : m_clock(clock) {}

    // A file it can play: its length, and how long opening it takes (its
    // length is unknown and its position stays at 0 meanwhile).
    void AddFile(const QString& path, double seconds, int openMs = 0) { m_files.insert(path, {seconds, openMs}); }
    int Volume() const { return m_nVolume; }   // -1 until set

    void SetURL(const QString& path) override;
    QString GetURL() const override { return m_strURL; }
    void Close() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    double GetCurrentPosition() const override;
    void SetCurrentPosition(double seconds) override;
    double GetDuration() const override;
    void SetVolume(int volume) override { m_nVolume = volume; }
    bool IsStopped() const override;
    bool HasFailed() const override { return m_bFailed; }

private:
    enum class EState { Stopped, Playing, Paused };
    struct CFile {
        double dSeconds;
        int nOpenMs;
    };
    bool IsOpen() const;
    // Where playback stands, past the end when it has played out.
    double RawPosition() const;
    bool HasPlayedOut() const;

    const CManualClock& m_clock;
    QMap<QString, CFile> m_files;
    QString m_strURL;
    CFile m_loaded{0.0, 0};
    std::int64_t m_nOpenedAtMs = 0;
    EState m_eState = EState::Stopped;
    double m_dBase = 0.0;             // position when playing last started or moved
    std::int64_t m_nSinceMs = 0;      // clock time of that
    bool m_bFailed = false;
    int m_nVolume = -1;
};
