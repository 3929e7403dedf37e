// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bundle's trellanctl running in the background, for tests that send it
// signals (a fault point "NAME:stop" stops it at an exact step first).
#include "support/CliRunner.h"
#include "support/StoppedProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

class CCliProcess {
public:
    // `faultPoint`: TRELLAN_FAULT_POINT, when not empty; `inChild` runs in
    // the child before the program starts (to give it another stderr).
    CCliProcess(const QStringList& args, QProcessEnvironment env, const QString& faultPoint = {},
                const std::function<void()>& inChild = {})
    {
        if (!faultPoint.isEmpty())
            env.insert(QStringLiteral("TRELLAN_FAULT_POINT"), faultPoint);
        m_process.setProcessEnvironment(env);
        if (inChild)
            m_process.setChildProcessModifier(inChild);
        m_process.start(TrellanctlPath(), args);
        m_process.closeWriteChannel();
    }
    ~CCliProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    CCliProcess(const CCliProcess&) = delete;
    CCliProcess& operator=(const CCliProcess&) = delete;

    // Waits (at most a minute) until ready() holds; false when it never did.
    static bool WaitFor(const std::function<bool()>& ready)
    {
        for (int i = 0; i < 6000; ++i) {
            if (ready())
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    bool IsStopped() const { return ProcessState(m_process.processId()) == 'T'; }
    void Send(int signal) const { SignalProcess(m_process, signal); }
    // Waits for the end; a run that does not end normally adds a failure.
    CCliRun Finish()
    {
        CCliRun run;
        if (!m_process.waitForFinished(60000) || m_process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "trellanctl did not end normally";
            return run;
        }
        run.exitCode = m_process.exitCode();
        run.out = QString::fromUtf8(m_process.readAllStandardOutput());
        run.err = QString::fromUtf8(m_process.readAllStandardError());
        return run;
    }

private:
    QProcess m_process;
};
