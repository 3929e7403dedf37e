// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FirstPaintProbe.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point g_mainStart = Clock::now();
double g_mainStartCpuMs = 0;
bool g_painted = false;

bool EnvFlag(const char* name)
{
    return qEnvironmentVariableIntValue(name) != 0;
}

// Milliseconds since the kernel started this process (10 ms resolution), or
// -1 when /proc cannot tell.
double MsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which ends with the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kStartTimeField = 19;  // field 22 of the whole line
    if (fields.size() <= kStartTimeField)
        return -1;
    const double startTicks = fields[kStartTimeField].toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Milliseconds of CPU the calling thread has used. Unlike the times above it
// does not grow while the thread waits for a processor on a busy machine.
double ThreadCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}
}  // namespace

void MarkMainStart()
{
    g_mainStart = Clock::now();
    g_mainStartCpuMs = ThreadCpuMs();
}

void NotifyFirstPaint(QWidget* window)
{
    if (g_painted)
        return;
    g_painted = true;
    const bool exitAfter = EnvFlag("TRELLAN_EXIT_AFTER_FIRST_PAINT");
    if (!exitAfter && !EnvFlag("TRELLAN_REPORT_FIRST_PAINT"))
        return;
    // Measured once the paint has been flushed to the screen.
    QTimer::singleShot(0, window, [exitAfter] {
        const double sinceMain =
            std::chrono::duration<double, std::milli>(Clock::now() - g_mainStart).count();
        std::printf("first paint: %.1f ms since main, %.0f ms since process start, %.1f ms of GUI-thread CPU since main\n",
                    sinceMain, MsSinceProcessStart(), ThreadCpuMs() - g_mainStartCpuMs);
        std::fflush(stdout);
        // Leaves every event loop, a message box's included (the start-up
        // connect may have one open), so the modal run ends.
        if (exitAfter)
            QCoreApplication::exit(0);
    });
}
