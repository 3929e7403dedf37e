// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QProcess>
#include <QThread>
#include <QtGlobal>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The state letter of a process in /proc/<pid>/stat ('T' when stopped), '?'
// when it cannot be read.
inline char ProcessState(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Sends `signal` to `process` alone. Once it has ended its id reads 0, which
// kill() takes for the whole process group: the test runner and the tests
// running beside this one (a stray SIGCONT lets their stopped children go on
// before their test is ready).
inline void SignalProcess(const QProcess& process, int signal)
{
    if (const auto pid = static_cast<pid_t>(process.processId()); pid > 0)
        ::kill(pid, signal);
}

// A process that stops at a fault point writes its mark first and stops
// itself after; a SIGCONT sent in between is lost. Waits until it has
// stopped; false when it did not within the time.
inline bool WaitUntilStopped(qint64 pid, int timeoutMs = 60000)
{
    for (int waited = 0; waited < timeoutMs && ProcessState(pid) != 'T'; waited += 10)
        QThread::msleep(10);
    return ProcessState(pid) == 'T';
}

// The id of a process that has ended. A plain fork: QProcess starts its child
// with a clone that ThreadSanitizer does not see, after which it reports races
// that are not there.
inline qint64 EndedProcessId()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    if (child < 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}
