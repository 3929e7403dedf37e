// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmarks of the main window share: waiting on a real event loop,
// the window on a volume as if it were the pedal's.
#include "BenchMain.h"
#include "app/KelmoDlg.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace bench {

// Runs a real event loop until `done` holds (checked every 50 ms); false
// after a minute.
inline bool RunUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    check.start(50);
    if (!done())
        loop.exec();
    return done();
}

// Shows the window; once its start-up detection (no pedal) has ended, it
// takes the volume at `root` as the pedal's and scans it. False when the scan
// did not end.
inline bool ShowWindowOnVolume(CKelmoDlg& dlg, const QString& root)
{
    dlg.show();
    RunUntil([&] { return !dlg.IsConnectionBusy() && dlg.RunningWorkerCount() == 0; });
    dlg.SetDriveRoot(root);
    dlg.Core().State().m_bConnected = 1;
    return dlg.StartScanBanksThread(root) &&
           RunUntil([&] { return dlg.RunningWorkerCount() == 0 && !dlg.IsConnectionBusy(); });
}

// The longest gap between ticks of a 1 ms timer while `run` starts work and
// the event loop runs until `ended` holds: the window's longest stall.
inline double LongestGapMs(const std::function<void()>& run, const std::function<bool()>& ended)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (ended())
            loop.quit();
    });
    probe.start(1);
    check.start(5);
    clock.start();
    run();
    if (!ended())
        loop.exec();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

}  // namespace bench
