// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/IClock.h"

#include <QTimer>

namespace {

class CTimerRun : public IClockRun {
public:
    // The QTimer gets no parent, so this run is its only owner. Its timeout calls `tick` on the
    // thread whose event loop runs the timer, every `intervalMs` until the run is destroyed.
    CTimerRun(int intervalMs, std::function<void()> tick) : m_pTimer(new QTimer)
    {
        m_pTimer->setObjectName(QLatin1StringView(kTimerClockRunName));
        QObject::connect(m_pTimer, &QTimer::timeout, std::move(tick));
        m_pTimer->start(intervalMs);
    }
    ~CTimerRun() override
    {
        // Stopping first means no further timeout fires in the time before the event loop carries
        // out the deferred deletion.
        m_pTimer->stop();
        // It may be the timer whose timeout is running now.
        m_pTimer->deleteLater();
    }
    CTimerRun(const CTimerRun&) = delete;
    CTimerRun& operator=(const CTimerRun&) = delete;

private:
    QTimer* m_pTimer;
};

class CTimerClock : public IClock {
public:
    std::unique_ptr<IClockRun> Every(int intervalMs, std::function<void()> tick) override
    {
        return std::make_unique<CTimerRun>(intervalMs, std::move(tick));
    }
};

}  // namespace

IClock& TimerClock()
{
    // A function-local static is built on first use and shared by every caller. It holds no state,
    // so each run is independent of the others.
    static CTimerClock clock;
    return clock;
}
