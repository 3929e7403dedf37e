// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl's library commands, run as the real bundled program.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/CliRunner.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 44100 Hz × 4 bytes per frame, so n × kBytesPerSecond is n seconds of loop data.
constexpr std::uint32_t kBytesPerSecond = 176400;

// The fixture volume: bank 0 is a 5 s unnamed loop, bank 3 a 3725 s loop named "Intro été", bank 7
// a 16-bit WAV that is no loop in the pedal's format, bank 10 a 1 s loop and bank 2 an empty
// folder. The other banks do not exist.
class CliLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The root keeps its trailing '/'; ListPrintsElevenRows also runs it without one.
        m_strRoot = m_dir.path() + "/volume/";
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 0), 5 * kBytesPerSecond));
        // 3725 s is 1 h 2 min 5 s: 01:02:05 in the list, 1:02:05.000 in wav-info.
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 3), 3725 * kBytesPerSecond));
        // The UTF-8 bytes of "Intro été", to check that non-ASCII names round-trip.
        ASSERT_TRUE(WriteLoopName(m_strRoot, 3, QString::fromUtf8("Intro \xC3\xA9t\xC3\xA9")).Succeeded());
        WavLayout sixteenBit;
        sixteenBit.bits = 16;
        ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 7), BuildWav(sixteenBit)));
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 10), kBytesPerSecond));
        // An empty bank folder, which the commands treat as a bank holding no loop.
        ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 2)));
    }
    QStringList WithRoot(const QStringList& args) const
    {
        return QStringList{"--root", m_strRoot} + args;
    }
    // The environment with the user's cache folder in the test's own.
    QProcessEnvironment CacheEnv() const
    {
        // Starts from the inherited environment so the program still finds everything else it
        // needs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        return env;
    }
    // Each analysed file leaves one file here; WavInfoReadsPeaksLoudnessSeamAndSilence counts
    // them.
    QStringList CacheEntries() const
    {
        return QDir(m_dir.filePath("cache/trellan/waveforms")).entryList(QDir::Files);
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
};

// Always eleven rows, banks 0 to 10. An unnamed loop shows as LOOPER, while bank 7's 16-bit file,
// the empty bank 2 and the missing banks show empty name and length fields.
TEST_F(CliLibrary, ListPrintsElevenRows)
{
    const QString expected = QString::fromUtf8(
        "0\tLOOPER\t00:00:05\n1\t\t\n2\t\t\n3\tIntro \xC3\xA9t\xC3\xA9\t01:02:05\n4\t\t\n5\t\t\n"
        "6\t\t\n7\t\t\n8\t\t\n9\t\t\n10\tLOOPER\t00:00:01\n");
    // The root with or without its trailing '/'.
    for (const QString& root : {m_strRoot, m_strRoot.chopped(1)}) {
        // Both spellings of the root must give the same rows.
        const CCliRun run = RunTrellanctl({"--root", root, "list"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, expected);
    }
}

// wav-info first prints the reader's result code and header fields. Only a file read as a loop
// (result 4, exit 0) gets the analysis lines after them.
TEST_F(CliLibrary, WavInfoPrintsTheFieldsReached)
{
    // A loop: the reader's fields, then what a musician reads (an hour of
    // digital silence here).
    CCliRun run = RunTrellanctl({"wav-info", LoopWavPath(m_strRoot, 3)}, CacheEnv());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The data size is 3725 × 176400 = 657090000 bytes. The sparse file reads as all zeros, hence
    // -inf everywhere and "all of it" silent.
    EXPECT_EQ(run.out, QString("result: 4\nchannels: 1\nrate: 44100\nbits: 32\ndata: %1\n"
                               "duration: 1:02:05.000\npeak: -inf dBFS\ntrue peak: -inf dBTP\nloudness: -inf LUFS\n"
                               "seam: no click (step -inf dBFS, -inf dB over the slope around it)\n"
                               "silence: all of it (below -60.0 dBFS)\n")
                           .arg(3725 * kBytesPerSecond));

    // The 16-bit file stops after the header fields, with exit code 1 and a reason on stderr.
    run = RunTrellanctl({"wav-info", LoopWavPath(m_strRoot, 7)}, CacheEnv());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "result: 1\nchannels: 1\nrate: 44100\nbits: 16\ndata: 0\n");
    EXPECT_FALSE(run.err.isEmpty());

    // A missing file still prints every header field, as zeros.
    run = RunTrellanctl({"wav-info", m_strRoot + "missing.wav"}, CacheEnv());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "result: 5\nchannels: 0\nrate: 0\nbits: 0\ndata: 0\n");
}

