// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the core's tests share: the application, the event pump and the
// transcoder in the program's folder.
#include "import/ImportJob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <functional>

inline QCoreApplication& CoreApp()
{
    static int argc = 1;
    static char name[] = "core-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` (the core's workers hand their calls over).
inline bool PumpUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The transcoder the core runs: <program folder>bin/ffmpeg, here the real one.
inline bool PlaceTranscoder(const QString& programDir)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return !ffmpeg.isEmpty() && QDir().mkpath(programDir + "bin") && QFile::link(ffmpeg, TranscoderPath(programDir));
}
