// SPDX-License-Identifier: GPL-3.0-or-later
// Long work stopped part-way, through CancelTask or the run's own stop (the
// way trellanctl's Ctrl-C comes): every bank holds wholly its old or wholly
// its new files, a stopped backup leaves no folder and a stopped export no
// file, and the notice says what was done and what was not.
#include "core/TrellanCore.h"
#include "core/CoreTestSupport.h"
#include "core/RecordingFrontEnd.h"
#include "import/ImportBatch.h"
#include "library/BackupController.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/BackupFixtures.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kBytesPerSecond = 176400;

// How the running task is stopped.
enum class EStop { CancelTask, RunStop };

class CoreCancelTest : public testing::Test {
protected:
    void SetUp() override
    {
        CoreApp();
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + "/volume/";
        ASSERT_TRUE(QDir().mkpath(m_strRoot));
    }
    // An inline core on the volume with the pedal connected and `bank`
    // selected; the run's stop is m_runStop's.
    std::unique_ptr<CTrellanCore> MakeCore(int bank = 3)
    {
        CTrellanCore::COptions options;
        options.bInline = true;
        options.stop = m_runStop.get_token();
        options.appDir = m_dir.path() + "/program/";
        return MakeConnectedCore(m_front, options, m_strRoot, bank);
    }
    // Stops the core's task the given way once `when` holds of a report;
    // records whether the core offered the cancel then.
    void StopWhen(CTrellanCore& core, EStop how, std::function<bool(const CProgress&)> when)
    {
        m_front.onProgress = [this, &core, how, when = std::move(when)](const CProgress& progress) {
            if (m_bStopped || !when(progress))
                return;
            m_bStopped = true;
            m_bCouldCancel = core.CanCancel();
            if (how == EStop::CancelTask)
                core.CancelTask();
            else
                m_runStop.request_stop();
        };
    }
    QString LastNotice() const
    {
        const QStringList texts = m_front.NoticeTexts();
        return texts.isEmpty() ? QString() : texts.last();
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    CRecordingFrontEnd m_front;
    std::stop_source m_runStop;
    bool m_bStopped = false;
    bool m_bCouldCancel = false;
};

const struct {
    const char* name;
    EStop how;
} kStops[] = {{"CancelTask", EStop::CancelTask}, {"the run's stop", EStop::RunStop}};

QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST_F(CoreCancelTest, AStoppedBackupLeavesNoFolder)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    for (const auto& stop : kStops) {
        SCOPED_TRACE(stop.name);
        m_front.notices.clear();
        m_bStopped = false;
        m_runStop = std::stop_source();
        const QString target = m_dir.path() + "/backups-" + QString::fromLatin1(stop.name).replace(u' ', u'-');
        auto core = MakeCore();
        StopWhen(*core, stop.how, [](const CProgress& progress) { return progress.task == ETask::Copy && progress.done > 0; });
        EXPECT_FALSE(core->Backup(target));
        ASSERT_TRUE(m_bStopped);
        EXPECT_TRUE(m_bCouldCancel);
        ASSERT_TRUE(core->LastBackup());
        EXPECT_TRUE(core->LastBackup()->cancelled);
        EXPECT_EQ(EntriesOf(target), QStringList{}) << "no backup folder, not even a hidden one";
        EXPECT_EQ(LastNotice(), CBackupController::BackupStoppedNotice().text);
        EXPECT_EQ(core->Busy(), EBusy::None);
        EXPECT_FALSE(core->CanCancel());
    }
}

