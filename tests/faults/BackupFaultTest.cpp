// trellanctl backup from a FAT32 volume, killed (kill -9) in the middle: no
// backup folder with its final name is ever incomplete.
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

}  // namespace
