// SPDX-License-Identifier: GPL-3.0-or-later
// Every write to the pedal's volume, cut by a pulled cable at any point the
// persistence model allows (docs/crash-model.md): after the program's
// recovery every bank holds wholly its old loop or wholly its new one, the
// list shows that loop, and a second recovery changes nothing.
#include "crash/CrashRig.h"
#include "crash/CrashStates.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace {

class CrashStates : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_program.Make());
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(WriteToneLoop(Source(i), 0.03 + 0.01 * i));
    }

    QString Work(const QString& name) const { return m_dir.filePath(name); }
    QString Source(int i) const { return m_dir.filePath(QStringLiteral("song%1.wav").arg(i)); }

    // A pedal with a loop in every bank (`seed` varies them), bank 5 empty
    // and without its folder, and bank 7 with a name file.
    CFolderSnapshot Pedal(int seed)
    {
        const QString root = Work(QStringLiteral("pedal%1").arg(seed));
        EXPECT_TRUE(MakeFullPedal(root + u'/', seed, 6000));
        EXPECT_TRUE(QDir(BankFolderPath(root + u'/', 5)).removeRecursively());
        EXPECT_TRUE(WriteLoopName(root + u'/', 7, QStringLiteral("Seven")).Succeeded());
        return SnapshotFolder(root);
    }

    // The volume `start`, after `args` ran to the end on a copy of it.
    CFolderSnapshot RunToEnd(const CFolderSnapshot& start, const QStringList& args)
    {
        const QString root = Work(QStringLiteral("ended"));
        EXPECT_TRUE(WriteSnapshot(root, start));
        const CRun run = RunTrellanctl(m_program, QStringList{"--root", root} + args);
        EXPECT_TRUE(run.Exited(0)) << run.Text();
        return SnapshotFolder(root);
    }

    // Records `args` on a copy of `start` and checks every crash state of
    // the run, each bank being `before` or `after` (by default the volume
    // before the run and after it).
    void Prove(const char* label, const CFolderSnapshot& start, const QStringList& args,
               const CFolderSnapshot* before = nullptr, const CFolderSnapshot* after = nullptr)
    {
        SCOPED_TRACE(label);
        const QString root = Work(QStringLiteral("recorded"));
        ASSERT_TRUE(WriteSnapshot(root, start));
        const CRecordedRun recorded = RecordTrellanctl(m_program, root, args);
        ASSERT_TRUE(recorded.error.isEmpty()) << recorded.error.toStdString();
        ASSERT_TRUE(recorded.run.Exited(0)) << recorded.run.Text();
        ASSERT_FALSE(recorded.ops.empty()) << "nothing was recorded";
        // Once the run has said it is done, what it did stands on the device.
        const std::vector<int> durable = DurableAfter(recorded.ops);
        QStringList uncovered;
        // (A range's write-out hint changes nothing on its own.)
        for (std::size_t i = 0; i < recorded.ops.size(); ++i) {
            if (recorded.ops[i].kind != EOpKind::SyncRange && durable[i] == int(recorded.ops.size()))
                uncovered << recorded.ops[i].Text();
        }
        EXPECT_TRUE(uncovered.isEmpty()) << "not flushed at the end: " << uncovered.join(", ").toStdString();
        const CFolderSnapshot ended = SnapshotFolder(root);
        const CBankVersions versions =
            BankVersions(m_program, Work(QStringLiteral("versions")), before ? *before : start, after ? *after : ended);
        ASSERT_EQ(versions.oldRows.size(), kBankCount);
        ASSERT_EQ(versions.freshRows.size(), kBankCount);
        const CCrashFigures figures = ExploreCrashStates(m_program, Work(QStringLiteral("states")), start,
                                                         recorded.ops, versions, ExplorationFromEnvironment());
        std::cout << "[crash states] " << label << ": " << figures.Text().toStdString() << std::endl;
        EXPECT_GT(figures.states, figures.operations - figures.flushes);
        EXPECT_EQ(figures.losing + figures.unstable + figures.disagreeing, 0)
            << figures.Text().toStdString() << "\n" << figures.failures.join('\n').toStdString();
    }

    QTemporaryDir m_dir;
    CProgramFolder m_program{m_dir.filePath(QStringLiteral("program"))};
};

TEST_F(CrashStates, ImportOfOneFile)
{
    const CFolderSnapshot pedal = Pedal(1);
    Prove("import over a loop", pedal, {"import", "1", Source(0), "--name", "New one"});
    Prove("import into an empty bank", pedal, {"import", "5", Source(1)});
}

TEST_F(CrashStates, ImportOfSeveralFiles)
{
    Prove("import of two files", Pedal(1), {"import", "4", Source(0), Source(1)});
}

TEST_F(CrashStates, RenameAndDelete)
{
    const CFolderSnapshot pedal = Pedal(1);
    Prove("rename", pedal, {"rename", "2", "Renamed"});
    Prove("delete", pedal, {"delete", "6"});
}

TEST_F(CrashStates, RestoreOfAllBanksAndOfChosenOnes)
{
    // A backup of another pedal, whose bank 5 holds a loop (the target's
    // bank 5 has none) and bank 7 no name (the target's has one); the bounded
    // exploration's backup holds these two banks, the full one all eleven.
    const bool full = ExplorationFromEnvironment() == EExploration::Full;
    const QString other = Work(QStringLiteral("other"));
    ASSERT_TRUE(MakeFullPedal(other + u'/', 2, 6000));
    for (int bank = 0; bank < kBankCount && !full; ++bank) {
        if (bank != 5 && bank != 7) {
            ASSERT_TRUE(QDir(BankFolderPath(other + u'/', bank)).removeRecursively());
        }
    }
    const QString backups = Work(QStringLiteral("backups"));
    const CRun backedUp = RunTrellanctl(m_program, {"--root", other, "backup", backups});
    ASSERT_TRUE(backedUp.Exited(0)) << backedUp.Text();
    const QStringList made = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    const QString backup = backups + u'/' + made.front();

    const CFolderSnapshot pedal = Pedal(1);
    Prove("restore of every bank of the backup", pedal, {"restore", backup});
    Prove(full ? "restore of banks 5 and 7" : "restore of bank 7", pedal,
          {"restore", backup, "--banks", full ? "5,7" : "7"});
}

// The recovery itself, of an import cut before its mark and after it: by a
// scan, and by a backup, which recovers each bank before it reads it.
TEST_F(CrashStates, RecoveryOfACutImport)
{
    const CFolderSnapshot pedal = Pedal(1);
    const QStringList import{"import", "3", Source(0)};
    const CFolderSnapshot imported = RunToEnd(pedal, import);
    const QString backups = Work(QStringLiteral("backups"));
    struct Case {
        const char* label;
        const char* point;
        QStringList recovery;
    };
    const Case cases[] = {
        {"recovery by a scan, cut before the mark", "commit.record", {"list"}},
        {"recovery by a scan, cut after the mark", "commit.cleanup", {"list"}},
        {"recovery by a backup, cut before the mark", "commit.record", {"backup", backups}},
        {"recovery by a backup, cut after the mark", "commit.cleanup", {"backup", backups}},
    };
    for (const Case& c : cases) {
        const QString root = Work(QStringLiteral("killed"));
        ASSERT_TRUE(WriteSnapshot(root, pedal));
        const CRun killed =
            RunTrellanctl(m_program, QStringList{"--root", root} + import, QString::fromLatin1(c.point) + ":kill");
        ASSERT_TRUE(killed.Killed()) << killed.Text();
        Prove(c.label, SnapshotFolder(root), c.recovery, &pedal, &imported);
    }
}

}  // namespace
