// trellanctl without --root works on the discovered pedal volume.
#include "library/BankPaths.h"
#include "support/CliRunner.h"
#include "support/QtPrinters.h"
#include "support/Testbed.h"
#include "support/WavFixtures.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kBytesPerSecond = 44100 * 4;

TEST(CliVolume, ListsTheMountedPedalVolume)
{
    CTestbed bed;
    bed.Mount(bed.AddInternalDisk(QStringLiteral("sda"), 0), QStringLiteral("data"));
    const QString root = bed.Mount(bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"),
                                                  QStringLiteral("Looper")), QStringLiteral("PEDAL")) + u'/';
    ASSERT_TRUE(QDir().mkpath(BankFolderPath(root, 3)));
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(root, 3), 3725 * kBytesPerSecond));

    const CCliRun run = RunTrellanctl({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.section(u'\n', 3, 3), QStringLiteral("3\tLOOPER\t01:02:05"));
}

TEST(CliVolume, NoRemovableVolumeIsNoPedal)
{
    CTestbed bed;
    bed.Mount(bed.AddInternalDisk(QStringLiteral("sda"), 0), QStringLiteral("data"));
    bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));   // not mounted
    const CCliRun run = RunTrellanctl({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no pedal volume found"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

}  // namespace
