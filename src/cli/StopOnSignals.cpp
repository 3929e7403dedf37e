#include "cli/StopOnSignals.h"

#include <pthread.h>

CStopOnSignals::CStopOnSignals()
{
    sigemptyset(&m_signals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, kWakeSignal})
        sigaddset(&m_signals, sig);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_waiter = std::thread([this] {
        int sig = 0;
        sigwait(&m_signals, &sig);
        if (sig != kWakeSignal)
            m_stop.request_stop();
    });
}

CStopOnSignals::~CStopOnSignals()
{
    pthread_kill(m_waiter.native_handle(), kWakeSignal);
    m_waiter.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}
