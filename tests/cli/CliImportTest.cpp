// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl import, run as the real bundled program with the bundle's ffmpeg.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/CliRunner.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>

namespace {

// Fixture for the import tests: each test gets its own temporary folder, holding an empty volume
// root and a 1.2 s MP3 named "Warm Up.mp3". The MP3's base name becomes the loop's name when no
// --name is given.
class CliImport : public testing::Test {
protected:
    // The root folder is created before any import, because a --root naming a missing folder is a
    // usage error (see UsageErrorsAndNoVolume in CliLibraryTest).
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.filePath("volume/");
        ASSERT_TRUE(QDir().mkpath(m_strRoot));
        // 1.2 s of audio prints as 00:00:01 in every row the tests expect from this file.
        ASSERT_TRUE(MakeMp3(m_dir.filePath("Warm Up.mp3"), 1.2));
    }
    // Puts the global --root before the command and passes BANK, FILE and options after "import",
    // so every case only lists the command's own arguments.
    CCliRun Import(const QStringList& args) const
    {
        return RunTrellanctl(QStringList{"--root", m_strRoot, "import"} + args);
    }

    // QTemporaryDir removes the folder and all it holds when the fixture is destroyed, so no test
    // sees another's volume.
    QTemporaryDir m_dir;
    QString m_strRoot;
};

// The cases run in order against the same bank 5, so each one replaces the loop the case before
// left there; that is why the replaced names run from 'Warm Up' to 'Intro' and back.
TEST_F(CliImport, ImportsWithNameGainAndHeaderVariant)
{
    struct Case {
        QStringList options;
        QString name;
        // In a canonical WAV header, bytes 34..35 hold the bits per sample as a little-endian
        // 16-bit number: "2000" is 32 and "1800" is 24. So no --kind and --kind 3 give 32-bit
        // loops, while --kind 1 gives 24-bit ones.
        QByteArray bits;   // bytes 34..35 of the header
        // Empty in the first case, since bank 5 starts out empty and nothing is replaced.
        QString said;      // between the row and "Done!": the loop replaced
    };
    const Case cases[] = {
        {{}, "Warm Up", QByteArray::fromHex("2000"), {}},
        {{"--gain", "-10", "--name", "Intro", "--kind", "1"}, "Intro", QByteArray::fromHex("1800"),
         "bank 5: 'Warm Up' replaced by 'Intro'\n"},
        {{"--kind", "3", "--gain", "10"}, "Warm Up", QByteArray::fromHex("2000"),
         "bank 5: 'Intro' replaced by 'Warm Up'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // Options follow FILE here, to check they are accepted after the positional arguments.
        const CCliRun run = Import(QStringList{"5", m_dir.filePath("Warm Up.mp3")} + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // With an empty %2, the output is just the row and "Done!".
        EXPECT_EQ(run.out, QStringLiteral("5\t%1\t00:00:01\n%2Done!\n").arg(c.name, c.said));
        EXPECT_EQ(ReadLoopName(m_strRoot, 5), c.name);
        EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 5)).mid(34, 2), c.bits);
        // Not a terminal: no progress bar on stderr.
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    // The list afterwards shows the name left by the last case.
    const CCliRun list = RunTrellanctl({"--root", m_strRoot, "list"});
    EXPECT_TRUE(list.out.contains("5\tWarm Up\t00:00:01\n")) << list.out.toStdString();
    // --quiet: the row alone, neither the replacement nor "Done!".
    const CCliRun quiet = RunTrellanctl(QStringList{"--quiet", "--root", m_strRoot, "import", "5", m_dir.filePath("Warm Up.mp3")});
    // --quiet goes before --root, as a global option; the bank still held 'Warm Up', yet no
    // replacement line is printed.
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.out, QStringLiteral("5\tWarm Up\t00:00:01\n"));
}

