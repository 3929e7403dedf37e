// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl rename, delete and export on a FAT32 volume, killed (kill -9) in
// the middle; the FAT behaviours the loop files rely on.
#include "faults/FatVolumeTest.h"

#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>

namespace {

using LoopOpsFault = FatVolumeTest;

TEST_F(LoopOpsFault, RenameKilledKeepsOneWholeName)
{
    const QString name = QStringLiteral("Renamed");
    ASSERT_TRUE(NewVolume());
    const CRun killed = RunOnVolume({"rename", "5", name}, QStringLiteral("rename.write:kill"));
    EXPECT_TRUE(killed.Killed()) << "the run did not reach the fault point: " << killed.Text();
    CheckOtherBanks();
    const CBankFiles files = ReadBankFiles(Root(), kBank);
    EXPECT_TRUE(files.loop == OldLoop().loop && files.info == OldLoop().info) << testing::PrintToString(files);
    EXPECT_TRUE(files.name == OldLoop().name || files.name == LoopNameFileBytes(name))
        << "the name file holds " << files.name.toHex().toStdString();
    ASSERT_TRUE(UnmountAndCheck());
    ASSERT_TRUE(Remount());

    const CRun again = RunOnVolume({"rename", "5", name});
    EXPECT_TRUE(again.Exited(0)) << again.Text();
    EXPECT_EQ(ListedRow(Program(), Root(), kBank), name + QStringLiteral("\t00:00:01"));
    EXPECT_EQ(VolumeFiles(Root()), SeededFiles()) << "a pending name file was left";
}

TEST_F(LoopOpsFault, DeleteKilledLeavesTheLoopWholeOrGone)
{
    QStringList rest = SeededFiles();
    for (const QString& file : BankFileNames(kBank))
        rest.removeAll(file);
    for (const char* point : {"commit.aside", "commit.cleanup", "delete.remove"}) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(NewVolume());
        const CRun killed = RunOnVolume({"delete", "5"}, QString::fromLatin1(point) + ":kill");
        EXPECT_TRUE(killed.Killed()) << "the run did not reach the fault point: " << killed.Text();
        // Either the whole loop is there, or its audio is gone and the
        // catalogue shows the bank empty.
        const QStringList rows = CheckOtherBanks();
        const CBankFiles files = ReadBankFiles(Root(), kBank);
        if (files.loop.isNull()) {
            EXPECT_EQ(rows.value(kBank), QStringLiteral("\t"));
        } else {
            EXPECT_EQ(files, OldLoop()) << "the loop stayed without its other files";
            EXPECT_EQ(rows.value(kBank), RowOf(EBank::Old));
        }
        ASSERT_TRUE(UnmountAndCheck());
        ASSERT_TRUE(Remount());

        const CRun again = RunOnVolume({"delete", "5"});
        EXPECT_TRUE(again.Exited(0)) << again.Text();
        CheckBanks({EBank::Empty});
        EXPECT_EQ(VolumeFiles(Root()), rest);
        ASSERT_TRUE(UnmountAndCheck());
    }
}

// The copy goes to another file on the same kind of volume; a copy there
// before (replaced as asked, with --force) stays whole until the new one is
// complete.
TEST_F(LoopOpsFault, ExportKilledLeavesTheEarlierCopyOrTheWholeLoop)
{
    ASSERT_TRUE(NewVolume());
    const QString target = Root() + QStringLiteral("Exported.wav");
    ASSERT_TRUE(WriteBytes(target, NewLoop().loop));
    const CRun killed = RunOnVolume({"export", "5", target, "--force"}, QStringLiteral("export.copy:kill"));
    EXPECT_TRUE(killed.Killed()) << "the run did not reach the fault point: " << killed.Text();
    CheckBanks({EBank::Old});
    const QByteArray copy = ReadBytes(target);
    EXPECT_TRUE(copy == NewLoop().loop || copy == OldLoop().loop) << "the copy holds " << copy.size() << " bytes";
    ASSERT_TRUE(UnmountAndCheck());
    ASSERT_TRUE(Remount());

    const CRun again = RunOnVolume({"export", "5", target, "--force"});
    EXPECT_TRUE(again.Exited(0)) << again.Text();
    EXPECT_TRUE(ReadBytes(target) == OldLoop().loop);
    QStringList expected = SeededFiles() << QStringLiteral("Exported.wav");
    expected.sort();
    EXPECT_EQ(VolumeFiles(Root()), expected) << "a pending copy was left";
}

// The pedal writes its files in capitals (8.3 names): they are the same
// files, listed, replaced by an import and removed by a delete.
TEST_F(LoopOpsFault, NamesWrittenByThePedalInCapitalsAreFound)
{
    ASSERT_TRUE(NewVolume());
    const QString folder = Root() + QStringLiteral("BANK3/");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("LOOPER.WAV"), OldLoop().loop));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("WAV.INF"), OldLoop().info));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("3.HTN"), OldLoop().name));
    EXPECT_EQ(ListedRow(Program(), Root(), 3), RowOf(EBank::Old));
    EXPECT_EQ(ReadBankFiles(Root(), 3), OldLoop());

    // The import's renames replace the capitalised files.
    const CRun imported = RunOnVolume({"import", "3", NewWav(), "--kind", "3"});
    EXPECT_TRUE(imported.Exited(0)) << imported.Text();
    EXPECT_EQ(ReadBankFiles(Root(), 3), NewLoop());
    EXPECT_EQ(ListedRow(Program(), Root(), 3), RowOf(EBank::New));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();

    const CRun deleted = RunOnVolume({"delete", "3"});
    EXPECT_TRUE(deleted.Exited(0)) << deleted.Text();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Loop names with characters a FAT volume refuses in file names are kept
// in the name file only; no file on the volume is named after them.
TEST_F(LoopOpsFault, LoopNamesFatRefusesNeverBecomeFileNames)
{
    ASSERT_TRUE(NewVolume());
    const QString source = Media(QStringLiteral("Take: 1?.wav"));
    ASSERT_TRUE(QFile::exists(source) || MakeStereoWav(source, 1.0));
    const QString renamed = QStringLiteral("a<b>c:\"d\"|e*f?g\\h");
    struct Case {
        QStringList args;
        QString row;
    };
    const Case cases[] = {
        {{"import", "5", source, "--kind", "3"}, QStringLiteral("Take: 1?\t00:00:01")},
        {{"rename", "5", renamed}, renamed + QStringLiteral("\t00:00:01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CRun run = RunOnVolume(c.args);
        EXPECT_TRUE(run.Exited(0)) << run.Text();
        EXPECT_EQ(ListedRow(Program(), Root(), kBank), c.row);
        EXPECT_EQ(VolumeFiles(Root()), SeededFiles());
    }
}

}  // namespace
