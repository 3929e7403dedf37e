// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl import on a FAT32 volume, killed (kill -9) at each step of the
// conversion, the copy and the commit, with a transcoder that fails, on a
// full volume and on a volume detached in the middle.
#include "faults/FatVolumeTest.h"

#include "library/BankPaths.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <vector>

namespace {

using ImportFault = FatVolumeTest;

struct KillCase {
    const char* point;
    std::vector<EBank> allowed;   // what bank 5 may hold afterwards
};

// Each case: `program` with --root of the volume and `args` killed at the point; started again (list,
// then the volume mounted again as when the pedal comes back) every bank is
// the same whole loop each time; the import done again with trellanctl then
// completes and leaves no pending, aside or working file of the killed run.
void ExpectKillsLeaveWholeBanks(ImportFault& test, const QString& program, const QStringList& args,
                                const std::vector<KillCase>& cases)
{
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_TRUE(test.NewVolume());
        const CRun killed = RunProgram(ImportFault::Program(), program, QStringList{"--root", test.Root()} + args,
                                       QString::fromLatin1(c.point) + ":kill");
        EXPECT_TRUE(killed.Killed()) << "the run did not reach the fault point: " << killed.Text();

        const EBank after = test.CheckBanks(c.allowed);
        ASSERT_TRUE(test.UnmountAndCheck());
        ASSERT_TRUE(test.Remount());
        EXPECT_EQ(test.CheckBanks(c.allowed), after) << "the bank changed when the volume came back";

        const CRun again = test.RunOnVolume(ImportFault::ImportArgs());
        EXPECT_TRUE(again.Exited(0)) << again.Text();
        test.CheckBanks({EBank::New});
        EXPECT_EQ(VolumeFiles(test.Root()), ImportFault::SeededFiles()) << "pending or aside files were left";
        EXPECT_EQ(ImportFault::Program().WorkFiles(), QStringList()) << "working files of ended runs were left";
        ASSERT_TRUE(test.UnmountAndCheck());
    }
}

TEST_F(ImportFault, TrellanctlKilledAtAnyStepLeavesEachBankWhollyOldOrNew)
{
    ExpectKillsLeaveWholeBanks(*this, QStringLiteral("trellanctl"), ImportArgs(),
                               {
                                   {"import.convert", {EBank::Old}},
                                   {"import.copy", {EBank::Old}},
                                   {"commit.aside", {EBank::Old}},
                                   {"commit.loop", {EBank::Old, EBank::New}},
                                   {"commit.record", {EBank::Old, EBank::New}},
                                   {"commit.name", {EBank::Old, EBank::New}},
                                   {"commit.cleanup", {EBank::New}},
                               });
}

// The same steps run on the window's worker thread: the kill takes the
// whole window with it.
TEST_F(ImportFault, WindowKilledDuringAnImportLeavesEachBankWhollyOldOrNew)
{
    ExpectKillsLeaveWholeBanks(*this, QStringLiteral("fault_window_import"),
                               {QString::number(kBank), NewWav()},
                               {
                                   {"import.convert", {EBank::Old}},
                                   {"import.copy", {EBank::Old}},
                                   {"commit.record", {EBank::Old, EBank::New}},
                                   {"commit.cleanup", {EBank::New}},
                               });
}

// Without a fault the window's import completes on the volume.
TEST_F(ImportFault, WindowImportCompletesOnTheVolume)
{
    ASSERT_TRUE(NewVolume());
    const CRun run = RunProgram(Program(), QStringLiteral("fault_window_import"), {"--root", Root(), QString::number(kBank), NewWav()});
    EXPECT_TRUE(run.Exited(0)) << run.Text();
    EXPECT_TRUE(run.out.contains("box: Done!")) << run.Text();
    CheckBanks({EBank::New});
    EXPECT_EQ(VolumeFiles(Root()), SeededFiles());
}

