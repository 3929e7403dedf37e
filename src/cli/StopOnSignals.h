// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <csignal>
#include <functional>
#include <initializer_list>
#include <stop_token>
#include <thread>

// While it lives, Ctrl-C, TERM or HUP request a stop instead of ending the
// process, so a long run can end the way closing the window ends it (no
// temporary file stays, the pedal keeps what it had). Make it before any
// other thread, so that they all leave the signals to it.
class CStopOnSignals {
public:
    CStopOnSignals();
    // Each signal goes to onSignal instead, on the object's own thread (a run
    // that may not stop at every point decides itself); `alsoHeld` names
    // signals taken the same way besides INT, TERM and HUP (QUIT).
    explicit CStopOnSignals(std::function<void(int signal)> onSignal, std::initializer_list<int> alsoHeld = {});
    ~CStopOnSignals();
    CStopOnSignals(const CStopOnSignals&) = delete;
    CStopOnSignals& operator=(const CStopOnSignals&) = delete;

    std::stop_token Token() const { return m_stop.get_token(); }

private:
    static constexpr int kWakeSignal = SIGUSR2;
    sigset_t m_signals;
    sigset_t m_previous;
    std::stop_source m_stop;
    std::function<void(int)> m_onSignal;
    std::thread m_waiter;
};
