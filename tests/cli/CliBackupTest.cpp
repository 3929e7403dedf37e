// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl backup, run as the real bundled program.
#include "library/BackupManifest.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/BackupFixtures.h"
#include "support/CliPedal.h"
#include "support/CliProcess.h"
#include "support/CliRunner.h"
#include "support/StoppedProcess.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class CliBackup : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + "/volume/";
        m_strTarget = m_dir.path() + "/backups";
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 1, 4 * 1024 * 1024));
    }
    QStringList WithRoot(const QStringList& args) const { return QStringList{"--root", m_strRoot} + args; }
    // The entries of the target folder, hidden ones included.
    QStringList TargetEntries() const
    {
        return QDir(m_strTarget).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strTarget;
};

TEST_F(CliBackup, PrintsTheFolderAndASummary)
{
    const CCliRun run = RunTrellanctl(WithRoot({"backup", m_strTarget}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(m_strTarget + "/Trellan backup ")) << lines[0].toStdString();
    EXPECT_TRUE(QFileInfo(lines[0] + "/manifest.json").isFile());
    EXPECT_TRUE(lines[1].startsWith("11 banks, 32 files, ")) << lines[1].toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();   // no bar: stderr is no terminal

    CFolderSnapshot backup = SnapshotFolder(lines[0]);
    backup.erase("manifest.json");
    EXPECT_EQ(backup, SnapshotFolder(m_strRoot));
}

TEST_F(CliBackup, UsageErrorsNoVolumeAndNoLoops)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    const QString emptyRoot = m_dir.path() + "/empty";
    QDir().mkpath(emptyRoot);
    const Case cases[] = {
        {WithRoot({"backup"}), 2, "backup needs one DIR"},
        {WithRoot({"backup", m_strTarget, "more"}), 2, "backup needs one DIR"},
        {WithRoot({"backup", "--banks"}), 2, "backup needs one DIR"},
        {{"backup", m_strTarget}, 3, "no pedal volume found"},
        {{"--root", emptyRoot, "backup", m_strTarget}, 1, "no bank of the pedal holds files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CCliRun run = RunTrellanctl(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(TargetEntries().isEmpty());
    }
}

// Runs trellanctl with a fault point, which may end it by a signal.
struct CRawRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
};
CRawRun RunWithFaultPoint(const QStringList& args, const QString& point)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TRELLAN_FAULT_POINT", point);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TRELLAN_BUNDLE_DIR "/trellanctl"), args);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus(), process.exitCode()};
}

