// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "playback/IClock.h"

#include <cstdint>
#include <memory>
#include <vector>

// A clock that moves only when the test says so: Advance calls every run's
// ticks that fall due, in time order, on the calling thread.
class CManualClock : public IClock {
public:
    std::unique_ptr<IClockRun> Every(int intervalMs, std::function<void()> tick) override;
    // Moves the time on by `ms`, calling the ticks that fall due on the way.
    void Advance(int ms);
    std::int64_t NowMs() const { return m_nNowMs; }
    // Runs not yet stopped.
    int LiveRuns() const;

private:
    struct CRunEntry {
        int nIntervalMs;
        std::int64_t nDueMs;
        std::function<void()> tick;
        bool bStopped = false;
    };
    class CRun;
    std::shared_ptr<CRunEntry> NextDue(std::int64_t untilMs);

    std::int64_t m_nNowMs = 0;
    std::vector<std::shared_ptr<CRunEntry>> m_runs;   // in order of start
};
