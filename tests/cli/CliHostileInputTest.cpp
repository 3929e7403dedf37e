// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl against a volume, names and arguments made to mislead it: bank
// folders and bank files that are symbolic links (to a canary folder outside
// the volume, which must stay as it was), a FIFO in a bank, control
// characters in a name, a loop header followed by zeros, arguments that are
// not UTF-8 and empty option values.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/BackupFixtures.h"
#include "support/CliRunner.h"
#include "support/ImportFixtures.h"
#include "support/StoppedProcess.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr std::uint32_t kBytesPerSecond = 176400;

class CliHostileVolume : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.filePath("volume/");
        m_strOutside = m_dir.filePath("outside/");
        // The canary: a loop, its name, and the marks and pending file a cut
        // commit of an ended process leaves, which a recovery would act on.
        ASSERT_TRUE(WriteSparseLoop(m_strOutside + "Looper.wav", 7 * kBytesPerSecond));
        ASSERT_TRUE(WriteBytes(m_strOutside + "2.htn", LoopNameFileBytes("Canary")));
        ASSERT_TRUE(WriteBytes(m_strOutside + ".Looper.wav.aside", "an older loop"));
        ASSERT_TRUE(WriteBytes(m_strOutside + ".Wav.inf.none", {}));
        ASSERT_TRUE(WriteBytes(m_strOutside + QStringLiteral(".Looper.wav.%1-abc123").arg(EndedProcessId()), "x"));
        ASSERT_TRUE(WriteSparseLoop(m_strOutside + "secret.wav", 9 * kBytesPerSecond));
        m_canary = SnapshotFolder(m_strOutside);

        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 0), 5 * kBytesPerSecond));
        // Bank 2's folder is a link; bank 3's loop is a link; bank 4's loop a FIFO.
        ASSERT_TRUE(QFile::link(m_strOutside, BankFolderPath(m_strRoot, 2)));
        ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 3)));
        ASSERT_TRUE(QFile::link(m_strOutside + "secret.wav", LoopWavPath(m_strRoot, 3)));
        ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 4)));
        ASSERT_EQ(::mkfifo(QFile::encodeName(LoopWavPath(m_strRoot, 4)).constData(), 0600), 0);
    }
    void TearDown() override { EXPECT_EQ(SnapshotFolder(m_strOutside), m_canary) << "the canary was changed"; }

    CCliRun Run(const QStringList& args) const { return RunTrellanctl(QStringList{"--root", m_strRoot} + args); }

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strOutside;
    CFolderSnapshot m_canary;
};

TEST_F(CliHostileVolume, ListReadsNoLinkedBankAndSaysWhy)
{
    const CCliRun run = Run({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "0\tLOOPER\t00:00:05\n1\t\t\n2\t\t\n3\t\t\n4\t\t\n5\t\t\n6\t\t\n7\t\t\n8\t\t\n9\t\t\n10\t\t\n");
    for (const char* refusal : {"BANK2: the bank folder is a symbolic link, which is never followed",
                                "open BANK3/Looper.wav: it is a symbolic link, which is never followed",
                                "open BANK4/Looper.wav: it is not a regular file"})
        EXPECT_TRUE(run.err.contains(refusal)) << refusal << " in " << run.err.toStdString();
}

TEST_F(CliHostileVolume, LoopCommandsNeverGoThroughALink)
{
    const QString exported = m_dir.filePath("out.wav");
    struct Case {
        QStringList args;
        int exitCode;
        const char* cause;   // in stderr
    };
    const Case cases[] = {
        {{"export", "3", exported}, 1, "BANK3/Looper.wav: it is a symbolic link"},
        {{"export", "2", exported}, 1, "BANK2: it is a symbolic link"},
        {{"export", "4", exported}, 1, "BANK4/Looper.wav: it is not a regular file"},
        {{"rename", "2", "Overwritten"}, 1, "BANK2: the bank folder is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CCliRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.cause)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(exported));
    }
    // A delete takes the link away as a link; the bank is then an empty folder.
    const CCliRun deleted = Run({"delete", "2"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    const QFileInfo bank(BankFolderPath(m_strRoot, 2));
    EXPECT_TRUE(bank.isDir() && !bank.isSymLink());
    EXPECT_TRUE(QDir(bank.filePath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(CliHostileVolume, ImportAndBackupRefuseALinkedBank)
{
    ASSERT_TRUE(MakeStereoWav(m_dir.filePath("take.wav"), 0.3));
    const CCliRun imported = Run({"import", "2", m_dir.filePath("take.wav")});
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_TRUE(imported.err.contains("BANK2: the bank folder is a symbolic link")) << imported.err.toStdString();

    const CCliRun backup = Run({"backup", m_dir.filePath("backups")});
    EXPECT_EQ(backup.exitCode, 1);
    EXPECT_TRUE(backup.err.contains("BANK2")) << backup.err.toStdString();
    EXPECT_TRUE(QDir(m_dir.filePath("backups")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A name file with a line feed, a tab and an escape sequence cannot print a
// fake row or drive the terminal; a header followed by zeros is no loop, and
// its walk ends at once whatever the file's size.
TEST(CliHostileNames, NamesArePrintedEscapedAndZerosAreNoLoop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("volume/");
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(root, 5), kBytesPerSecond));
    ASSERT_TRUE(WriteBytes(LoopNamePath(root, 5), QByteArray("a\nb\tc\x1b[2J\xc3\xa9", 12).leftJustified(32, '\0')));
    const QByteArray header = BuildWav(WavLayout{}).left(36);
    ASSERT_TRUE(WriteBytes(LoopWavPath(root, 6), header));
    ASSERT_TRUE(QFile::resize(LoopWavPath(root, 6), 64 * 1024 * 1024));

    const CCliRun list = RunTrellanctl({"--root", root, "list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QString::fromUtf8("\n5\ta\\nb\\tc\\x1b[2J\xc3\xa9\t00:00:01\n"))) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("\n6\t\t\n")) << list.out.toStdString();
    EXPECT_EQ(list.out.count('\n'), 11);

    const CCliRun info = RunTrellanctl({"wav-info", LoopWavPath(root, 6)});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.out, "result: 3\nchannels: 1\nrate: 44100\nbits: 32\ndata: 0\n");
}

// Arguments of bytes that are not UTF-8 would name another file (U+FFFD in
// place of the bytes); empty option values would fall back to a found pedal.
TEST(CliHostileArguments, NonUtf8PathsAndEmptyValuesAreUsageErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("volume/");
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(root, 4), kBytesPerSecond));
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    struct Case {
        const char* script;   // run by sh with $0 the program, $1 the root; in the work folder
        const char* message;
    };
    const Case cases[] = {
        {"exec \"$0\" --root \"$1\" backup \"$(printf 'bk\\377')\"", "argument 4 (bk\xef\xbf\xbd) is not UTF-8"},
        {"exec \"$0\" --root \"$1\" export 4 \"$(printf 'exp\\351.wav')\"", "argument 5 (exp\xef\xbf\xbd.wav) is not UTF-8"},
        {"exec \"$0\" --root \"$(printf '\\377')\" list", "argument 2"},
        {"exec \"$0\" --root '' list", "--root needs a value, not an empty text"},
        {"exec \"$0\" --keys '' --root \"$1\" list", "--keys needs a value, not an empty text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const CCliRun run =
            RunProgram("/bin/sh", {"-c", QStringLiteral("cd '%1' && ").arg(work) + c.script, TrellanctlPath(), root});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

}  // namespace