TEST_F(CliLibrary, WavInfoReadsPeaksLoudnessSeamAndSilence)
{
    // A 441 Hz tone at half of full scale, 250 ms of silence before it and 100 ms after.
    const QString loop = m_dir.filePath("tone.wav");
    // 0.25 + 1 + 0.1 = 1.35 s, which is 59535 frames × 4 = 238140 data bytes. Half of full scale
    // is 20·log10(0.5) ≈ -6.0 dBFS.
    ASSERT_TRUE(MakeSoxLoop(loop, {"synth", "1", "sine", "441", "vol", "0.5", "pad", "0.25", "0.1"}));
    // DotMatchesEverythingOption lets ".*" cross the channels, rate and bits lines. Group 1
    // captures the printed loudness.
    const QRegularExpression report(
        "^result: 4\n.*data: 238140\nduration: 0:01\\.350\npeak: -6\\.0 dBFS\ntrue peak: -6\\.0 dBTP\n"
        "loudness: (-[0-9.]+) LUFS\nseam: no click \\(step -inf dBFS, -inf dB over the slope around it\\)\n"
        "silence: 0\\.250 s at the start, 0\\.100 s at the end\n$",
        QRegularExpression::DotMatchesEverythingOption);
    const CCliRun first = RunTrellanctl({"wav-info", loop}, CacheEnv());
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QRegularExpressionMatch match = report.match(first.out);
    ASSERT_TRUE(match.hasMatch()) << first.out.toStdString();
    // What ffmpeg's EBU R128 meter reads of the file itself, to its printed tenth.
    const std::optional<MeasuredLoudness> meter = MeasureEbur128(loop);
    ASSERT_TRUE(meter);
    // 0.051 allows for the program printing only a tenth of a LU.
    EXPECT_NEAR(match.captured(1).toDouble(), meter->integrated, 0.051);
    EXPECT_LT(meter->integrated, -9.0);
    // The first run must have written exactly one cache file.
    EXPECT_EQ(CacheEntries().size(), 1);
    // The second look comes from the cache, loudness included.
    const CCliRun second = RunTrellanctl({"wav-info", loop}, CacheEnv());
    // A second run must print the same report, loudness included, with nothing on stderr.
    EXPECT_EQ(second.out, first.out);
    EXPECT_TRUE(second.err.isEmpty()) << second.err.toStdString();
}

