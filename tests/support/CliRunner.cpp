// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CliRunner.h"

#include <QProcess>
#include <gtest/gtest.h>

QString TrellanctlPath()
{
    // TRELLAN_BUNDLE_DIR is a string literal from the build, joined to the program name at compile
    // time.
    return QStringLiteral(TRELLAN_BUNDLE_DIR "/trellanctl");
}

CCliRun RunTrellanctl(const QStringList& args, const QProcessEnvironment& env)
{
    return RunProgram(TrellanctlPath(), args, env);
}

CCliRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.closeWriteChannel();
    CCliRun run;
    // On a timeout or a crash the process is killed and waited for, so it does not outlive the
    // QProcess. The run keeps exitCode -1 and empty output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end normally: " << process.errorString().toStdString();
        return run;
    }
    // Both channels are read only after the end, so they stay in QProcess's buffers until then.
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
