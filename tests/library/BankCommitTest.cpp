// SPDX-License-Identifier: GPL-3.0-or-later
// The all-or-nothing commit of a bank's files: its failures, and a kill at
// each of its steps followed by recovery.
#include "library/BankCommit.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/Catalogue.h"
#include "library/PendingFile.h"
#include "support/StoppedProcess.h"
#include "support/WavFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Folder flushes fail on demand: the commit's flushes are reached through
// this process's own fsync, which stands in for the C library's.
namespace {
int g_nFolderFlushes = 0;      // folder flushes since the test armed the failure
int g_nFailingFlush = 0;       // the one that fails (1 = the first), 0: none
}  // namespace

// Only flushes of folders are counted, and only while a CFailingFlush is armed. File flushes and
// unarmed calls go straight to the kernel through the raw syscall, so they never loop back into
// this function. Example: armed with 2, the first folder flush raises the count to 1 and passes,
// the second reaches 2 and fails, and later ones pass again because the test is equality.
extern "C" int fsync(int fd)
{
    // If fstat fails the descriptor is not counted and the call falls through to the real flush.
    struct stat st{};
    // The increment sits last in the chain, so only folder descriptors advance the count while the
    // failure is armed.
    if (g_nFailingFlush > 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
        ++g_nFolderFlushes == g_nFailingFlush) {
        // The expected causes in the flush test are built from ErrnoText(EIO), so they depend on
        // this errno.
        errno = EIO;
        return -1;
    }
    // The raw syscall is used rather than a library call that could resolve back to this
    // definition; its long result is narrowed to fsync's int.
    return int(::syscall(SYS_fsync, fd));
}

