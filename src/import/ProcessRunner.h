// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>
#include <QStringList>
#include <sys/types.h>

// How a program ended. `result` succeeds only for a normal exit with status
// 0; otherwise its reason says how it ended ("exit status 1", "killed by
// signal 9 (Killed)").
struct ProcessExit {
    CResult result;
    bool bSignalled = false;   // a signal ended it: its own output explains nothing
};

// How a program ended, from its waitpid status.
ProcessExit ProcessExitFromStatus(int waitStatus);

// Runs one outside program with an argument list (never a shell): its
// standard output and standard error go into one pipe that the caller reads,
// its standard input is /dev/null. Tests put a double in its place.
class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;

    // Creates the output pipe; false (with Error()) when that fails.
    virtual bool CreatePipe() = 0;
    // Starts `program` (a path, not searched for) with `args`; false when it
    // could not be started (Error() says why).
    virtual bool Start(const QString& program, const QStringList& args) = 0;
    // Waits at most timeoutMs for output and reads up to `max` bytes of it.
    // Returns the count read, 0 when nothing came in time, -1 once the output
    // has ended (the program and everything it started closed the pipe).
    virtual qint64 Read(char* buffer, qint64 max, int timeoutMs) = 0;
    // Waits for the program to end and says how it ended.
    virtual ProcessExit Wait() = 0;
    // Ends the program (SIGKILL) if it still runs.
    virtual void Kill() = 0;
    virtual QString Error() const = 0;
};


// The real runner: posix_spawn with the pipe on descriptors 1 and 2.
class CProcessRunner : public IProcessRunner {
public:
    CProcessRunner() = default;
    CProcessRunner(const CProcessRunner&) = delete;
    CProcessRunner& operator=(const CProcessRunner&) = delete;
    ~CProcessRunner() override;   // kills and reaps a program still running

    bool CreatePipe() override;
    bool Start(const QString& program, const QStringList& args) override;
    qint64 Read(char* buffer, qint64 max, int timeoutMs) override;
    ProcessExit Wait() override;
    void Kill() override;
    QString Error() const override { return m_strError; }

private:
    void CloseWriteEnd();

    int m_hPipeRead = -1;
    int m_hPipeWrite = -1;
    pid_t m_pid = -1;
    bool m_bReaped = false;
    ProcessExit m_exit{CResult::Fail({}, QStringLiteral("not started"))};
    QString m_strError;
};
