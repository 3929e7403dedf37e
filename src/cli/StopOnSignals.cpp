// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopOnSignals.h"

#include <pthread.h>

CStopOnSignals::CStopOnSignals() : CStopOnSignals([this](int) { m_stop.request_stop(); }) {}

CStopOnSignals::CStopOnSignals(std::function<void(int)> onSignal, std::initializer_list<int> alsoHeld)
    : m_onSignal(std::move(onSignal))
{
    sigemptyset(&m_signals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, kWakeSignal})
        sigaddset(&m_signals, sig);
    for (const int sig : alsoHeld)
        sigaddset(&m_signals, sig);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_waiter = std::thread([this] {
        for (;;) {
            int sig = 0;
            if (sigwait(&m_signals, &sig) != 0 || sig == kWakeSignal)
                return;
            m_onSignal(sig);
        }
    });
}

CStopOnSignals::~CStopOnSignals()
{
    pthread_kill(m_waiter.native_handle(), kWakeSignal);
    m_waiter.join();
    // Signals that came after the waiter's last one go to the handler too,
    // never to their default action once the mask is restored.
    const timespec now{0, 0};
    for (int sig; (sig = sigtimedwait(&m_signals, nullptr, &now)) > 0;) {
        if (sig != kWakeSignal)
            m_onSignal(sig);
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}