namespace {

// Fails the `which`-th folder flush from now on until the object goes.
class CFailingFlush {
public:
    // The count restarts here, so flushes made before arming are not counted; the tests arm it
    // after the pending files are written, so only the commit's own flushes are numbered.
    explicit CFailingFlush(int which)
    {
        g_nFolderFlushes = 0;
        g_nFailingFlush = which;
    }
    // Disarms but leaves the count, so Reached can still be read after the commit.
    ~CFailingFlush() { g_nFailingFlush = 0; }
    // Copies are barred because a copy's destructor would disarm the failure while the original is
    // still alive.
    CFailingFlush(const CFailingFlush&) = delete;
    CFailingFlush& operator=(const CFailingFlush&) = delete;
    // True once the failing flush was reached.
    bool Reached() const { return g_nFolderFlushes >= g_nFailingFlush; }
};

// A bank's files by name; a name that is not there is absent.
using BankSet = std::map<QString, QByteArray>;

// The order files are written and passed to the commit in, both here and in the child; State also
// looks only at these names.
const QStringList kCommitOrder{"Looper.wav", "Wav.inf", "0.htn"};

// One version of bank 0: a loop of eight `fill` bytes, its record and a name.
BankSet Version(char fill, const QString& name)
{
    // Eight data bytes of `fill`, and a record made from the fill's character code, so two
    // versions with different fills differ in all three files.
    WavLayout loop;
    loop.dataLength = 8;
    loop.data = QByteArray(8, fill);
    return {{"Looper.wav", BuildWav(loop)}, {"Wav.inf", WavInfoRecord(std::uint32_t(fill))},
            {"0.htn", LoopNameFileBytes(name)}};
}

// Taken by value; erasing a name that is not there changes nothing.
BankSet Without(BankSet set, const QStringList& names)
{
    for (const QString& name : names)
        set.erase(name);
    return set;
}

// Names in both take `top`'s bytes; names only in `base` stay. Example: old bank overlaid by a set
// without 0.htn keeps the old 0.htn.
BankSet Over(BankSet base, const BankSet& top)
{
    for (const auto& [name, bytes] : top)
        base[name] = bytes;
    return base;
}

// Only the first 24 hex digits (12 bytes) of each file are shown, enough to tell the versions
// apart in a failure message.
std::string Describe(const BankSet& set)
{
    std::string text;
    for (const auto& [name, bytes] : set)
        text += name.toStdString() + '=' + bytes.toHex().left(24).toStdString() + ' ';
    return text;
}

class BankCommit : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.filePath("volume/");
        m_strFolder = BankFolderPath(m_strRoot, 0);
        ASSERT_TRUE(QDir().mkpath(m_strFolder));
    }

    // The bank folder holding exactly `set`.
    void Reset(const BankSet& set)
    {
        // The folder is removed and made again so hidden leftovers of an earlier case cannot leak
        // into the next.
        ASSERT_TRUE(QDir(m_strFolder).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_strFolder));
        for (const auto& [name, bytes] : set)
            ASSERT_TRUE(WriteBytes(m_strFolder + '/' + name, bytes));
    }
    // Only regular files count, so a folder named Wav.inf reads as an absent file.
    BankSet State() const
    {
        BankSet set;
        for (const QString& name : kCommitOrder) {
            if (QFileInfo(m_strFolder + '/' + name).isFile())
                set[name] = ReadBytes(m_strFolder + '/' + name);
        }
        return set;
    }
    // Hidden files: pending files and the commit's marks.
    QStringList Hidden() const
    {
        // Only files are listed, so the folders that spoiling cases put at mark names do not show
        // up here.
        return QDir(m_strFolder).entryList({".*"}, QDir::Files | QDir::Hidden | QDir::System);
    }

    // Commits `set` in this process, dropping the files named `removed`;
    // `beforeCommit` runs once the pending files are written.
    CResult Commit(const BankSet& set, const std::function<void()>& beforeCommit = {}, const QStringList& removed = {})
    {
        // `files` owns the pending files and must outlive CommitBankFiles, which only gets raw
        // pointers through `commit`.
        std::vector<std::unique_ptr<CPendingFile>> files;
        std::vector<CPendingFile*> commit;
        for (const QString& name : kCommitOrder) {
            if (!set.contains(name))
                continue;
            files.push_back(std::make_unique<CPendingFile>(m_strFolder + '/' + name));
            // A failed write returns before anything is committed.
            if (const CResult written = WritePendingBytes(*files.back(), set.at(name)); written.Failed())
                return written;
            commit.push_back(files.back().get());
        }
        // Runs with the pending files already written and nothing moved yet, so a test can spoil
        // the folder or arm a flush failure at exactly that point.
        if (beforeCommit)
            beforeCommit();
        // Drops are passed as full paths inside the bank folder.
        std::vector<QString> dropped;
        for (const QString& name : removed)
            dropped.push_back(m_strFolder + '/' + name);
        return CommitBankFiles(commit, dropped);
    }

    // Starts the commit of `set` (dropping `removed`) in a child process with a fault point set.
    void StartChild(QProcess& child, const BankSet& set, const QString& faultPoint, const QStringList& removed = {})
    {
        const QString source = m_dir.filePath("source");
        // Cleared first so each start sees only the files of this set.
        QDir(source).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(source));
        QStringList args{m_strFolder, source};
        for (const QString& name : kCommitOrder) {
            if (!set.contains(name))
                continue;
            ASSERT_TRUE(WriteBytes(source + '/' + name, set.at(name)));
            // Names go in kCommitOrder, the same order Commit uses, since the child commits them
            // in argument order.
            args << name;
        }
        for (const QString& name : removed)
            args << u'-' + name;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set only in the child's environment; the value is the point name followed by an action
        // such as ":kill" or ":stop".
        env.insert("TRELLAN_FAULT_POINT", faultPoint);
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(BANK_COMMIT_CHILD), args);
        ASSERT_TRUE(child.waitForStarted());
    }
    // Commits `set` (dropping `removed`) in a child that is killed at `point`.
    void KillChildAt(const BankSet& set, const QString& point, const QStringList& removed = {})
    {
        QProcess child;
        // Appends ":kill" to the point name.
        StartChild(child, set, point + ":kill", removed);
        ASSERT_TRUE(child.waitForFinished(30000));
        // A normal exit would mean the point was never reached; the child's stderr is printed to
        // show why.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strFolder;
};