TEST_F(CliLibrary, WaveformWritesThePictureAndReplacesOnlyWithForce)
{
    // A 2 s tone at half scale in bank 4, so the picture has a band to sample.
    ASSERT_TRUE(MakeSoxLoop(LoopWavPath(m_strRoot, 4), {"synth", "2", "sine", "441", "vol", "0.5"}));
    const QString png = m_dir.filePath("bank4.png");
    CCliRun run = RunTrellanctl(WithRoot({"waveform", "4", "--png", png}), CacheEnv());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QImage picture(png);
    // 800 × 160 is the size used when neither --width nor --height is given.
    EXPECT_EQ(picture.size(), QSize(800, 160));
    EXPECT_EQ(QColor(picture.pixel(400, 60)), QColor(84, 96, 150));   // the tone, in the window's blue
    EXPECT_EQ(QColor(picture.pixel(400, 10)), QColor(38, 25, 48));    // above it, the list's background
    // The PNG must be readable by other users.
    EXPECT_EQ(QFileInfo(png).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);

    // The target now exists, so without --force the run is refused and the old 800 × 160 picture
    // stays.
    run = RunTrellanctl(WithRoot({"waveform", "4", "--png", png, "--width", "300", "--height", "40"}), CacheEnv());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("exists; give --force to replace it")) << run.err.toStdString();
    EXPECT_EQ(QImage(png).size(), QSize(800, 160));

    run = RunTrellanctl(WithRoot({"waveform", "4", "--png", png, "--width", "300", "--height", "40", "--force"}),
                        CacheEnv());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QImage(png).size(), QSize(300, 40));
    // No hidden ".waveform-*" file may be left beside the replaced picture.
    EXPECT_EQ(QDir(m_dir.path()).entryList({".waveform-*"}, QDir::Files | QDir::Hidden), QStringList());

    // fresh must not appear after any case, whether the run was refused or failed.
    const QString fresh = m_dir.filePath("fresh.png");
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"waveform", "4"}, 2, "waveform needs --png FILE"},
        {{"waveform", "4", "--png"}, 2, "--png needs a value"},
        {{"waveform", "4", "--png", fresh, "--width", "0"}, 2, "--width takes a number of pixels from 1 to 16384"},
        {{"waveform", "4", "--png", fresh, "--height", "x"}, 2, "--height takes a number of pixels"},
        {{"waveform", "4", "--png", fresh, "--scale"}, 2, "unknown option --scale"},
        {{"waveform", "11", "--png", fresh}, 2, "bank must be a number from 0 to 10"},
        {{"waveform", "2", "--png", fresh}, 1, "bank 2 holds no loop"},
        {{"waveform", "4", "--png", m_dir.filePath("no/such/folder.png")}, 1, "does not exist"},
        {{"waveform", "4", "--png", m_dir.path()}, 1, "is a folder"},
        {{"waveform", "7", "--png", fresh}, 1, "not a loop in the pedal's format"},
        {{"waveform", "8", "--png", fresh}, 1, "bank 8 is a link; it is not read"},
        {{"waveform", "9", "--png", fresh}, 1, "bank 9 is a link; it is not read"},
    };
    // The links are made only now, after the cases were listed: bank 8's loop links to bank 4's
    // loop, and bank 9's folder links to bank 4's folder. Both are refused, although the link
    // target is a valid loop.
    ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 8)));
    ASSERT_TRUE(QFile::link(LoopWavPath(m_strRoot, 4), LoopWavPath(m_strRoot, 8)));
    ASSERT_TRUE(QFile::link(BankFolderPath(m_strRoot, 4), BankFolderPath(m_strRoot, 9)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        run = RunTrellanctl(WithRoot(c.args), CacheEnv());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(fresh));
    }
}

