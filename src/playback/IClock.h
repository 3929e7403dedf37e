// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>

// One repeating run of a clock. Destroying it is its stop request: its calls
// end, even when it is destroyed inside one of them, and no other run is
// touched.
class IClockRun {
public:
    virtual ~IClockRun() = default;
};

// The time source of the preview's position tracking: the program's ticks on
// Qt timers, tests step one by hand.
class IClock {
public:
    virtual ~IClock() = default;
    // Calls `tick` every `intervalMs` milliseconds on the calling thread
    // until the run returned is destroyed.
    virtual std::unique_ptr<IClockRun> Every(int intervalMs, std::function<void()> tick) = 0;
};

// The program's clock: a timer on the calling thread's event loop per run.
// Each run's QTimer is named kTimerClockRunName, so that a profiler can tell
// the tracking's passes from other timer events.
IClock& TimerClock();
inline constexpr char kTimerClockRunName[] = "TimerClockRun";
