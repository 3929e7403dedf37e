// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmarks of the main window share: waiting on a real event loop,
// the window on a volume as if it were the pedal's.
#include "BenchMain.h"
#include "app/KelmoDlg.h"

#include <QEventLoop>
#include <QTimer>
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

}  // namespace bench
