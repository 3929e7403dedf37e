// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of backup and restore, without widgets: refusal, the
// question before a restore, the result notices, the remembered folder and
// the offer before a firmware update.
#include "library/BackupController.h"
#include "library/BankPaths.h"
#include "support/BackupFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stands in for the window: it records every progress update, bank row, restore question and
// result notice the controller sends, so a test can count and read them afterwards. ConfirmRestore
// answers with whatever m_bConfirm holds at that moment.
class CScriptedView : public IBackupView {
public:
    void SetBackupProgress(const CBackupProgress& progress) override { m_last = progress; }
    void SetBankRow(int bank, const QString&, const QString&) override { m_aRows.push_back(bank); }
    // The question's text is stored before answering, so the number of stored questions shows
    // whether the controller asked at all, even when the answer is no.
    bool ConfirmRestore(const CNotice& question) override
    {
        m_aQuestions.push_back(question.text);
        return m_bConfirm;
    }
    void ShowBackupResult(const CNotice& result) override { m_aResults.push_back(result); }

    // Starts as yes, so a restore goes ahead unless a test sets this to false first.
    bool m_bConfirm = true;
    CBackupProgress m_last;
    std::vector<int> m_aRows;
    QStringList m_aQuestions;
    std::vector<CNotice> m_aResults;
};

// Each test gets its own temporary folder, a full pedal volume under it, and a controller wired to
// the scripted view and to a busy flag the test can flip.
class BackupController : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Settings are redirected into the temporary folder, so the remembered backup folder
        // starts unset in every test and is written only there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/config");
        // The default backup folder is derived from XDG_DATA_HOME, which is why the tests expect
        // it under "<temp>/data/trellan/backups/".
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        m_strRoot = m_dir.path() + "/volume/";
        ASSERT_TRUE(MakeFullPedal(m_strRoot));
    }
    // Fills only the volume root and the target folder; pedal kind, firmware and time stay at
    // their defaults.
    CBackupRequest Request(const QString& target) const
    {
        CBackupRequest request;
        request.root = m_strRoot;
        request.targetFolder = target;
        return request;
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    CScriptedView m_view;
    // The controller calls the lambda below whenever it decides whether to refuse, so setting this
    // flag mid-test changes the answer without rebuilding the controller.
    bool m_bBusy = false;
    // Declared after m_view and m_bBusy so both exist before the controller takes a reference to
    // the view and captures this.
    CBackupController m_controller{m_view, [this] { return m_bBusy; }};
};

// The refusal exists only while the busy callback returns true, and it comes as a warning with
// some text to show.
TEST_F(BackupController, RefusesWhileAnImportOrUpdateRuns)
{
    EXPECT_FALSE(m_controller.Refusal().has_value());
    m_bBusy = true;
    const std::optional<CNotice> refusal = m_controller.Refusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->icon, ENoticeIcon::Warning);
    EXPECT_FALSE(refusal->text.isEmpty());
}

TEST_F(BackupController, BackupRemembersItsFolderOnlyWhenItSucceeds)
{
    EXPECT_EQ(LastBackupFolder(), m_dir.path() + "/data/trellan/backups/");

    // A plain file sits where the backup folder should be created, so the backup fails at that
    // step.
    const QString blocked = m_dir.path() + "/blocked";
    ASSERT_TRUE(WriteBytes(blocked, "a file, not a folder"));
    CBackupOutcome outcome = m_controller.BackupAll(Request(blocked));
    EXPECT_TRUE(outcome.result.Failed());
    ASSERT_EQ(m_view.m_aResults.size(), 1u);
    EXPECT_EQ(m_view.m_aResults[0].icon, ENoticeIcon::Error);
    EXPECT_TRUE(m_view.m_aResults[0].cause.startsWith("create the backup folder")) << m_view.m_aResults[0].cause.toStdString();
    // The failed backup left the remembered folder at its default.
    EXPECT_EQ(LastBackupFolder(), m_dir.path() + "/data/trellan/backups/");

    const QString chosen = m_dir.path() + "/chosen";
    outcome = m_controller.BackupAll(Request(chosen));
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    ASSERT_EQ(m_view.m_aResults.size(), 2u);
    EXPECT_EQ(m_view.m_aResults[1].icon, ENoticeIcon::Information);
    EXPECT_TRUE(m_view.m_aResults[1].text.contains(outcome.folder));
    // 32 is the number of bank files on a full pedal: 11 banks of three files each, less bank 7's
    // missing name file.
    EXPECT_EQ(m_view.m_last.filesDone, 32);
    EXPECT_EQ(LastBackupFolder(), chosen);
}