// Exit code 2 marks arguments refused before any work; 1 marks a failure while importing.
// "--start=2:00" parses as a valid time, so it fails only once the 1.2 s audio is seen to end
// before it, giving 1 rather than 2.
TEST_F(CliImport, UsageErrorsAndFailures)
{
    // A file with an .mp3 name that the transcoder cannot convert, as the expected "Convert
    // Error!" message shows.
    ASSERT_TRUE(MakeJunkFile(m_dir.filePath("junk.mp3")));
    const QString mp3 = m_dir.filePath("Warm Up.mp3");
    // A folder where bank 6's Wav.inf goes refuses the write.
    ASSERT_TRUE(QDir().mkpath(WavInfoPath(m_strRoot, 6)));
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;   // part of stderr
    };
    // Each case is one run on its own. The two messages for junk.mp3 and bank 6 are compared with
    // their line breaks, so the cause must follow the window's text on the same line.
    const Case cases[] = {
        {{"5"}, 2, "import needs BANK and FILE"},
        {{"11", mp3}, 2, "bank must be a number from 0 to 10"},
        {{"-1", mp3}, 2, "bank must be a number from 0 to 10"},
        {{"5", mp3, "--gain", "11"}, 2, "gain must be a whole number of dB from -10 to 10"},
        {{"5", mp3, "--gain", "1.5"}, 2, "gain must be a whole number"},
        {{"5", mp3, "--kind", "4"}, 2, "kind must be 1, 2 or 3"},
        {{"5", mp3, "--name"}, 2, "--name needs a value"},
        {{"5", mp3, "--loud"}, 2, "unknown option --loud"},
        {{"5", mp3, "--loudness=-3"}, 2, "loudness must be a target in LUFS from -40 to -5, not '-3'"},
        {{"5", mp3, "--loudness=x"}, 2, "loudness must be a target in LUFS"},
        {{"5", mp3, "--gain", "2", "--loudness"}, 2, "--gain and --loudness exclude each other"},
        {{"5", mp3, mp3, "--name", "Two"}, 2, "--name names one FILE only"},
        {{"5", mp3, "--trim=5"}, 2, "--trim takes a level in dBFS from -120 to -1, not '5'"},
        {{"5", mp3, "--trim=nan"}, 2, "--trim takes a level in dBFS"},
        {{"5", mp3, "--smooth-seam=0"}, 2, "--smooth-seam takes milliseconds from 1 to 1000, not '0'"},
        {{"5", mp3, "--start"}, 2, "--start takes a time like 1.5, 0:01.5 or 250ms, not ''"},
        {{"5", mp3, "--end=soon"}, 2, "--end takes a time like 1.5, 0:01.5 or 250ms, not 'soon'"},
        {{"5", mp3, "--start=1", "--end=0.5"}, 2, "--end must come after --start"},
        {{"5", mp3, "--start=2:00"}, 1,
         "trellanctl: The loop's start and end do not fit this audio file: the start (2:00.000) is at or after "
         "the end of the audio"},
        {{"5", m_dir.filePath("nowhere.mp3")}, 1, "does not exist"},
        // the cause after the window's text, the transcoder's last error line under it
        {{"5", m_dir.filePath("junk.mp3")}, 1,
         "trellanctl: Convert Error! Please try again! (transcoder: exit status 1)\ntrellanctl: "},
        {{"6", mp3}, 1,
         "trellanctl: Load Error! Please try again. (rename Wav.inf: a folder of that name is in the way)\n"},
    };
    // No SCOPED_TRACE here, so the arguments are streamed into the exit-code failure message
    // instead.
    for (const Case& c : cases) {
        const CCliRun run = Import(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // None of the cases may leave a loop file behind, whether the run stopped at the arguments or
    // failed midway.
    for (const int bank : {5, 6})
        EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, bank)));
}

