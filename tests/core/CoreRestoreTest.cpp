// SPDX-License-Identifier: GPL-3.0-or-later
// What a backup or a restore tells, with its cause: a backup that cannot be
// written, a damaged backup, chosen banks beside a damaged one, and the
// folder that holds the backups instead of one backup.
#include "core/TrellanCore.h"
#include "core/CoreTestSupport.h"
#include "core/RecordingFrontEnd.h"
#include "library/BackupController.h"
#include "library/BankPaths.h"
#include "support/BackupFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture: a pedal volume that has two backups of one fill, then has its volume replaced by a
// second fill. m_original is a snapshot of the first fill and m_changed of the second, so any
// restored bank differs from m_changed.
class CoreRestoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        CoreApp();
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + "/volume/";
        m_strBackups = m_dir.path() + "/backups";
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 1));
        // Two backups made at different times, the second later, so BackupsIn lists m_strOlder
        // before m_strNewer.
        m_strOlder = MakeBackup(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        m_strNewer = MakeBackup(QDateTime(QDate(2026, 3, 5), QTime(1, 2, 3)));
        ASSERT_FALSE(m_strNewer.isEmpty());
        m_original = SnapshotFolder(m_strRoot);
        // Refilling with another fill makes a restore visible: without it, a restored volume would
        // equal the unrestored one.
        ASSERT_TRUE(QDir(m_strRoot).removeRecursively());
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
        m_changed = SnapshotFolder(m_strRoot);
    }
    QString MakeBackup(const QDateTime& when)
    {
        CBackupRequest request;
        request.root = m_strRoot;
        request.targetFolder = m_strBackups;
        request.when = when;
        CRecordingProgress progress;
        // The job runs directly rather than through a core, so no notice or question reaches
        // m_front before a test starts.
        const CBackupOutcome outcome = CBackupJob(request, progress).Run();
        // An EXPECT rather than an ASSERT, so SetUp goes on and the returned folder may be empty;
        // only the newer one is asserted non-empty.
        EXPECT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
        return outcome.folder;
    }
    std::unique_ptr<CTrellanCore> MakeCore()
    {
        CTrellanCore::COptions options;
        options.bInline = true;
        options.appDir = m_dir.path() + "/program/";
        // Built directly, not by MakeConnectedCore: only the connected flag and the drive root are
        // set. Inline work means each call has finished when it returns.
        auto core = std::make_unique<CTrellanCore>(m_front, options);
        core->State().m_bConnected = 1;
        core->SetDriveRoot(m_strRoot);
        return core;
    }
    void DamageLoop(const QString& backup, int bank)
    {
        // LoopWavPath with an empty root gives the loop's path inside a volume, so this names the
        // loop inside the backup folder.
        const QString path = backup + u'/' + LoopWavPath({}, bank);
        QByteArray loop = ReadBytes(path);
        // Flipping the lowest bit of the middle byte keeps the size but changes the content. For a
        // 1000-byte loop, byte 500 changes, and the restore then reports that the SHA-256 differs.
        loop[loop.size() / 2] = char(loop[loop.size() / 2] ^ 1);
        ASSERT_TRUE(WriteBytes(path, loop));
    }
    // Needs at least one recorded notice; back() on an empty list is undefined.
    const CNotice& LastNotice() const { return m_front.notices.back(); }

    class CRecordingProgress : public IBackupProgress {
    public:
        void SetBackupProgress(const CBackupProgress&) override {}
    };

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strBackups;
    QString m_strOlder;
    QString m_strNewer;
    CFolderSnapshot m_original;
    CFolderSnapshot m_changed;
    CRecordingFrontEnd m_front;
};