TEST_F(CliBackup, KilledBackupLeavesNoFolderWithTheFinalName)
{
    // One block a small file: block 1 is bank 0's loop, 29 lies in bank 9's
    // 4 MiB loop (blocks 27 to 31), 36 is the last block of all.
    for (const char* point : {"backup.copy#1:kill", "backup.copy#29:kill", "backup.copy#36:kill"}) {
        SCOPED_TRACE(point);
        QDir(m_strTarget).removeRecursively();
        const CRawRun run = RunWithFaultPoint(WithRoot({"backup", m_strTarget}), point);
        ASSERT_EQ(run.status, QProcess::CrashExit) << "the fault point was not reached";
        const QStringList entries = TargetEntries();
        for (const QString& entry : entries)
            EXPECT_FALSE(entry.startsWith("Trellan backup")) << entry.toStdString();
        EXPECT_EQ(entries.size(), 1);   // the hidden folder of the run that was killed
    }
    // The next backup completes beside what the killed one left.
    const CCliRun run = RunTrellanctl(WithRoot({"backup", m_strTarget}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST_F(CliBackup, FullTargetDiskFailsAndLeavesNothing)
{
    // A 2 MiB file system of its own (tmpfs in a private mount namespace)
    // cannot hold the 4 MiB loop of bank 9.
    QDir().mkpath(m_strTarget);
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=2m trellan-full \"$0\" && \"$1\" --root \"$2\" backup \"$0\"; code=$?; "
        "ls -A \"$0\"; exit $code");
    QProcess probe;
    probe.start("unshare", {"--user", "--map-root-user", "--mount", "true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare --user --mount)";
    QProcess process;
    process.start("unshare", {"--user", "--map-root-user", "--mount", "sh", "-c", script, m_strTarget,
                              QStringLiteral(TRELLAN_BUNDLE_DIR "/trellanctl"), m_strRoot});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("No space left on device")) << err.toStdString();
    EXPECT_TRUE(err.contains("BANK9/Looper.wav")) << err.toStdString();
    // `ls -A` of the full file system: the failed backup removed its folder.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), "");
}

// A backup of the full pedal, then other loops on the pedal.
class CliRestore : public CliBackup {
protected:
    void SetUp() override
    {
        CliBackup::SetUp();
        const CCliRun run = RunTrellanctl(WithRoot({"backup", m_strTarget}));
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        m_strBackup = run.out.section('\n', 0, 0);
        m_original = SnapshotFolder(m_strRoot);
        QDir(m_strRoot).removeRecursively();
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
        m_changed = SnapshotFolder(m_strRoot);
    }
    // Only this bank's part of a folder snapshot.
    static CFolderSnapshot BankPart(const CFolderSnapshot& snapshot, int bank)
    {
        CFolderSnapshot part;
        for (const auto& [path, bytes] : snapshot) {
            if (path.startsWith(BankFolderPath({}, bank) + '/'))
                part[path] = bytes;
        }
        return part;
    }

    QString m_strBackup;
    CFolderSnapshot m_original;
    CFolderSnapshot m_changed;
};

TEST_F(CliRestore, PrintsEachBanksNewRow)
{
    CCliRun run = RunTrellanctl(WithRoot({"restore", m_strBackup, "--banks", "9,0"}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "0\t" + FullPedalName(0, 1) + "\t00:00:00\n9\t" + FullPedalName(9, 1) + "\t00:00:23\n" +
                           "2 banks restored, 6 files, 4.0 MB, every file written to the pedal, read back from it "
                           "past the cache and checked (SHA-256)\n")
        << run.out.toStdString();
    const CFolderSnapshot now = SnapshotFolder(m_strRoot);
    for (int bank = 0; bank < kBankCount; ++bank)
        EXPECT_EQ(BankPart(now, bank), BankPart(bank == 0 || bank == 9 ? m_original : m_changed, bank)) << bank;

    run = RunTrellanctl(WithRoot({"restore", m_strBackup}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count('\n'), 12);
    EXPECT_EQ(SnapshotFolder(m_strRoot), m_original);
}

TEST_F(CliRestore, RefusalsNameTheFileAndWriteNothing)
{
    QByteArray loop = ReadBytes(m_strBackup + "/BANK0/Looper.wav");
    loop[100] = char(loop[100] ^ 0x40);
    ASSERT_TRUE(WriteBytes(m_strBackup + "/BANK0/Looper.wav", loop));
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    const QString empty = m_dir.path() + "/empty backup";
    ASSERT_TRUE(WriteBytes(empty + "/manifest.json", R"({"format": 1, "files": []})"));
    const Case cases[] = {
        {WithRoot({"restore", empty}), 1, "backup refused, nothing was restored: the backup holds no loops"},
        {WithRoot({"restore", m_strBackup}), 1, "BANK0/Looper.wav: damaged"},
        {WithRoot({"restore", m_strBackup, "--banks", "3,0"}), 1, "BANK0/Looper.wav: damaged"},
        {WithRoot({"restore", m_dir.path()}), 1, "manifest.json: missing"},
        {WithRoot({"restore"}), 2, "restore needs one BACKUP"},
        {WithRoot({"restore", m_strBackup, "--banks"}), 2, "--banks needs bank numbers"},
        {WithRoot({"restore", m_strBackup, "--banks", "1,11"}), 2, "--banks needs bank numbers"},
        {WithRoot({"restore", m_strBackup, "--banks", "03"}), 2, "--banks needs bank numbers"},
        {WithRoot({"restore", m_strBackup, "--bank", "3"}), 2, "unknown option --bank"},
        {{"restore", m_strBackup}, 3, "no pedal volume found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CCliRun run = RunTrellanctl(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(SnapshotFolder(m_strRoot), m_changed);
    }
}

// A restore stopped amid a bank's commit (bank 1: its new loop in, its side
// files not yet): a backup or a second restore meanwhile is refused, never
// recording or mixing in the half-written bank.
TEST_F(CliRestore, ABackupOrRestoreBesideARestoreIsRefused)
{
    QProcess restore;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TRELLAN_FAULT_POINT", "commit.loop#2:stop");
    restore.setProcessEnvironment(env);
    restore.setReadChannel(QProcess::StandardError);
    restore.start(QStringLiteral(TRELLAN_BUNDLE_DIR "/trellanctl"), WithRoot({"restore", m_strBackup}));
    const std::unique_ptr<QProcess, void (*)(QProcess*)> resume(&restore, [](QProcess* process) {
        if (process->state() != QProcess::NotRunning)
            SignalProcess(*process, SIGCONT);
    });
    QByteArray said;
    while (!said.contains("fault point commit.loop") && restore.waitForReadyRead(30000))
        said += restore.readAllStandardError();
    ASSERT_TRUE(said.contains("fault point commit.loop")) << said.toStdString();
    ASSERT_TRUE(WaitUntilStopped(restore.processId()));

    const QString otherTarget = m_dir.path() + "/other backups";
    for (const QStringList& args : {WithRoot({"backup", otherTarget}), WithRoot({"restore", m_strBackup})}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CCliRun run = RunTrellanctl(args);
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("another program is writing to the pedal")) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(otherTarget + "/manifest.json"));
    EXPECT_TRUE(QDir(otherTarget).entryList({"Trellan backup *"}, QDir::Dirs).isEmpty());

    SignalProcess(restore, SIGCONT);
    ASSERT_TRUE(restore.waitForFinished(60000));
    EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
    EXPECT_EQ(SnapshotFolder(m_strRoot), m_original);
    // Once it ended, a backup records the restored banks whole.
    const CCliRun backup = RunTrellanctl(WithRoot({"backup", otherTarget}));
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    CFolderSnapshot copied = SnapshotFolder(backup.out.section('\n', 0, 0));
    copied.erase("manifest.json");
    EXPECT_EQ(copied, m_original);
}

TEST_F(CliRestore, KilledRestoreLeavesEachBankOldOrNew)
{
    // Before a bank's commit, amid its renames and before its cleanup; the
    // next scan (trellanctl list) brings each bank folder to a whole state.
    for (const char* point : {"restore.bank#1:kill", "restore.bank#6:kill", "restore.bank#11:kill",
                              "commit.aside#4:kill", "commit.cleanup#8:kill"}) {
        SCOPED_TRACE(point);
        QDir(m_strRoot).removeRecursively();
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
        const CRawRun run = RunWithFaultPoint(WithRoot({"restore", m_strBackup}), point);
        ASSERT_EQ(run.status, QProcess::CrashExit) << "the fault point was not reached";
        ASSERT_EQ(RunTrellanctl(WithRoot({"list"})).exitCode, 0);
        const CFolderSnapshot now = SnapshotFolder(m_strRoot);
        int restored = 0;
        for (int bank = 0; bank < kBankCount; ++bank) {
            SCOPED_TRACE(bank);
            const CFolderSnapshot part = BankPart(now, bank);
            const bool isNew = part == BankPart(m_original, bank);
            EXPECT_TRUE(isNew || part == BankPart(m_changed, bank));
            restored += isNew;
        }
        EXPECT_LT(restored, kBankCount);
    }
}

// Chosen banks are restored though another bank of the backup is damaged;
// that one is named with its cause.
TEST_F(CliRestore, ChosenBanksAreRestoredBesideADamagedOne)
{
    QByteArray loop = ReadBytes(m_strBackup + "/BANK0/Looper.wav");
    loop[100] = char(loop[100] ^ 0x40);
    ASSERT_TRUE(WriteBytes(m_strBackup + "/BANK0/Looper.wav", loop));
    const CCliRun run = RunTrellanctl(WithRoot({"restore", m_strBackup, "--banks", "3"}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("3\t" + FullPedalName(3, 1) + "\t")) << run.out.toStdString();
    EXPECT_EQ(run.err, "trellanctl: Bank 0 of the backup is damaged and was not restored.\n"
                       "trellanctl: cause: BANK0/Looper.wav: damaged: its SHA-256 differs\n");
    const CFolderSnapshot now = SnapshotFolder(m_strRoot);
    for (int bank = 0; bank < kBankCount; ++bank)
        EXPECT_EQ(BankPart(now, bank), BankPart(bank == 3 ? m_original : m_changed, bank)) << bank;
}

// The folder the backups are made in is no backup: trellanctl names the
// backups it holds and restores none.
TEST_F(CliRestore, TheFolderOfBackupsNamesThem)
{
    const CCliRun run = RunTrellanctl(WithRoot({"restore", m_strTarget}));
    EXPECT_EQ(run.exitCode, 1);
    const QString name = QFileInfo(m_strBackup).fileName();
    EXPECT_EQ(run.err, "trellanctl: " + m_strTarget + " is not a backup; it holds these, the newest last; choose one of them:\n" +
                           name + "\ntrellanctl: cause: " + m_strTarget + ": no manifest.json\n");
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(SnapshotFolder(m_strRoot), m_changed);
}

// ---- Ctrl-C ------------------------------------------------------------------

// trellanctl against the virtual pedal, interrupted while it works: it stops
// at the next safe point, every bank holds wholly its old or its new loop,
// and it says what was done and what was not, with exit status 1.
class CliStop : public CliRestore {
protected:
    // Runs trellanctl until it stands at `point`, sends `signal` and lets it go on.
    static CCliRun Interrupt(const QStringList& args, const QString& point, int signal = SIGINT)
    {
        CCliProcess process(args, PedalEnvironment({QStringLiteral("IDS=84fe:0018")}), point);
        if (!CCliProcess::WaitFor([&] { return process.IsStopped(); })) {
            ADD_FAILURE() << "trellanctl never reached " << point.toStdString();
            return {};
        }
        process.Send(signal);
        process.Send(SIGCONT);
        return process.Finish();
    }
    // Each bank as `newBanks` says: the backup's loop, else the pedal's own.
    void ExpectBanks(const std::vector<int>& newBanks) const
    {
        const CFolderSnapshot now = SnapshotFolder(m_strRoot);
        for (int bank = 0; bank < kBankCount; ++bank) {
            const bool isNew = std::find(newBanks.begin(), newBanks.end(), bank) != newBanks.end();
            EXPECT_EQ(BankPart(now, bank), BankPart(isNew ? m_original : m_changed, bank)) << "bank " << bank;
        }
    }
    static QStringList EntriesOf(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(CliStop, ABackupLeavesNoFolder)
{
    const QString target = m_dir.path() + "/stopped backups";
    const CCliRun run = Interrupt(WithRoot({"backup", target}), "backup.copy#2:stop");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.endsWith("\ntrellanctl: backup stopped; no backup folder was made\n")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(EntriesOf(target), QStringList());
    EXPECT_EQ(SnapshotFolder(m_strRoot), m_changed);
}

// Stopped before bank 0's commit, with bank 1 copied: both are committed,
// the rest stay as they were, and the text names both groups.
TEST_F(CliStop, ARestoreNamesTheBanksRestoredAndThoseAsTheyWere)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QDir(m_strRoot).removeRecursively();
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
        const CCliRun run = Interrupt(WithRoot({"restore", m_strBackup}), "restore.bank#1:stop", signal);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.endsWith("\ntrellanctl: The restore was stopped. Banks 0, 1 were restored. "
                                     "Banks 2, 3, 4, 5, 6, 7, 8, 9, 10 are as they were.\n"))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("0\t" + FullPedalName(0, 1) + "\t")) << run.out.toStdString();
        ExpectBanks({0, 1});
    }
}

// Stopped amid the second of three files: the first is in, the second's
// bank is as it was and the third is not started; each is named.
TEST_F(CliStop, AnImportOfSeveralFilesNamesWhatWasImported)
{
    QStringList files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        files << m_dir.filePath(name);
        ASSERT_TRUE(MakeSoxLoop(files.back(), 1.0));
    }
    const CCliRun run = Interrupt(WithRoot(QStringList{"import", "4"} + files), "import.copy#2:stop");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.endsWith("\ntrellanctl: import stopped; bank 5 is unchanged\n"
                                 "trellanctl: The import was stopped.\n"
                                 "trellanctl: Imported: a.wav (bank 4)\n"
                                 "trellanctl: Not imported, their banks are as they were: b.wav (bank 5), c.wav (bank 6)\n"))
        << run.err.toStdString();
    EXPECT_EQ(run.out, "4\ta\t00:00:01\nbank 4: '" + FullPedalName(4, 2) + "' replaced by 'a'\n");
    const CFolderSnapshot now = SnapshotFolder(m_strRoot);
    EXPECT_EQ(ReadLoopName(m_strRoot, 4), "a");
    for (const int bank : {5, 6})
        EXPECT_EQ(BankPart(now, bank), BankPart(m_changed, bank)) << bank;
}

// Bank 9's loop takes several copy blocks: stopped after the first, nothing
// is left in the folder chosen.
TEST_F(CliStop, AnExportLeavesNoFile)
{
    const QString folder = m_dir.path() + "/exports";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + "/take.wav";
    const CCliRun run = Interrupt(WithRoot({"export", "9", target}), "export.copy#1:stop");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.endsWith("\ntrellanctl: Export stopped: " + target + " was not written.\n")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(EntriesOf(folder), QStringList());
}

// A rename's short write is not cut: Ctrl-C during it changes nothing of
// its outcome.
TEST_F(CliStop, ARenameIsNotCut)
{
    const CCliRun run = Interrupt(WithRoot({"rename", "3", "Solo"}), "rename.write#1:stop");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), "Solo");
}

}  // namespace