// The restore is stopped while it checks the backup (nothing is written) or
// after its first bank was committed (some banks restored, the rest as they were).
TEST_F(CoreCancelTest, AStoppedRestoreLeavesEveryBankWhole)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot, 1));
    QString backup;
    {
        auto core = MakeCore();
        ASSERT_TRUE(core->Backup(m_dir.path() + "/backups"));
        backup = core->LastBackup()->folder;
    }
    std::vector<CFolderSnapshot> backedUp;
    for (int bank = 0; bank < kBankCount; ++bank)
        backedUp.push_back(SnapshotFolder(BankFolderPath(backup + u'/', bank)));

    struct Case {
        const char* name;
        EStop how;
        bool afterACommit;   // else while the backup is checked
    };
    const Case cases[] = {
        {"CancelTask while checking", EStop::CancelTask, false},
        {"CancelTask after a commit", EStop::CancelTask, true},
        {"the run's stop after a commit", EStop::RunStop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DeleteFolderTree(m_strRoot));
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
        std::vector<CFolderSnapshot> old;
        for (int bank = 0; bank < kBankCount; ++bank)
            old.push_back(SnapshotFolder(BankFolderPath(m_strRoot, bank)));
        ASSERT_NE(old[0], backedUp[0]);
        m_front.notices.clear();
        m_front.answers = {EAnswer::Yes};   // replace the loops there are
        m_bStopped = false;
        m_runStop = std::stop_source();
        auto core = MakeCore();
        bool copying = false;
        StopWhen(*core, c.how, [&](const CProgress& progress) {
            copying = copying || progress.task == ETask::Copy;
            return c.afterACommit ? copying && progress.task == ETask::Files && progress.done > 0
                                  : progress.task == ETask::Check && progress.done > 0;
        });
        EXPECT_FALSE(core->Restore(backup));
        ASSERT_TRUE(m_bStopped);
        EXPECT_TRUE(m_bCouldCancel);
        ASSERT_TRUE(core->LastRestore());
        const CRestoreOutcome outcome = *core->LastRestore();
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_EQ(outcome.restored.empty(), !c.afterACommit);
        EXPECT_LT(outcome.restored.size(), std::size_t(kBankCount));
        for (int bank = 0; bank < kBankCount; ++bank) {
            SCOPED_TRACE(bank);
            const bool restored =
                std::find(outcome.restored.begin(), outcome.restored.end(), bank) != outcome.restored.end();
            EXPECT_EQ(SnapshotFolder(BankFolderPath(m_strRoot, bank)), restored ? backedUp[bank] : old[bank]);
        }
        const CNotice told = CBackupController::RestoreStoppedNotice(outcome, core->LastRestoreBanks());
        EXPECT_EQ(LastNotice(), told.text);
        if (c.afterACommit) {
            EXPECT_TRUE(told.text.startsWith(QStringLiteral("The restore was stopped. Banks 0, ")));
            EXPECT_TRUE(told.text.endsWith(QStringLiteral(", 9, 10 are as they were.")));
        } else {
            EXPECT_EQ(told.text, QStringLiteral("The restore was stopped; nothing was changed."));
        }
        EXPECT_EQ(core->Busy(), EBusy::None);
    }
}