// Every failure's notice keeps the program's text and carries the cause.
TEST_F(CoreRestoreTest, AFailureCarriesItsCause)
{
    DamageLoop(m_strNewer, 4);
    // A plain file where a folder is needed makes the backup target's parent impossible to create.
    ASSERT_TRUE(WriteBytes(m_dir.filePath("a file"), "not a folder"));
    struct Case {
        const char* name;
        std::function<bool(CTrellanCore&)> run;
        QString text;
        QString cause;   // part of it
    };
    const Case cases[] = {
        {"a backup into a folder that cannot be made",
         [&](CTrellanCore& core) { return core.Backup(m_dir.filePath("a file") + "/backups"); },
         QStringLiteral("The backup failed; no backup was made."), QStringLiteral("Not a directory")},
        {"a damaged backup", [&](CTrellanCore& core) { return core.Restore(m_strNewer); },
         QStringLiteral("This backup cannot be restored; nothing was changed."),
         QStringLiteral("BANK4/Looper.wav: damaged: its SHA-256 differs")},
        {"a folder that is no backup", [&](CTrellanCore& core) { return core.Restore(m_dir.path()); },
         QStringLiteral("This backup cannot be restored; nothing was changed."), QStringLiteral("manifest.json: missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_front.notices.clear();
        auto core = MakeCore();
        EXPECT_FALSE(c.run(*core));
        ASSERT_FALSE(m_front.notices.empty());
        EXPECT_EQ(LastNotice().text, c.text);
        EXPECT_TRUE(LastNotice().cause.contains(c.cause)) << LastNotice().cause.toStdString();
        // Every failing run, backup or restore, leaves the volume exactly as the second fill left
        // it.
        EXPECT_EQ(SnapshotFolder(m_strRoot), m_changed);
    }
}

TEST_F(CoreRestoreTest, ChosenBanksNameTheDamagedOthers)
{
    DamageLoop(m_strNewer, 9);
    auto core = MakeCore();
    m_front.answers = {EAnswer::Yes};
    // Only banks 0 and 3 are asked for. The damaged bank 9 lies outside them, is named in the
    // notice and does not stop the restore.
    EXPECT_TRUE(core->Restore(m_strNewer, std::vector<int>{0, 3}));
    EXPECT_EQ(LastNotice().text, QStringLiteral("The loops of banks 0, 3 were restored.\n"
                                                 "Bank 9 of the backup is damaged and was not restored."));
    EXPECT_TRUE(LastNotice().cause.startsWith(QStringLiteral("BANK9/Looper.wav: damaged: its SHA-256 differs\n")))
        << LastNotice().cause.toStdString();
    const CFolderSnapshot now = SnapshotFolder(m_strRoot);
    // Differs from both snapshots: the chosen banks hold the first fill, and the rest still hold
    // the second.
    EXPECT_NE(now, m_changed);
    EXPECT_NE(now, m_original);
}

// The folder the backups are made in stands for its newest backup when the
// user takes the offer; otherwise nothing is restored.
TEST_F(CoreRestoreTest, TheFolderOfBackupsOffersTheNewest)
{
    const QStringList held{QFileInfo(m_strOlder).fileName(), QFileInfo(m_strNewer).fileName()};
    EXPECT_EQ(BackupsIn(m_strBackups), held);
    // A subfolder without a manifest is not counted as a backup.
    ASSERT_TRUE(QDir().mkpath(m_strBackups + "/not a backup"));
    EXPECT_EQ(BackupsIn(m_strBackups), held);
    {
        auto core = MakeCore();
        m_front.answers = {EAnswer::No};
        EXPECT_FALSE(core->Restore(m_strBackups));
        EXPECT_EQ(m_front.questions, QStringList{CBackupController::NewestBackupQuestion(held).text});
        // The question names the newest backup, the last entry of the list.
        EXPECT_TRUE(m_front.questions.front().contains(held.last()));
        EXPECT_FALSE(core->LastRestore());
        EXPECT_EQ(SnapshotFolder(m_strRoot), m_changed);
    }
    {
        m_front.questions.clear();
        auto core = MakeCore();
        // Two answers: one takes the newest backup, the other allows the loops to be replaced.
        m_front.answers = {EAnswer::Yes, EAnswer::Yes};   // the newest, then replace the loops
        EXPECT_TRUE(core->Restore(m_strBackups));
        EXPECT_EQ(m_front.questions.size(), 2);
        EXPECT_EQ(SnapshotFolder(m_strRoot), m_original);
    }
}

}  // namespace
