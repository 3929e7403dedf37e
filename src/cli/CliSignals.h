#pragma once
// Ctrl-C, a closed terminal and TERM (SIGINT, SIGHUP, SIGTERM) as events of a
// command instead of their default action.
#include <csignal>
#include <functional>
#include <thread>

// For the object's life the three signals are blocked and each one that
// arrives is handed to onSignal on the object's own thread. Make it before
// any other thread of the command, so every thread blocks them; the mask
// before it is restored when it goes.
class CCliSignals {
public:
    explicit CCliSignals(std::function<void(int signal)> onSignal);
    ~CCliSignals();
    CCliSignals(const CCliSignals&) = delete;
    CCliSignals& operator=(const CCliSignals&) = delete;

private:
    static constexpr int kWakeSignal = SIGUSR2;   // ends the waiting thread
    sigset_t m_signals;
    sigset_t m_previous;
    std::function<void(int)> m_onSignal;
    std::thread m_waiter;
};