// Several files: the one under way stops before its bank is written, the
// ones after it do not start; one file: its bank is as it was.
TEST_F(CoreCancelTest, AStoppedImportNamesWhatWasImported)
{
    ASSERT_TRUE(PlaceTranscoder(m_dir.path() + "/program/"));
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 4), 5 * kBytesPerSecond));
    ASSERT_TRUE(WriteLoopName(m_strRoot, 4, QStringLiteral("FOUR")).Succeeded());
    const CFolderSnapshot four = SnapshotFolder(BankFolderPath(m_strRoot, 4));
    QStringList files;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        files << m_dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(MakeMp3(files.back(), 1.2));
    }
    ImportRequest request;
    request.pauseMs = 0;
    {
        auto core = MakeCore(3);
        m_front.answers = {EAnswer::Yes};   // bank 4's loop is replaced
        StopWhen(*core, EStop::CancelTask,
                 [](const CProgress& progress) { return progress.task == ETask::ImportFile && progress.done == 2; });
        EXPECT_TRUE(core->Import(request, files));
        ASSERT_TRUE(m_bStopped);
        EXPECT_TRUE(m_bCouldCancel);
        EXPECT_EQ(ReadLoopName(m_strRoot, 3), QStringLiteral("a"));
        EXPECT_EQ(SnapshotFolder(BankFolderPath(m_strRoot, 4)), four);
        EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, 5)));
        EXPECT_FALSE(core->LastImportComplete());
        EXPECT_EQ(LastNotice(), QStringLiteral("The import was stopped.\nImported: a.mp3 (bank 3)\n"
                                               "Not imported, their banks are as they were: b.mp3 (bank 4), c.mp3 (bank 5)"));
        EXPECT_EQ(core->Busy(), EBusy::None);
    }
    {
        m_bStopped = false;
        m_front.notices.clear();
        auto core = MakeCore(4);
        m_front.answers = {EAnswer::Yes};
        StopWhen(*core, EStop::CancelTask, [](const CProgress& progress) { return progress.task == ETask::Convert; });
        EXPECT_TRUE(core->Import(request, {files[1]}));
        ASSERT_TRUE(m_bStopped);
        EXPECT_EQ(SnapshotFolder(BankFolderPath(m_strRoot, 4)), four);
        EXPECT_EQ(m_front.NoticeTexts(), QStringList{CTrellanCore::ImportStoppedNotice(4).text});
    }
}

// A stopped export leaves the file there was as it was, and no other file.
TEST_F(CoreCancelTest, AStoppedExportWritesNothing)
{
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 3), 5 * kBytesPerSecond));
    ASSERT_TRUE(WriteLoopName(m_strRoot, 3, QStringLiteral("LOOPER")).Succeeded());
    const QString folder = m_dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + "/LOOPER.wav";
    ASSERT_TRUE(WriteBytes(target, QByteArray("the user's own file")));
    auto core = MakeCore();
    m_front.choices[EChoice::ExportFile] = target;
    StopWhen(*core, EStop::CancelTask, [](const CProgress& progress) { return progress.task == ETask::Export; });
    EXPECT_EQ(core->Export(3), ELoopOutcome::Cancelled);
    ASSERT_TRUE(m_bStopped);
    EXPECT_TRUE(m_bCouldCancel);
    EXPECT_EQ(EntriesOf(folder), QStringList{QStringLiteral("LOOPER.wav")});
    EXPECT_EQ(SnapshotFolder(folder).at(QStringLiteral("LOOPER.wav")), QByteArray("the user's own file"));
    EXPECT_EQ(LastNotice(), ExportResultText({ExportResult::Stopped, {}}, target));
    EXPECT_EQ(core->Busy(), EBusy::None);
}

// Neither a rename's short write nor a firmware update can be cancelled;
// CancelTask then changes nothing.
TEST_F(CoreCancelTest, OnlyLongWorkCanBeCancelled)
{
    ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 3), kBytesPerSecond));
    ASSERT_TRUE(WriteLoopName(m_strRoot, 3, QStringLiteral("LOOPER")).Succeeded());
    CTrellanCore::COptions options;
    options.appDir = m_dir.path() + "/program/";
    CTrellanCore core(m_front, options);   // on a worker: the write runs while the test looks
    core.State().m_bConnected = 1;
    core.SetDriveRoot(m_strRoot);
    EXPECT_FALSE(core.CanCancel()) << "nothing runs";
    m_front.choices[EChoice::LoopName] = QStringLiteral("Solo");
    ASSERT_EQ(core.Rename(3), ELoopOutcome::Running);
    EXPECT_EQ(core.Busy(), EBusy::Write);
    EXPECT_FALSE(core.CanCancel());
    core.CancelTask();
    ASSERT_TRUE(PumpUntil([&] { return !core.IsBusy() && core.RunningWorkerCount() == 0; }));
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), QStringLiteral("Solo"));

    core.State().m_bUpdating = 1;
    EXPECT_FALSE(core.CanCancel()) << "a firmware transfer";
    core.State().m_bUpdating = 0;
}

}  // namespace
