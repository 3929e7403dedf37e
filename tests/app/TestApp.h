#pragma once
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <functional>

// One QApplication for the whole test program (offscreen platform).
inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "trellan-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the GUI thread's event loop until `done` holds. Whatever `done` waits
// for must wake the loop (a posted event or a finished worker does).
inline void PumpUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