TEST_F(BackupController, RestoreAsksOnceBeforeReplacingLoops)
{
    const CBackupOutcome backup = m_controller.BackupAll(Request(m_dir.path() + "/backups"));
    ASSERT_TRUE(backup.result.Succeeded());
    // The pedal is then rebuilt in its second variant, and bank 6's loop is removed, so it differs
    // from the backup in both content and file count.
    const CFolderSnapshot original = SnapshotFolder(m_strRoot);
    QDir(m_strRoot).removeRecursively();
    ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
    ASSERT_TRUE(QFile::remove(LoopWavPath(m_strRoot, 6)));
    const CFolderSnapshot changed = SnapshotFolder(m_strRoot);

    m_view.m_bConfirm = false;
    CRestoreOutcome outcome = m_controller.RestoreFrom(m_strRoot, backup.folder);
    EXPECT_TRUE(outcome.cancelled);
    // 10 counts the loops the rebuilt pedal holds: its 11 banks, less bank 6 whose loop was
    // removed.
    EXPECT_EQ(m_view.m_aQuestions, QStringList{"The backup replaces 10 loops on the pedal. Restore it?"});
    EXPECT_EQ(m_view.m_aResults.size(), 1u);   // only the backup's
    // Declining changed nothing on the pedal and added no result notice.
    EXPECT_EQ(SnapshotFolder(m_strRoot), changed);

    m_view.m_bConfirm = true;
    outcome = m_controller.RestoreFrom(m_strRoot, backup.folder);
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_EQ(m_view.m_aQuestions.size(), 2);
    ASSERT_EQ(m_view.m_aResults.size(), 2u);
    EXPECT_EQ(m_view.m_aResults[1].text, "The loops of banks 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 were restored.");
    // The details say what was checked, and where it was read from.
    EXPECT_TRUE(m_view.m_aResults[0].cause.startsWith("Every file ")) << m_view.m_aResults[0].cause.toStdString();
    EXPECT_TRUE(m_view.m_aResults[0].cause.endsWith(" checked (SHA-256).")) << m_view.m_aResults[0].cause.toStdString();
    // The restore's details say where its check read the bytes from, which depends on the file
    // system under the temporary folder.
    EXPECT_TRUE(m_view.m_aResults[1].cause.contains("the pedal") || m_view.m_aResults[1].cause.contains("from memory"))
        << m_view.m_aResults[1].cause.toStdString();
    EXPECT_EQ(SnapshotFolder(m_strRoot), original);

    // A damaged backup: no question, the reason, nothing changed.
    QFile::remove(backup.folder + "/BANK2/Wav.inf");
    // With Wav.inf gone from the backup, verification fails first: no question is asked and the
    // notice names the missing file as its cause.
    outcome = m_controller.RestoreFrom(m_strRoot, backup.folder);
    EXPECT_FALSE(outcome.verified);
    EXPECT_EQ(m_view.m_aQuestions.size(), 2);
    ASSERT_EQ(m_view.m_aResults.size(), 3u);
    EXPECT_EQ(m_view.m_aResults[2].text, "This backup cannot be restored; nothing was changed.");
    EXPECT_EQ(m_view.m_aResults[2].cause, "BANK2/Wav.inf: missing");
    EXPECT_EQ(SnapshotFolder(m_strRoot), original);
}

// RestoreResultNotice is static and builds its text from the outcome alone: the failed step
// "BANK5" becomes "bank 5", only the banks in outcome.restored are listed as done, and bank 9 of
// the requested list goes unmentioned because the restore never reached it.
TEST(RestoreResultNotice, NamesTheBankThatFailedAndTheOnesRestored)
{
    CRestoreOutcome outcome;
    outcome.verified = true;
    outcome.restored = {0, 3};
    outcome.result = CResult::Fail("BANK5", "rename Looper.wav: No space left on device");
    const CNotice notice = CBackupController::RestoreResultNotice(outcome, {0, 3, 5, 9});
    EXPECT_EQ(notice.text, "The restore failed at bank 5, which keeps its loop. Banks 0, 3 were restored.");
    // The cause is the step, ": " and the reason, as CResult's Cause gives it.
    EXPECT_EQ(notice.cause, "BANK5: rename Looper.wav: No space left on device");
    EXPECT_EQ(notice.icon, ENoticeIcon::Error);
}

TEST(UpdateBackupOffer, YesNeedsTheBackupNoIsRememberedCancelStops)
{
    // One row per answer: whether the backup callback ran, whether the update continues, and
    // whether the offer would be shown again.
    struct Case {
        CUpdateBackupOffer::EAnswer answer;
        bool backupSucceeds;
        bool updateGoesOn;
        bool backupRan;
        bool askedAgain;
    };
    using A = CUpdateBackupOffer::EAnswer;
    const Case cases[] = {
        {A::Yes, true, true, true, true},
        {A::Yes, false, false, true, true},
        {A::No, true, true, false, false},
        {A::Cancel, true, false, false, true},
    };
    EXPECT_EQ(CUpdateBackupOffer::Question().text, "Back up your loops before updating the firmware?");
    for (const Case& c : cases) {
        // Combines the answer and the backup result into one number, so a failing row can be told
        // apart in the output.
        SCOPED_TRACE(int(c.answer) * 10 + int(c.backupSucceeds));
        // A fresh offer per row, so a remembered No from an earlier row cannot hide the first
        // question.
        CUpdateBackupOffer offer;
        ASSERT_TRUE(offer.ShouldAsk());
        bool ran = false;
        // Answer runs the callback only for Yes; for Yes the update continues only if the backup
        // succeeded, so the callback's return value decides it.
        EXPECT_EQ(offer.Answer(c.answer, [&] { ran = true; return c.backupSucceeds; }), c.updateGoesOn);
        EXPECT_EQ(ran, c.backupRan);
        EXPECT_EQ(offer.ShouldAsk(), c.askedAgain);
    }
}

}  // namespace
