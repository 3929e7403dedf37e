// trellanctl import, run as the real bundled program with the bundle's ffmpeg.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/CliRunner.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CliImport : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.filePath("volume/");
        ASSERT_TRUE(QDir().mkpath(m_strRoot));
        ASSERT_TRUE(MakeMp3(m_dir.filePath("Warm Up.mp3"), 1.2));
    }
    CCliRun Import(const QStringList& args) const
    {
        return RunTrellanctl(QStringList{"--root", m_strRoot, "import"} + args);
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
};

TEST_F(CliImport, ImportsWithNameGainAndHeaderVariant)
{
    struct Case {
        QStringList options;
        QString name;
        QByteArray bits;   // bytes 34..35 of the header
    };
    const Case cases[] = {
        {{}, "Warm Up", QByteArray::fromHex("2000")},
        {{"--gain", "-10", "--name", "Intro", "--kind", "1"}, "Intro", QByteArray::fromHex("1800")},
        {{"--kind", "3", "--gain", "10"}, "Warm Up", QByteArray::fromHex("2000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const CCliRun run = Import(QStringList{"5", m_dir.filePath("Warm Up.mp3")} + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("5\t%1\t00:00:01\nDone!\n").arg(c.name));
        EXPECT_EQ(ReadLoopName(m_strRoot, 5), c.name);
        EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 5)).mid(34, 2), c.bits);
        // Not a terminal: no progress bar on stderr.
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    const CCliRun list = RunTrellanctl({"--root", m_strRoot, "list"});
    EXPECT_TRUE(list.out.contains("5\tWarm Up\t00:00:01\n")) << list.out.toStdString();
}

TEST_F(CliImport, UsageErrorsAndFailures)
{
    ASSERT_TRUE(MakeJunkFile(m_dir.filePath("junk.mp3")));
    const QString mp3 = m_dir.filePath("Warm Up.mp3");
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;   // part of stderr
    };
    const Case cases[] = {
        {{"5"}, 2, "import needs BANK and FILE"},
        {{"11", mp3}, 2, "bank must be a number from 0 to 10"},
        {{"-1", mp3}, 2, "bank must be a number from 0 to 10"},
        {{"5", mp3, "--gain", "11"}, 2, "gain must be a whole number of dB from -10 to 10"},
        {{"5", mp3, "--gain", "1.5"}, 2, "gain must be a whole number"},
        {{"5", mp3, "--kind", "4"}, 2, "kind must be 1, 2 or 3"},
        {{"5", mp3, "--name"}, 2, "--name needs a value"},
        {{"5", mp3, "--loud"}, 2, "unknown option --loud"},
        {{"5", m_dir.filePath("nowhere.mp3")}, 1, "does not exist"},
        {{"5", m_dir.filePath("junk.mp3")}, 1, "Convert Error! Please try again!"},
    };
    for (const Case& c : cases) {
        const CCliRun run = Import(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, 5)));
}

}  // namespace
