// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

// One QApplication for the whole test program (offscreen platform).
inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "trellan-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the GUI thread's event loop until `done` holds; a condition that does
// not come within timeoutMs fails the test instead of holding it.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;   // wakes the loop now and then, so the deadline is seen
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "condition not reached within " << timeoutMs << " ms";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
