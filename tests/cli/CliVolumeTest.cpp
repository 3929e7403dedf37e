// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl without --root works on the discovered pedal volume.
#include "library/BankPaths.h"
#include "support/CliRunner.h"
#include "support/QtPrinters.h"
#include "support/Testbed.h"
#include "support/WavFixtures.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Bytes of loop data per second of listed length: a loop of n seconds is written as n *
// kBytesPerSecond bytes, and `list` prints that length back as hh:mm:ss.
constexpr std::uint32_t kBytesPerSecond = 44100 * 4;

// Two disks are present, an internal one mounted as "data" and a USB disk mounted as "PEDAL"; only
// the USB disk's volume is expected to be listed.
TEST(CliVolume, ListsTheMountedPedalVolume)
{
    CTestbed bed;
    bed.Mount(bed.AddInternalDisk(QStringLiteral("sda"), 0), QStringLiteral("data"));
    const QString root = bed.Mount(bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"),
                                                  QStringLiteral("Looper")), QStringLiteral("PEDAL")) + u'/';
    // The bank folder is made before the loop is written so that the loop file has a folder to go
    // in.
    ASSERT_TRUE(QDir().mkpath(BankFolderPath(root, 3)));
    // 3725 seconds is 1 h 2 min 5 s, which is the "01:02:05" expected below.
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(root, 3), 3725 * kBytesPerSecond));

    const CCliRun run = RunTrellanctl({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // section(u'\n', 3, 3) takes the line at zero-based index 3, the line the test expects for
    // bank 3, and the cells are separated by tabs.
    EXPECT_EQ(run.out.section(u'\n', 3, 3), QStringLiteral("3\tLOOPER\t01:02:05"));
}

// The pedal's own volume (on the USB device of its HID interface) wins over a
// stick that the walk would take last; while the pedal's disk is not mounted,
// the stick is not taken for it.
TEST(CliVolume, TakesThePedalsOwnVolumeOverAStick)
{
    // The pedal's disk is added but not mounted yet, while the stick is mounted.
    CTestbed bed;
    const auto pedal = bed.AddUsbPedal(QStringLiteral("sde"), 4, 0x84FE, 0x0017);
    const QString stick = bed.Mount(bed.AddUsbDisk(QStringLiteral("sdc"), 2, QStringLiteral("SanDisk"),
                                                   QStringLiteral("Cruzer")), QStringLiteral("A-STICK")) + u'/';
    // This loop is in bank 1 of the stick, so bank 1 later shows whether `list` read the stick.
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(stick, 1), 2 * kBytesPerSecond));

    // This is not const because the second run reuses it.
    CCliRun run = RunTrellanctl({QStringLiteral("list")});
    // Exit code 3 is the code for no pedal volume found, the same as in
    // NoRemovableVolumeIsNoPedal.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no pedal volume found"))) << run.err.toStdString();

    // Mounting the pedal's own disk is the only change between the two runs.
    const QString own = bed.Mount(pedal, QStringLiteral("PEDAL")) + u'/';
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(own, 3), 3 * kBytesPerSecond));
    run = RunTrellanctl({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Bank 1 has an empty name and length, so the stick's 2-second loop is not listed and the
    // pedal's own volume was read.
    EXPECT_EQ(run.out.section(u'\n', 1, 1), QStringLiteral("1\t\t"));
    // 3 seconds is written as 3 * kBytesPerSecond bytes, which prints as "00:00:03".
    EXPECT_EQ(run.out.section(u'\n', 3, 3), QStringLiteral("3\tLOOPER\t00:00:03"));
}

TEST(CliVolume, NoRemovableVolumeIsNoPedal)
{
    CTestbed bed;
    // A mounted internal disk alone is not taken as the pedal volume.
    bed.Mount(bed.AddInternalDisk(QStringLiteral("sda"), 0), QStringLiteral("data"));
    bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));   // not mounted
    const CCliRun run = RunTrellanctl({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no pedal volume found"))) << run.err.toStdString();
    // On this failure nothing goes to stdout, so nothing is printed before the error.
    EXPECT_TRUE(run.out.isEmpty());
}

}  // namespace
