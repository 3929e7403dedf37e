// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QFont>

#include <thread>

// "MS Shell Dlg" at `pointSize`, falling back to a sans-serif face
// (DejaVu Sans) where that family is not installed.
QFont DialogFont(int pointSize);

// "Consolas" at `pixelSize` pixels, falling back to a monospace face
// (DejaVu Sans Mono) where that family is not installed.
QFont ConsolasFont(int pixelSize);

// Reads the system's font configuration (fontconfig's files and caches) on a
// thread of its own, so that it overlaps the start of the application object;
// the first font the toolkit looks up then finds it read. Make one first in
// main(); Wait() before the first window is made (going out of scope waits too).
class CFontConfigPreload {
public:
    CFontConfigPreload();
    ~CFontConfigPreload();
    CFontConfigPreload(const CFontConfigPreload&) = delete;
    CFontConfigPreload& operator=(const CFontConfigPreload&) = delete;

    void Wait();

private:
    std::thread m_thread;
};
