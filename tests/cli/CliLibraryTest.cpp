// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl's library commands, run as the real bundled program.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/CliRunner.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kBytesPerSecond = 176400;

class CliLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + "/volume/";
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 0), 5 * kBytesPerSecond));
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 3), 3725 * kBytesPerSecond));
        ASSERT_TRUE(WriteLoopName(m_strRoot, 3, QString::fromUtf8("Intro \xC3\xA9t\xC3\xA9")));
        WavLayout sixteenBit;
        sixteenBit.bits = 16;
        ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 7), BuildWav(sixteenBit)));
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 10), kBytesPerSecond));
        ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 2)));
    }
    QStringList WithRoot(const QStringList& args) const
    {
        return QStringList{"--root", m_strRoot} + args;
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
};

TEST_F(CliLibrary, ListPrintsElevenRows)
{
    const QString expected = QString::fromUtf8(
        "0\tLOOPER\t00:00:05\n1\t\t\n2\t\t\n3\tIntro \xC3\xA9t\xC3\xA9\t01:02:05\n4\t\t\n5\t\t\n"
        "6\t\t\n7\t\t\n8\t\t\n9\t\t\n10\tLOOPER\t00:00:01\n");
    // The root with or without its trailing '/'.
    for (const QString& root : {m_strRoot, m_strRoot.chopped(1)}) {
        const CCliRun run = RunTrellanctl({"--root", root, "list"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, expected);
    }
}

TEST_F(CliLibrary, WavInfoPrintsTheFieldsReached)
{
    CCliRun run = RunTrellanctl({"wav-info", LoopWavPath(m_strRoot, 3)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QString("result: 4\nchannels: 1\nrate: 44100\nbits: 32\ndata: %1\n")
                           .arg(3725 * kBytesPerSecond));

    run = RunTrellanctl({"wav-info", LoopWavPath(m_strRoot, 7)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "result: 1\nchannels: 1\nrate: 44100\nbits: 16\ndata: 0\n");
    EXPECT_FALSE(run.err.isEmpty());

    run = RunTrellanctl({"wav-info", m_strRoot + "missing.wav"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "result: 5\nchannels: 0\nrate: 0\nbits: 0\ndata: 0\n");
}

TEST_F(CliLibrary, RenameStoresAtMostThirtyUnits)
{
    const QString typed = QString("0123456789").repeated(4);
    CCliRun run = RunTrellanctl(WithRoot({"rename", "3", typed}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadBytes(LoopNamePath(m_strRoot, 3)), typed.left(30).toUtf8() + QByteArray(2, '\0'));

    // A folder where bank 0's name file goes: the name cannot be stored.
    ASSERT_TRUE(QDir().mkpath(LoopNamePath(m_strRoot, 0)));
    run = RunTrellanctl(WithRoot({"rename", "0", "Solo"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("could not store the name")) << run.err.toStdString();
}

TEST_F(CliLibrary, RenameRefusesABankWithoutALoop)
{
    // Bank 2 is an empty folder, bank 5 has none.
    for (const int bank : {2, 5}) {
        SCOPED_TRACE(bank);
        const CCliRun run = RunTrellanctl(WithRoot({"rename", QString::number(bank), "Solo"}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QString("bank %1 holds no loop").arg(bank))) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(LoopNamePath(m_strRoot, bank)));
    }
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 5)));
    // An empty name is a usage error that says why.
    const CCliRun empty = RunTrellanctl(WithRoot({"rename", "3", ""}));
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_TRUE(empty.err.contains("The name cannot be empty.")) << empty.err.toStdString();
}

TEST_F(CliLibrary, DeleteEmptiesTheBankFolder)
{
    ASSERT_TRUE(WriteBytes(BankFolderPath(m_strRoot, 3) + "/extra/file", "x"));
    const CCliRun run = RunTrellanctl(WithRoot({"delete", "3"}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(BankFolderPath(m_strRoot, 3)).isDir());
    EXPECT_TRUE(QDir(BankFolderPath(m_strRoot, 3)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(RunTrellanctl(WithRoot({"list"})).out.section('\n', 3, 3), "3\t\t");
}

TEST_F(CliLibrary, ExportCopiesOrFailsWithAReason)
{
    struct Case {
        QString bank;
        QString target;
        int exitCode;
        const char* message;   // part of stderr
    };
    const QString out = m_dir.path() + '/';
    const Case cases[] = {
        {"3", out + "take1.wav", 0, ""},
        {"3", out + "take1.mp3", 1, "must end in .wav"},
        {"2", out + "empty.wav", 1, "holds no loop"},
        {"3", out + "no-folder/take.wav", 1, "could not be copied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const CCliRun run = RunTrellanctl(WithRoot({"export", c.bank, c.target}));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(c.target), c.exitCode == 0);
    }
    EXPECT_EQ(ReadBytes(out + "take1.wav"), ReadBytes(LoopWavPath(m_strRoot, 3)));
}

TEST_F(CliLibrary, UsageErrorsAndNoVolume)
{
    struct Case {
        QStringList args;
        int exitCode;
    };
    const Case cases[] = {
        {WithRoot({"delete", "11"}), 2},
        {WithRoot({"delete", "-1"}), 2},
        {WithRoot({"rename", "x", "Solo"}), 2},
        {WithRoot({"export", "03x", "a.wav"}), 2},
        {WithRoot({"rename", "3", ""}), 2},
        {WithRoot({"rename", "3"}), 2},
        {WithRoot({"list", "extra"}), 2},
        {{"--root", m_dir.path() + "/nowhere", "list"}, 2},
        {{"--root", LoopWavPath(m_strRoot, 3), "list"}, 2},
        {{"list"}, 3},
        {{"delete", "3"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CCliRun run = RunTrellanctl(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_FALSE(run.err.isEmpty());
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Nothing was changed by the refused commands.
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), QString::fromUtf8("Intro \xC3\xA9t\xC3\xA9"));
    EXPECT_TRUE(QFileInfo(LoopWavPath(m_strRoot, 3)).isFile());
}

}  // namespace