// The loop's part of the audio: silence trimmed, marks, the seam smoothed,
// and what was cut said under the new row.
TEST_F(CliImport, TrimsMarksAndSmoothsTheSeam)
{
    // 22075 samples of a 440 Hz sine, with 0.3 s of silence before and 0.2 s after. At 44100 Hz
    // that is 13230 + 22075 + 8820 = 44125 samples, the length the last case keeps untouched.
    ASSERT_TRUE(MakeSoxLoop(m_dir.filePath("padded.wav"), {"synth", "22075s", "sine", "440", "pad", "0.3", "0.2"}));
    const QString padded = m_dir.filePath("padded.wav");
    // From the second import on, the loop before is replaced and said so.
    const char* const replaced = "bank 5: 'padded' replaced by 'padded'\n";
    // samples is the number of sample frames the imported loop must hold.
    const struct {
        QStringList options;
        // For "--start=0.3 --end=800ms" it is (0.8 - 0.3) × 44100 = 22050. The cut reported at the
        // end is 44125 - 35280 = 8845 frames, which prints as 0.20 s.
        qint64 samples;
        const char* said;   // the replacement, then what was cut
    } cases[] = {
        {{"--trim"}, 22075, "bank 5: cut 0.30 s at the start, 0.20 s at the end\n"},
        {{"--trim=-30", "--smooth-seam"}, 22075, "bank 5: cut 0.30 s at the start, 0.20 s at the end\n"},
        {{"--start=0.3", "--end=800ms", "--smooth-seam=5"}, 22050, "bank 5: cut 0.30 s at the start, 0.20 s at the end\n"},
        {{"--smooth-seam=20"}, 44125, ""},
    };
    // All cases write bank 5 in order, so every case after the first replaces the loop the one
    // before left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const CCliRun run = Import(QStringList{"5", padded} + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Only the first case runs on an empty bank and so prints no replacement line.
        const QString said = (&c == &cases[0] ? QString() : QString::fromUtf8(replaced)) + QString::fromUtf8(c.said);
        // 44100 frames or more make one second, so only the untrimmed 44125-frame case prints
        // 00:00:01.
        EXPECT_EQ(run.out, QStringLiteral("5\tpadded\t00:00:%1\n%2Done!\n").arg(c.samples >= 44100 ? "01" : "00", said));
        // A 44-byte header plus 4 bytes per frame: 22075 frames give 44 + 88300 = 88344 bytes.
        EXPECT_EQ(QFileInfo(LoopWavPath(m_strRoot, 5)).size(), 44 + 4 * c.samples);
    }
}

// Files after the first go to the next banks in turn. A failed file still uses up its bank, and a
// file with no bank left after bank 10 is refused with exit code 1.
TEST_F(CliImport, SeveralFilesGoIntoConsecutiveBanksNeverPastTheLast)
{
    ASSERT_TRUE(MakeMp3(m_dir.filePath("Two.mp3"), 1.2));
    ASSERT_TRUE(MakeMp3(m_dir.filePath("Three.mp3"), 1.2));
    ASSERT_TRUE(MakeJunkFile(m_dir.filePath("Broken.mp3")));
    // Bank 7 holds a loop that the failing file must not cost.
    ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 7)));
    // Bank 7 holds bytes that are not a WAV at all; only their survival is checked, at the end.
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 7), QByteArray("old loop")));
    ASSERT_TRUE(WriteLoopName(m_strRoot, 7, "Old").Succeeded());
    const QString one = m_dir.filePath("Warm Up.mp3");
    const QString two = m_dir.filePath("Two.mp3");
    const QString three = m_dir.filePath("Three.mp3");
    const QString broken = m_dir.filePath("Broken.mp3");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        QString out;
        QStringList errParts;   // each part of stderr, in order
        std::vector<std::pair<int, QString>> banks;   // name files afterwards
    };
    // The three cases use the disjoint banks 9–10, 6–8 and 0–1, so their order does not change the
    // outcome. In the second case, Broken.mp3 fails on bank 7 and Three.mp3 still goes to bank 8.
    const Case cases[] = {
        {"three onto bank 9", {"9", one, two, three}, 1, "9\tWarm Up\t00:00:01\n10\tTwo\t00:00:01\n",
         {"no bank left for " + three + " (bank 10 is the last)", "2 of 3 files imported"},
         {{9, "Warm Up"}, {10, "Two"}}},
        {"a failing file in the middle", {"6", one, broken, three}, 1,
         "6\tWarm Up\t00:00:01\n8\tThree\t00:00:01\n",
         {"bank 7, " + broken + ": Convert Error! Please try again!", "2 of 3 files imported"},
         {{6, "Warm Up"}, {7, "Old"}, {8, "Three"}}},
        {"all of them fit", {"0", one, two}, 0, "0\tWarm Up\t00:00:01\n1\tTwo\t00:00:01\nDone!\n", {},
         {{0, "Warm Up"}, {1, "Two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CCliRun run = Import(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        // at is where the next part must start being searched for, which keeps the parts in order
        // on stderr.
        qsizetype at = 0;
        for (const QString& part : c.errParts) {
            const qsizetype found = run.err.indexOf(part, at);
            EXPECT_GE(found, at) << part.toStdString() << " in " << run.err.toStdString();
            // std::max keeps a missing part (indexOf gives -1) from sending the search back to the
            // start for the parts after it.
            at = std::max(at, found);
        }
        // With no expected parts, stderr must be empty: a full success prints nothing there.
        if (c.errParts.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        }
        for (const auto& [bank, name] : c.banks)
            EXPECT_EQ(ReadLoopName(m_strRoot, bank), name) << bank;
    }
    // Checked after all cases: the second case's failure on bank 7 left the old loop's bytes as
    // they were.
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 7)), QByteArray("old loop"));
}

