// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ManualClock.h"

#include <algorithm>

// A run's handle: destroying it only marks its entry stopped, and NextDue removes the entry later,
// so an entry Advance is still holding stays valid.
class CManualClock::CRun : public IClockRun {
public:
    explicit CRun(std::shared_ptr<CRunEntry> entry) : m_pEntry(std::move(entry)) {}
    ~CRun() override { m_pEntry->bStopped = true; }

private:
    std::shared_ptr<CRunEntry> m_pEntry;
};

std::unique_ptr<IClockRun> CManualClock::Every(int intervalMs, std::function<void()> tick)
{
    // The interval is at least 1 ms, so Advance always moves forward; the first tick falls one
    // interval after now (at 100 ms, Every(0) gives interval 1 and due 101).
    auto entry = std::make_shared<CRunEntry>(CRunEntry{std::max(intervalMs, 1), m_nNowMs + std::max(intervalMs, 1), std::move(tick)});
    m_runs.push_back(entry);
    return std::make_unique<CRun>(entry);
}

std::shared_ptr<CManualClock::CRunEntry> CManualClock::NextDue(std::int64_t untilMs)
{
    // Among the runs due by `untilMs`, the earliest is picked; on a tie the strict < keeps the one
    // started first.
    std::erase_if(m_runs, [](const auto& run) { return run->bStopped; });
    std::shared_ptr<CRunEntry> next;
    for (const auto& run : m_runs)
        if (run->nDueMs <= untilMs && (!next || run->nDueMs < next->nDueMs))
            next = run;
    return next;
}

void CManualClock::Advance(int ms)
{
    const std::int64_t until = m_nNowMs + ms;
    // The tick may stop its own run or start others: `run` keeps its entry
    // alive through the call.
    while (const std::shared_ptr<CRunEntry> run = NextDue(until)) {
        // Time is set to the due time before the tick runs, and the next due is set before it too,
        // so a tick reading NowMs or starting runs sees that moment.
        m_nNowMs = run->nDueMs;
        run->nDueMs += run->nIntervalMs;
        run->tick();
    }
    // Time ends at `until` even when no tick fell due.
    m_nNowMs = until;
}

int CManualClock::LiveRuns() const
{
    return static_cast<int>(std::count_if(m_runs.begin(), m_runs.end(), [](const auto& run) { return !run->bStopped; }));
}