// Each case expects the old files overlaid by the committed ones, minus the dropped ones, with no
// hidden file left.
TEST_F(BankCommit, PutsEveryFileInPlaceAndLeavesNoMark)
{
    const BankSet old = Version('o', "Old");
    const BankSet fresh = Version('n', "New");
    struct Case {
        const char* label;
        BankSet before;
        BankSet commit;
        QStringList removed = {};
    };
    const Case cases[] = {
        {"a whole bank replaced", old, fresh},
        {"an empty bank", {}, fresh},
        {"a bank without a name file", Without(old, {"0.htn"}), fresh},
        {"two files of three", old, Without(fresh, {"0.htn"})},
        {"two files of three, the third dropped", old, Without(fresh, {"0.htn"}), {"0.htn"}},
        {"a file to drop that is not there", Without(old, {"0.htn"}), Without(fresh, {"0.htn"}), {"0.htn"}},
        {"only a drop", old, {}, {"Wav.inf", "0.htn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Reset(c.before);
        const CResult committed = Commit(c.commit, {}, c.removed);
        EXPECT_TRUE(committed.Succeeded()) << committed.Cause().toStdString();
        EXPECT_EQ(State(), Without(Over(c.before, c.commit), c.removed)) << Describe(State());
        EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
    }
}

TEST_F(BankCommit, AFailedStepKeepsTheOldFiles)
{
    const BankSet old = Version('o', "Old");
    // A folder at a name makes renaming or creating that name fail, since the name is already a
    // folder.
    const auto folderAt = [this](const char* name) {
        return [this, name] { ASSERT_TRUE(QDir(m_strFolder).mkdir(name)); };
    };
    // Deletes the one pending file for `target` (named ".target.*-*") so its rename finds nothing.
    const auto pendingRemoved = [this](const char* target) {
        return [this, target] {
            const QStringList pending = QDir(m_strFolder).entryList({QStringLiteral(".%1.*-*").arg(target)},
                                                                    QDir::Files | QDir::Hidden);
            ASSERT_EQ(pending.size(), 1);
            ASSERT_TRUE(QFile::remove(m_strFolder + '/' + pending[0]));
        };
    };
    struct Case {
        const char* label;
        BankSet before;
        std::function<void()> spoil;
        const char* cause;
        QStringList removed = {};
    };
    const Case cases[] = {
        {"Wav.inf cannot move aside", old, folderAt(".Wav.inf.aside"), "move aside Wav.inf: Is a directory"},
        {"the absent name file cannot be marked", Without(old, {"0.htn"}), folderAt(".0.htn.none"),
         "create .0.htn.none: Is a directory"},
        {"the new Wav.inf cannot be renamed in", old, pendingRemoved("Wav.inf"),
         "rename Wav.inf: No such file or directory"},
        {"the new name file cannot be renamed in", Without(old, {"0.htn"}), pendingRemoved("0.htn"),
         "rename 0.htn: No such file or directory"},
        {"the done mark cannot be made", old, folderAt(".commit-done"), "create .commit-done: Is a directory"},
        {"a folder in place of Wav.inf", Without(old, {"Wav.inf"}), folderAt("Wav.inf"),
         "rename Wav.inf: a folder of that name is in the way"},
        {"the done mark cannot be made, a file dropped", old, folderAt(".commit-done"),
         "create .commit-done: Is a directory", {"0.htn"}},
        {"the file to drop cannot move aside", old, folderAt(".0.htn.aside"), "move aside 0.htn: Is a directory",
         {"0.htn"}},
        {"a folder to drop", Without(old, {"0.htn"}), folderAt("0.htn"), "remove 0.htn: it is a folder", {"0.htn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Reset(c.before);
        // Dropped names are left out of the new set so no file is both written and dropped.
        const CResult committed = Commit(Without(Version('n', "New"), c.removed), c.spoil, c.removed);
        EXPECT_EQ(committed.Cause(), QString::fromLatin1(c.cause));
        // Every failure must leave the bank exactly as it was and remove its pending files and
        // marks.
        EXPECT_EQ(State(), c.before) << Describe(State());
        EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
    }
}

TEST_F(BankCommit, AKillAtAnyStepRecoversToOneWholeSet)
{
    const BankSet fresh = Version('n', "New");
    struct Case {
        const char* point;
        // Whether recovery should end on the new set rather than the old one.
        bool newStands;
    };
    const Case cases[] = {
        {"commit.aside", false}, {"commit.loop", false}, {"commit.record", false},
        {"commit.name", false},  {"commit.cleanup", true},
    };
    // A commit that drops the name file: the file comes back with the old set.
    struct Run {
        const char* label;
        BankSet before;
        QStringList removed;
    };
    const Run runs[] = {
        {"", Version('o', "Old"), {}},
        {" into an empty bank", {}, {}},
        {" dropping the name file", Version('o', "Old"), {"0.htn"}},
    };
    for (const Run& run : runs) {
        const BankSet commit = Without(fresh, run.removed);
        for (const Case& c : cases) {
            // With 0.htn dropped no name file is written, so that point is never reached.
            if (c.point == std::string("commit.name") && !run.removed.isEmpty())
                continue;   // no name file is written
            SCOPED_TRACE(std::string(c.point) + run.label);
            Reset(run.before);
            KillChildAt(commit, c.point, run.removed);
            // Marks left behind show the child died inside the commit rather than after it.
            EXPECT_FALSE(Hidden().isEmpty()) << "the kill came after the commit";
            const CResult recovered = RecoverBankFolder(m_strFolder);
            EXPECT_TRUE(recovered.Succeeded()) << recovered.Cause().toStdString();
            // Example: a kill at commit.record in the drop run recovers to the old set with 0.htn
            // back.
            EXPECT_EQ(State(), c.newStands ? commit : run.before) << Describe(State());
            EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
        }
    }
}

// The folder is flushed after the old files go aside, after the new ones go
// in, after the mark (then the volume root) and before the mark goes; a
// failure before the mark rolls back, one after it leaves the new files and
// says so. Marks left behind go at the next recovery.
TEST_F(BankCommit, AFailedFlushFailsTheCommitAndNeverLeavesAMix)
{
    // Cases are numbered by the folder flush that fails, counted from the first flush of the
    // commit.
    const BankSet old = Version('o', "Old");
    const BankSet fresh = Version('n', "New");
    const QString afterMark = QStringLiteral("the new files are in place, but: flush the folder: ") + ErrnoText(EIO);
    struct Case {
        int failingFlush;
        bool newStands;
        QString cause;
        bool marksLeft;
    };
    const Case cases[] = {
        {1, false, "flush the folder: " + ErrnoText(EIO), false},   // the old files aside
        {2, false, "flush the folder: " + ErrnoText(EIO), false},   // the new files in
        {3, true, afterMark, true},                                  // the mark
        {4, true, afterMark, true},                                  // the volume root (a new bank folder)
        {5, true, afterMark, true},                                  // the old files gone
        {6, true, afterMark, false},                                 // the mark gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingFlush);
        Reset(old);
        CResult committed;
        {
            // Created inside the callback so pending-file flushes are not counted, and dropped at
            // the end of the block so the recovery below flushes normally.
            std::unique_ptr<CFailingFlush> failing;
            committed = Commit(fresh, [&] { failing = std::make_unique<CFailingFlush>(c.failingFlush); });
            // Confirms the numbered flush actually happened, so each case tests the step it names.
            ASSERT_TRUE(failing->Reached());
        }
        EXPECT_EQ(committed.Cause(), c.cause);
        EXPECT_EQ(State(), c.newStands ? fresh : old) << Describe(State());
        // Marks may remain only after a failure once the done mark is in place and before its
        // removal.
        EXPECT_EQ(Hidden().isEmpty(), !c.marksLeft) << Hidden().join(' ').toStdString();
        const CResult recovered = RecoverBankFolder(m_strFolder);
        EXPECT_TRUE(recovered.Succeeded()) << recovered.Cause().toStdString();
        EXPECT_EQ(State(), c.newStands ? fresh : old) << Describe(State());
        EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
    }

    // A recovery whose flush fails says so, and the next one ends the work.
    Reset(old);
    // A kill at commit.record leaves marks for the recovery below to work on.
    KillChildAt(fresh, "commit.record");
    {
        const CFailingFlush failing(1);
        const CResult recovered = RecoverBankFolder(m_strFolder);
        // The first recovery fails at its first folder flush; the second must finish the same work
        // and restore the old set.
        EXPECT_EQ(recovered.Cause(), "recover BANK0: flush the folder: " + ErrnoText(EIO));
    }
    EXPECT_TRUE(RecoverBankFolder(m_strFolder).Succeeded());
    EXPECT_EQ(State(), old) << Describe(State());
    EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
}

// Rows by bank, as a scan fills them.
struct CRows : IBankRowSink {
    std::map<int, QString> names;
    // Keeps only the name; a later row for the same bank replaces the earlier one.
    void SetBankRow(int bank, const QString& name, const QString&) override { names[bank] = name; }
};

TEST_F(BankCommit, TheCatalogueAndTheNextCommitRecoverToo)
{
    const BankSet old = Version('o', "Old");
    const BankSet fresh = Version('n', "New");
    struct Case {
        const char* point;
        const char* listed;
    };
    // A scan must recover the folder first: before cleanup the old name is listed, at cleanup the
    // new one.
    for (const Case& c : {Case{"commit.record", "Old"}, Case{"commit.cleanup", "New"}}) {
        SCOPED_TRACE(c.point);
        Reset(old);
        KillChildAt(fresh, c.point);
        CDurationMap durations;
        CRows rows;
        ScanBanks(m_strRoot, durations, rows);
        EXPECT_EQ(rows.names, (std::map<int, QString>{{0, QString::fromLatin1(c.listed)}}));
        EXPECT_EQ(State(), c.listed == std::string("Old") ? old : fresh) << Describe(State());
        EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
    }

    Reset(old);
    // A commit started after a killed one must recover the folder first and still end with exactly
    // its own set.
    KillChildAt(fresh, "commit.loop");
    const BankSet third = Version('t', "Third");
    EXPECT_TRUE(Commit(third).Succeeded());
    EXPECT_EQ(State(), third) << Describe(State());
    EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
}

TEST_F(BankCommit, ARunningCommitIsLeftToItself)
{
    const BankSet fresh = Version('n', "New");
    Reset(Version('o', "Old"));
    QProcess child;
    StartChild(child, fresh, "commit.record:stop");
    // A stopped child must not outlive a failed check.
    const std::unique_ptr<QProcess, void (*)(QProcess*)> resume(&child, [](QProcess* process) {
        if (process->state() != QProcess::NotRunning)
            SignalProcess(*process, SIGCONT);
    });
    child.setReadChannel(QProcess::StandardError);
    QByteArray said;
    // Reads stderr until the child reports the fault point or nothing arrives within 30 seconds.
    while (!said.contains("fault point commit.record") && child.waitForReadyRead(30000))
        said += child.readAllStandardError();
    ASSERT_TRUE(said.contains("fault point commit.record")) << said.toStdString();
    // Checks happen only once the child is really stopped, so its marks cannot change under them.
    ASSERT_TRUE(WaitUntilStopped(child.processId()));

    // Halfway: the recovery and the scan leave the bank to the commit.
    const QStringList marks = Hidden();
    // With the commit still running, neither this recovery nor the scan below may touch its marks.
    EXPECT_TRUE(RecoverBankFolder(m_strFolder, false).Succeeded());
    CDurationMap durations;
    CRows rows;
    ScanBanks(m_strRoot, durations, rows);
    EXPECT_EQ(Hidden(), marks);

    // Once resumed, the child must finish the commit on its own and exit 0.
    SignalProcess(child, SIGCONT);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(State(), fresh) << Describe(State());
    EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
}

TEST(PendingFiles, ThoseOfEndedProcessesAreRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A pid above 1 that no process holds, so pending files naming it are stale.
    const qint64 ended = EndedProcessId();
    ASSERT_GT(ended, 1);
    const QString self = QString::number(QCoreApplication::applicationPid());
    struct Case {
        QString name;
        bool removed;
    };
    // Files named ".NAME.PID-XXXXXX" go when that process has ended, whatever NAME is; files
    // without a pid go only if NAME is a bank file, in any letter case; marks and plain files
    // stay.
    const Case cases[] = {
        {QStringLiteral(".Looper.wav.%1-a1B2c3").arg(ended), true},
        {QStringLiteral(".any name.%1-zzzzzz").arg(ended), true},
        {".Wav.inf.1-a1B2c3", false},                        // pid 1 runs
        {".Looper.wav." + self + "-a1B2c3", false},         // this process
        {".Looper.wav.Q9w8E7", true},                        // the older form
        {".LOOPER.WAV.Q9w8E7", true},
        {".10.htn.Q9w8E7", true},
        {".song.mp3.Q9w8E7", false},                         // not a bank file
        {".Looper.wav.aside", false},                        // a commit's mark
        {"Looper.wav", false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(WriteBytes(dir.filePath(c.name), "x"));
    // Counts the cases marked removed, five here, to compare with the number the removal reports.
    int expected = 0;
    for (const Case& c : cases)
        expected += c.removed ? 1 : 0;
    EXPECT_EQ(RemoveStalePendingFiles(dir.path()), expected);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
}

}  // namespace