TEST_F(CliImport, LoudnessMatchesTheDefaultOrTheGivenTarget)
{
    // Two seconds of seeded pink noise at amplitude 0.17, and two seconds of 48 kHz mono silence.
    ASSERT_TRUE(MakeGraphWav(m_dir.filePath("quiet.wav"), "anoisesrc=c=pink:a=0.17:seed=1", 2));
    ASSERT_TRUE(MakeGraphWav(m_dir.filePath("silence.wav"), "anullsrc=r=48000:cl=mono", 2));
    struct Case {
        QString option;
        double target;
        QString replaced;   // the line saying the loop before was replaced
    };
    // The target set last is kept for the window; --loudness alone leaves it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the settings file into the test's folder, so the stored loudness target is read and
    // written there, at the path below.
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    const QString settings = m_dir.filePath("config/trellan/trellan.conf");
    // First, an explicit -23.5 is applied and stored. Then a bare --loudness applies -16 and must
    // leave the stored -23.5 as it was, so the check after each run reads the same value.
    for (const Case& c :
         {Case{"--loudness=-23.5", -23.5, {}}, Case{"--loudness", -16, "bank 2: 'quiet' replaced by 'quiet'\n"}}) {
        SCOPED_TRACE(c.option.toStdString());
        const CCliRun run =
            RunTrellanctl({"--root", m_strRoot, "import", "2", m_dir.filePath("quiet.wav"), c.option}, env);
        // Read before the exit code is asserted, so the stored target is checked even if the run
        // failed.
        EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value("import/loudnessTarget").toString(),
                  QStringLiteral("-23.5"));
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, "2\tquiet\t00:00:02\n" + c.replaced + "Done!\n");
        const std::optional<MeasuredLoudness> measured = MeasureEbur128(LoopWavPath(m_strRoot, 2));
        ASSERT_TRUE(measured.has_value());
        // The loop must land within 1 LU of the target, with its true peak at or below -1 dBTP.
        EXPECT_NEAR(measured->integrated, c.target, 1.0);
        EXPECT_LE(measured->truePeak, -1.0);
    }
    // A silent file is imported as it is, with a note.
    const CCliRun run = Import({"3", m_dir.filePath("silence.wav"), "--loudness"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("3\tsilence\t00:00:02\nbank 3: The file is silent")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("Done!\n")) << run.out.toStdString();
}

}  // namespace