// A transcoder that ends abnormally after writing output: the output is not
// trusted, whatever it holds.
TEST_F(ImportFault, TranscoderEndedBySignalOrFailureKeepsTheOldLoop)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    // The real ffmpeg, at the pace of playback (-re) so that it is still
    // writing when the signal comes, once its output holds samples; the
    // output path is the last argument.
    const QString realTime = QStringLiteral(
        "for last; do :; done\n"
        "(i=0; while [ \"$(stat -c %s \"$last\" 2>/dev/null || echo 0)\" -lt 20000 ] && [ $i -lt 600 ]; do\n"
        "   i=$((i + 1)); sleep 0.05; done\n"
        " kill -%1 $$) &\n"
        "exec '%2' -re -nostdin -y -f lavfi -i sine=frequency=500:duration=600 -ac 1 -ar 44100 "
        "-acodec pcm_s32le \"$last\"");
    const QString completeThenFail = QStringLiteral(
        "for last; do :; done\n"
        "'%1' -v error -nostdin -y -f lavfi -i sine=frequency=500:duration=1 -ac 1 -ar 44100 -acodec pcm_s32le "
        "\"$last\" || exit 99\n"
        "echo 'Conversion failed!' >&2\n"
        "exit 1").arg(ffmpeg);
    struct Case {
        const char* what;
        QString script;
    };
    const Case cases[] = {
        // The file ends where the kill cut it.
        {"ffmpeg killed by SIGKILL while writing", realTime.arg(QStringLiteral("KILL"), ffmpeg)},
        // ffmpeg closes the file properly and exits with status 255.
        {"ffmpeg stopped by SIGTERM", realTime.arg(QStringLiteral("TERM"), ffmpeg)},
        {"a complete output and exit status 1", completeThenFail},
    };
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProgramFolder program(programs.filePath(QString::number(n++)));
        ASSERT_TRUE(program.Make(c.script));
        ASSERT_TRUE(NewVolume());
        const CRun run = RunOnVolume(program, ImportArgs());
        EXPECT_TRUE(run.Exited(1)) << run.Text();
        EXPECT_TRUE(run.err.contains("Convert Error!")) << run.Text();
        CheckBanks({EBank::Old});
        EXPECT_EQ(VolumeFiles(Root()), SeededFiles());
        EXPECT_EQ(program.WorkFiles(), QStringList());
        ASSERT_TRUE(UnmountAndCheck());
    }
}

TEST_F(ImportFault, FullVolumeKeepsTheOldLoopAndNoPendingFile)
{
    ASSERT_TRUE(NewVolume());
    // Less room than the new loop (2 s, 352800 bytes of samples) needs.
    ASSERT_TRUE(FillVolume(Root() + QStringLiteral("filler.bin"), 64 * 1024));
    const CRun run = RunOnVolume(ImportArgs());
    EXPECT_TRUE(run.Exited(1)) << run.Text();
    EXPECT_TRUE(run.err.contains("Load Error!")) << run.Text();
    CheckBanks({EBank::Old});
    QStringList expected = SeededFiles() << QStringLiteral("filler.bin");
    expected.sort();
    EXPECT_EQ(VolumeFiles(Root()), expected);
}

// The volume goes away while the import is stopped at a step (a lazy
// unmount: files already open stay usable, paths do not resolve any more).
TEST_F(ImportFault, VolumeDetachedInTheMiddleFailsAndShowsNothingNew)
{
    for (const char* point : {"import.copy", "commit.aside"}) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(NewVolume());
        CStoppedRun run(Program(), QStringLiteral("trellanctl"), QStringList{"--root", Root()} + ImportArgs(), QString::fromLatin1(point));
        ASSERT_TRUE(run.WaitStopped()) << "the run did not stop at the fault point: " << run.Text();
        ASSERT_TRUE(Image().DetachLazily()) << Image().Error().toStdString();
        const CRun ended = run.Continue();
        EXPECT_TRUE(ended.Exited(1)) << ended.Text();
        EXPECT_TRUE(ended.err.contains("Load Error!")) << ended.Text();
        // Nothing was written to the machine's own disk in the volume's place.
        EXPECT_EQ(QDir(Image().MountPoint())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
        ASSERT_TRUE(Image().WaitForEnd()) << Image().Error().toStdString();
        ASSERT_TRUE(ExpectImageClean());

        ASSERT_TRUE(Remount());
        CheckBanks({EBank::Old});
        const CRun again = RunOnVolume(ImportArgs());
        EXPECT_TRUE(again.Exited(0)) << again.Text();
        CheckBanks({EBank::New});
        EXPECT_EQ(VolumeFiles(Root()), SeededFiles()) << "pending or aside files were left";
        ASSERT_TRUE(UnmountAndCheck());
    }
}

}  // namespace