TEST_F(CliLibrary, RenameStoresAtMostThirtyUnits)
{
    // 40 ASCII characters, one byte each in UTF-8.
    const QString typed = QString("0123456789").repeated(4);
    CCliRun run = RunTrellanctl(WithRoot({"rename", "3", typed}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Only the first 30 are stored, followed by two NUL bytes, filling the 32-byte name file.
    EXPECT_EQ(ReadBytes(LoopNamePath(m_strRoot, 3)), typed.left(30).toUtf8() + QByteArray(2, '\0'));

    // A folder where bank 0's name file goes: the name cannot be stored.
    ASSERT_TRUE(QDir().mkpath(LoopNamePath(m_strRoot, 0)));
    // The loop is still there, so the run gets as far as writing the name and fails with exit code
    // 1, not 2.
    run = RunTrellanctl(WithRoot({"rename", "0", "Solo"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("could not store the name")) << run.err.toStdString();
}

TEST_F(CliLibrary, RenameRefusesABankWithoutALoop)
{
    // Bank 2 is an empty folder, bank 5 has none.
    for (const int bank : {2, 5}) {
        // Neither case may create a name file, or create bank 5's folder.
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
    // A nested folder with a file, so the delete must empty subfolders too.
    ASSERT_TRUE(WriteBytes(BankFolderPath(m_strRoot, 3) + "/extra/file", "x"));
    const CCliRun run = RunTrellanctl(WithRoot({"delete", "3"}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The bank folder itself stays, empty, including hidden entries.
    EXPECT_TRUE(QFileInfo(BankFolderPath(m_strRoot, 3)).isDir());
    EXPECT_TRUE(QDir(BankFolderPath(m_strRoot, 3)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Section 3 is the fourth line, bank 3's row, which is now empty.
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
    // The exported file from the first case is compared with bank 3's loop once all cases have
    // run.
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
        // The target exists only after a successful copy; no failed case leaves a partial file.
        EXPECT_EQ(QFileInfo::exists(c.target), c.exitCode == 0);
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out, "Done! The loop was copied to " + c.target + "\n");
        }
    }
    EXPECT_EQ(ReadBytes(out + "take1.wav"), ReadBytes(LoopWavPath(m_strRoot, 3)));
}

// An existing file is replaced only with --force; the refusal names it.
TEST_F(CliLibrary, ExportReplacesAFileOnlyWithForce)
{
    // link points to a file that does not exist; QFileInfo::exists reports false for it, yet
    // export must still treat the link as a file already there.
    const QString target = m_dir.filePath("song.wav");
    const QString link = m_dir.filePath("link.wav");
    ASSERT_TRUE(WriteBytes(target, "the user's original"));
    ASSERT_TRUE(QFile::link(m_dir.filePath("nowhere.wav"), link));
    for (const QString& existing : {target, link}) {
        SCOPED_TRACE(existing.toStdString());
        const CCliRun refused = RunTrellanctl(WithRoot({"export", "3", existing}));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, "trellanctl: " + existing + " exists; give --force to replace it\n");
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    }
    EXPECT_EQ(ReadBytes(target), QByteArray("the user's original"));
    // The refusal wrote nothing through the dangling link.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("nowhere.wav")));
    // A wrong bank is still a usage error first.
    EXPECT_EQ(RunTrellanctl(WithRoot({"export", "03x", target})).exitCode, 2);

    // --force, given after the target, replaces the file with an exact copy of bank 3's loop.
    const CCliRun forced = RunTrellanctl(WithRoot({"export", "3", target, "--force"}));
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_EQ(ReadBytes(target), ReadBytes(LoopWavPath(m_strRoot, 3)));
}

// Each change is said in one line, the names escaped; --quiet says none of
// them but still every failure.
TEST_F(CliLibrary, RenameAndDeleteSayWhatChangedUnlessQuiet)
{
    // The cases run in order on the same volume: bank 3 is renamed twice and then deleted, and
    // bank 0 is renamed, renamed quietly and deleted. Each line names the state the case before
    // left.
    struct Case {
        QStringList args;
        QString out;
    };
    const Case cases[] = {
        {{"rename", "3", "Solo"}, QString::fromUtf8("bank 3: 'Intro \xC3\xA9t\xC3\xA9' renamed to 'Solo'\n")},
        {{"rename", "3", "two\nlines"}, "bank 3: 'Solo' renamed to 'two\\nlines'\n"},
        {{"rename", "0", "Lead"}, "bank 0: 'LOOPER' renamed to 'Lead'\n"},
        {{"delete", "3"}, "bank 3: 'two\\nlines' deleted\n"},
        {{"delete", "2"}, "bank 2: emptied; it held no loop\n"},
        {{"--quiet", "rename", "0", "Quiet"}, ""},
        {{"delete", "0", "--quiet"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CCliRun run = RunTrellanctl(WithRoot(c.args));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
    }
    // The quiet delete removed bank 0's loop, so the rename below has nothing to rename.
    EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, 0)));
    // A failure is said with --quiet too.
    const CCliRun failed = RunTrellanctl(WithRoot({"--quiet", "rename", "0", "Solo"}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains("bank 0 holds no loop")) << failed.err.toStdString();
}

// 2 is a usage error, including a --root that is missing or names a file. Without --root, the exit
// code is 3. Every case prints only to stderr.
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
