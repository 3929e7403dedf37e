// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The media player the preview drives: one file at a time, by path. Every
// call is made on the thread the player lives on (the GUI thread).
class IPlayer {
public:
    virtual ~IPlayer() = default;

    // Opens `path` and starts playing it.
    virtual void SetURL(const QString& path) = 0;
    // The path last given to SetURL; empty when none or after Close.
    virtual QString GetURL() const = 0;
    // Releases the open file; nothing is loaded afterwards.
    virtual void Close() = 0;

    // Resumes after a pause, or plays again from the start after a stop or
    // the end of the file.
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;

    // Seconds from the start; 0 when stopped or at the end.
    virtual double GetCurrentPosition() const = 0;
    virtual void SetCurrentPosition(double seconds) = 0;
    // Length of the loaded file in seconds; 0 while it is not known yet.
    virtual double GetDuration() const = 0;
    // 0 (silent) to 100 (full).
    virtual void SetVolume(int volume) = 0;

    // Neither playing nor paused: stopped, played to the end, or nothing loaded.
    virtual bool IsStopped() const = 0;
    // The loaded file could not be opened or played.
    virtual bool HasFailed() const = 0;
};
