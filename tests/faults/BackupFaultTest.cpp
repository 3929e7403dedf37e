// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl backup from and restore onto a FAT32 volume, killed (kill -9)
// in the middle: no backup folder with its final name is ever incomplete,
// and each bank is wholly the backup's or wholly what it was.
#include "faults/FatVolumeTest.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

using BackupFault = FatVolumeTest;

// The backup folders with their final names in `target`.
QStringList FinalBackups(const QString& target)
{
    return QDir(target).entryList({QStringLiteral("Trellan backup *")}, QDir::Dirs);
}

TEST_F(BackupFault, BackupKilledLeavesNoBackupAndThePedalAsItWas)
{
    // Banks 0, 5 and 10 hold three small files each: one block a file.
    for (const char* point : {"backup.copy#1:kill", "backup.copy#5:kill", "backup.copy#9:kill"}) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(NewVolume());
        QTemporaryDir target;
        ASSERT_TRUE(target.isValid());
        const CRun killed = RunOnVolume({"backup", target.path()}, QString::fromLatin1(point));
        EXPECT_TRUE(killed.Killed()) << "the run did not reach the fault point: " << killed.Text();
        EXPECT_EQ(FinalBackups(target.path()), QStringList());
        CheckBanks({EBank::Old});
        EXPECT_EQ(VolumeFiles(Root()), SeededFiles());

        const CRun again = RunOnVolume({"backup", target.path()});
        EXPECT_TRUE(again.Exited(0)) << again.Text();
        EXPECT_EQ(FinalBackups(target.path()).size(), 1);
        ASSERT_TRUE(UnmountAndCheck());
    }
}

TEST_F(BackupFault, RestoreKilledLeavesEachBankWhollyOldOrNew)
{
    struct KillCase {
        const char* point;            // bank 0 is restored first (hit #1), bank 5 second
        std::vector<EBank> allowed;   // bank 5: New is what the pedal held, Old the backup's loop
    };
    const KillCase cases[] = {
        {"restore.bank#2", {EBank::New}},
        {"commit.aside#2", {EBank::New}},
        {"commit.loop#2", {EBank::New, EBank::Old}},
        {"commit.name#2", {EBank::New, EBank::Old}},
        {"commit.cleanup#2", {EBank::Old}},
        {"restore.bank#3", {EBank::Old}},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_TRUE(NewVolume());
        QTemporaryDir target;
        ASSERT_TRUE(target.isValid());
        const CRun backup = RunOnVolume({"backup", target.path()});
        ASSERT_TRUE(backup.Exited(0)) << backup.Text();
        const QString folder = backup.out.section(u'\n', 0, 0);
        const CRun imported = RunOnVolume(ImportArgs());   // the pedal's bank 5 now holds the new loop
        ASSERT_TRUE(imported.Exited(0)) << imported.Text();

        const CRun killed = RunOnVolume({"restore", folder}, QString::fromLatin1(c.point) + ":kill");
        EXPECT_TRUE(killed.Killed()) << "the run did not reach the fault point: " << killed.Text();
        const EBank after = CheckBanks(c.allowed);
        ASSERT_TRUE(UnmountAndCheck());
        ASSERT_TRUE(Remount());
        EXPECT_EQ(CheckBanks(c.allowed), after) << "the bank changed when the volume came back";

        const CRun again = RunOnVolume({"restore", folder});
        EXPECT_TRUE(again.Exited(0)) << again.Text();
        CheckBanks({EBank::Old});
        EXPECT_EQ(VolumeFiles(Root()), SeededFiles()) << "pending or aside files were left";
        ASSERT_TRUE(UnmountAndCheck());
    }
}

TEST_F(BackupFault, RestoreOntoAFullVolumeChangesNothing)
{
    ASSERT_TRUE(NewVolume());
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    const CRun backup = RunOnVolume({"backup", target.path()});
    ASSERT_TRUE(backup.Exited(0)) << backup.Text();
    const CRun imported = RunOnVolume(ImportArgs());   // the pedal's bank 5 now holds the new loop
    ASSERT_TRUE(imported.Exited(0)) << imported.Text();
    // Less room than one loop: no bank's new files fit beside its old ones.
    ASSERT_TRUE(FillVolume(Root() + QStringLiteral("fill.bin"), 64 * 1024));

    const CRun full = RunOnVolume({"restore", backup.out.section(u'\n', 0, 0)});
    EXPECT_TRUE(full.Exited(1)) << full.Text();
    // The file that did not fit and the step (fusefat reports a full volume as EPERM).
    EXPECT_TRUE(full.err.contains(QStringLiteral("BANK0/Looper.wav: write: "))) << full.Text();
    CheckBanks({EBank::New});
    QStringList expected = SeededFiles() << QStringLiteral("fill.bin");
    expected.sort();
    EXPECT_EQ(VolumeFiles(Root()), expected) << "pending files were left";
    ASSERT_TRUE(UnmountAndCheck());
}

}  // namespace
