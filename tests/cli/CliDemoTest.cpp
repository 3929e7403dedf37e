// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl --demo (and trellan --demo): the demo's virtual pedal, preloaded
// by the program itself, and the demo volume under the user's cache folder.
#include "support/CliRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CliDemoTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : m_env.keys())
            if (name.startsWith(QStringLiteral("PEDAL_SIM_")) || name.startsWith(QStringLiteral("TRELLAN_DEMO")))
                m_env.remove(name);
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Sanitizer builds: the preloaded virtual pedal comes before the runtime.
        m_env.insert(QStringLiteral("ASAN_OPTIONS"), m_env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                         QStringLiteral(":verify_asan_link_order=0"));
    }
    CCliRun Demo(const QStringList& args, const QString& program = QStringLiteral(TRELLAN_BUNDLE_DIR "/trellanctl"))
    {
        return RunProgram(program, QStringList{QStringLiteral("--demo")} + args, m_env);
    }
    // Names of the banks that hold a loop, from `list`.
    static QStringList NamedBanks(const QString& list)
    {
        QStringList banks;
        for (const QString& line : list.split(u'\n', Qt::SkipEmptyParts))
            if (!line.section(u'\t', 1, 1).isEmpty())
                banks << line.section(u'\t', 0, 0);
        return banks;
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

TEST_F(CliDemoTest, InfoAnswersAsTheDemoPedal)
{
    const CCliRun run = Demo({QStringLiteral("info")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("kind: 2 cmd-handshake\nfirmware: 1.0.12\n"));
    EXPECT_EQ(run.err, QString());
}

// The volume is written at the first command and kept afterwards, so one
// command's change shows in the next.
TEST_F(CliDemoTest, LibraryCommandsActOnTheKeptDemoVolume)
{
    const CCliRun first = Demo({QStringLiteral("list")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(NamedBanks(first.out), (QStringList{"0", "1", "2", "4", "7"}));
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("cache/trellan/demo/volume/BANK0"))).exists());

    EXPECT_EQ(Demo({QStringLiteral("delete"), QStringLiteral("1")}).exitCode, 0);
    const CCliRun after = Demo({QStringLiteral("list")});
    EXPECT_EQ(NamedBanks(after.out), (QStringList{"0", "2", "4", "7"}));
}

TEST_F(CliDemoTest, DemoWithARootOrAnUnknownCommandIsAUsageError)
{
    for (const QStringList& args : {QStringList{QStringLiteral("--root"), m_dir.path(), QStringLiteral("list")},
                                    QStringList{QStringLiteral("nonsense")}}) {
        const CCliRun run = Demo(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: trellanctl"))) << run.err.toStdString();
    }
    EXPECT_FALSE(QDir(m_dir.filePath(QStringLiteral("cache/trellan/demo"))).exists()) << "nothing written on a usage error";
}

// The loader splits LD_PRELOAD at spaces and colons: a program folder whose
// path holds them ("~/My Music/trellan") still preloads the virtual pedal.
TEST_F(CliDemoTest, ProgramFolderWithSpacesAndColonsStartsTheDemo)
{
    for (const QString& folder : {QStringLiteral("My Music/trellan"), QStringLiteral("take:2 final/trellan")}) {
        const QString copy = m_dir.filePath(folder);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TRELLAN_BUNDLE_DIR), copy}), 0);

        const CCliRun info = Demo({QStringLiteral("info")}, copy + QStringLiteral("/trellanctl"));
        EXPECT_EQ(info.exitCode, 0) << folder.toStdString() << ": " << info.err.toStdString();
        EXPECT_EQ(info.out, QStringLiteral("kind: 2 cmd-handshake\nfirmware: 1.0.12\n"));

        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("TRELLAN_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        const CCliRun window = RunProgram(copy + QStringLiteral("/trellan"), {QStringLiteral("--demo")}, env);
        EXPECT_EQ(window.exitCode, 0) << folder.toStdString() << ": " << window.err.toStdString();
        EXPECT_TRUE(window.out.contains(QStringLiteral("first paint:"))) << window.out.toStdString();
    }
}

}  // namespace
