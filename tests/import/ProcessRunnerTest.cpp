// SPDX-License-Identifier: GPL-3.0-or-later
// The real process runner: how a program's end is told apart.
#include "import/ProcessRunner.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <csignal>

namespace {

// Runs `sh -c script` and reads its output to the end.
ProcessExit RunShell(const QString& script, QByteArray* output = nullptr)
{
    // The pipe is created before the start, then Read waits up to a second at a time until it
    // returns a negative count, so all output is drained before Wait collects how the program
    // ended.
    CProcessRunner runner;
    EXPECT_TRUE(runner.CreatePipe());
    EXPECT_TRUE(runner.Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}));
    char buffer[256];
    for (;;) {
        const qint64 got = runner.Read(buffer, sizeof buffer, 1000);
        if (got < 0)
            break;
        if (output != nullptr)
            output->append(buffer, got);
    }
    return runner.Wait();
}

// Only exit 0 succeeds; a nonzero status is reported with its number, and a signal with its number
// and name, with bSignalled set.
TEST(ProcessRunner, OnlyANormalExitWithStatusZeroSucceeds)
{
    struct Case {
        const char* script;
        bool succeeded;
        bool signalled;
        const char* reason;
    };
    const Case cases[] = {
        {"exit 0", true, false, ""},
        {"echo partial; exit 1", false, false, "exit status 1"},
        {"exit 255", false, false, "exit status 255"},
        {"kill -9 $$", false, true, "killed by signal 9 (Killed)"},
        {"kill -SEGV $$", false, true, "killed by signal 11 (Segmentation fault)"},
        {"kill -TERM $$", false, true, "killed by signal 15 (Terminated)"},
    };
    for (const Case& c : cases) {
        const ProcessExit exit = RunShell(QString::fromLatin1(c.script));
        EXPECT_EQ(exit.result.Succeeded(), c.succeeded) << c.script;
        EXPECT_EQ(exit.bSignalled, c.signalled) << c.script;
        EXPECT_EQ(exit.result.Reason(), QString::fromLatin1(c.reason)) << c.script;
    }
}

// Both streams arrive merged in the order written; Kill delivers SIGKILL to a program that would
// otherwise sleep ten minutes.
TEST(ProcessRunner, MergesBothStreamsAndKillEndsTheProgram)
{
    QByteArray output;
    EXPECT_TRUE(RunShell(QStringLiteral("echo out; echo err >&2"), &output).result.Succeeded());
    EXPECT_EQ(output, QByteArray("out\nerr\n"));

    CProcessRunner runner;
    ASSERT_TRUE(runner.CreatePipe());
    ASSERT_TRUE(runner.Start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}));
    runner.Kill();
    const ProcessExit exit = runner.Wait();
    EXPECT_TRUE(exit.bSignalled);
    EXPECT_EQ(exit.result.Reason(), QStringLiteral("killed by signal %1 (Killed)").arg(SIGKILL));
}

// A failed start leaves the system's error text in Error, and Wait then returns a failed result.
TEST(ProcessRunner, AProgramThatCannotStartSaysWhy)
{
    CProcessRunner runner;
    ASSERT_TRUE(runner.CreatePipe());
    EXPECT_FALSE(runner.Start(QStringLiteral("/nonexistent/ffmpeg"), {}));
    EXPECT_EQ(runner.Error(), QStringLiteral("No such file or directory"));
    EXPECT_TRUE(runner.Wait().result.Failed());
}

}  // namespace
