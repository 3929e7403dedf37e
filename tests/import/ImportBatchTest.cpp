// SPDX-License-Identifier: GPL-3.0-or-later
// Several files into consecutive banks: the plan, and the batch with the real
// ffmpeg (and a stand-in that hangs, for the stop) into a temporary volume.
#include "import/ImportBatch.h"

#include "common/DeviceKind.h"
#include "import/DiagnosticLog.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

TEST(ImportBatchPlan, FillsTheBanksFromTheFirstNeverPastTheLast)
{
    const QStringList three{"/a.mp3", "/b.mp3", "/c.mp3"};
    struct Case {
        QStringList files;
        int firstBank;
        std::vector<int> banks;
        QStringList notFitting;
    };
    // Each case gives the files, the first bank, the banks the plan should use and the files left
    // over. With three files from bank 9, only banks 9 and 10 are used and /c.mp3 is left over, so
    // bank 10 is the last bank. From bank 10 only /a.mp3 fits. An empty list gives an empty plan.
    const Case cases[] = {
        {three, 0, {0, 1, 2}, {}},
        {three, 9, {9, 10}, {"/c.mp3"}},
        {three, 10, {10}, {"/b.mp3", "/c.mp3"}},
        {{"/a.mp3"}, 4, {4}, {}},
        {{}, 4, {}, {}},
    };
    for (const Case& c : cases) {
        const ImportBatchPlan plan = PlanImportBatch(c.files, c.firstBank);
        std::vector<int> banks;
        // Plan items line up by position with the input files, and the plan leaves every item's
        // loop name empty.
        for (qsizetype i = 0; i < qsizetype(plan.items.size()); ++i) {
            banks.push_back(plan.items[std::size_t(i)].bank);
            EXPECT_EQ(plan.items[std::size_t(i)].sourcePath, c.files[i]);
            EXPECT_TRUE(plan.items[std::size_t(i)].loopName.isEmpty());
        }
        // Streaming firstBank into the failure message tells which case broke, because the cases
        // have no names.
        EXPECT_EQ(banks, c.banks) << c.firstBank;
        EXPECT_EQ(plan.notFitting, c.notFitting) << c.firstBank;
    }
}

TEST(ImportBatchTexts, TheQuestionNamesHowManyAndTheSummaryEveryFile)
{
    struct Question {
        std::vector<int> banks;
        QStringList names;
        const char* text;
    };
    // A single loop gets the short form with no count. Two or more get the count, commas between
    // the names and "and" before the last one.
    const Question questions[] = {
        {{4}, {"Riff"}, "Replace 'Riff' in bank 4?"},
        {{4, 6}, {"Riff", "Song"}, "Replace 2 loops: 'Riff' in bank 4 and 'Song' in bank 6?"},
        {{4, 6, 7}, {"Riff", "Song", "Take 2"}, "Replace 3 loops: 'Riff' in bank 4, 'Song' in bank 6 and 'Take 2' in bank 7?"},
    };
    for (const Question& q : questions) {
        const CNotice notice = ReplaceLoopsQuestion(q.banks, q.names);
        EXPECT_EQ(notice.text, QString::fromUtf8(q.text));
        EXPECT_EQ(notice.icon, ENoticeIcon::Question);
    }

    // Three files were run and one did not fit, so the summary covers four files in all.
    ImportBatchSummary summary;
    summary.files = {
        {.sourcePath = "/m/One.mp3", .bank = 8, .outcome = ImportOutcome::Done, .messages = {"Done!"}},
        {.sourcePath = "/m/Broken.mp3", .bank = 9, .outcome = ImportOutcome::Failed,
         .messages = {"Convert Error! Please try again!"}},
        {.sourcePath = "/m/Hush.wav", .bank = 10, .outcome = ImportOutcome::Done, .messages = {"Done!"},
         .note = "The file is silent."}};
    summary.notFitting = {"/m/Four.mp3"};
    // "2 of 4": the count includes the not-fitting file, and both Done outcomes count, Hush
    // included. Only files with something to say get a line. Broken gets its failure message, and
    // Hush gets its note in place of "Done!". One.mp3, done with no note, gets no line. The
    // not-fitting file is named along with the last bank.
    const CNotice partly = BatchSummaryNotice(summary);
    EXPECT_EQ(partly.text, QStringLiteral("2 of 4 files imported.\n"
                                          "Bank 9, Broken.mp3: Convert Error! Please try again!\n"
                                          "Bank 10, Hush.wav: The file is silent.\n"
                                          "No bank left for Four.mp3 (bank 10 is the last)."));
    // Any failed or left-over file makes the notice a warning.
    EXPECT_EQ(partly.icon, ENoticeIcon::Warning);
    // Dropping Broken and the left-over file leaves 2 of 2. Hush's note is still listed, but the
    // icon becomes Information.
    summary.files.erase(summary.files.begin() + 1);
    summary.notFitting.clear();
    const CNotice whole = BatchSummaryNotice(summary);
    EXPECT_EQ(whole.text, QStringLiteral("2 of 2 files imported.\nBank 10, Hush.wav: The file is silent."));
    EXPECT_EQ(whole.icon, ENoticeIcon::Information);
}

// Records what the batch shows, as "event" strings in order.
class CRecordingBatchView : public IImportBatchView {
public:
    void BeginFile(int index, int count, const ImportFileResult& file) override
    {
        events << QStringLiteral("begin %1/%2 bank %3").arg(index).arg(count).arg(file.bank);
        m_bStarted = true;
        m_bFileBegun = true;
    }
    // Only the first progress value after each BeginFile is kept. This shows whether every file's
    // bar starts from the same value.
    void SetConvertProgress(int percent) override
    {
        if (m_bFileBegun)
            firstConvert.push_back(percent);
        m_bFileBegun = false;
    }
    // Format steps are not recorded. Only the batch-level order matters to these tests.
    void PrepareFormatSteps(int) override {}
    void SetFormatStep(int) override {}
    void SetBankRow(int bank, const QString& name, const QString&) override
    {
        events << QStringLiteral("row %1 %2").arg(bank).arg(name);
    }
    void EndFile(int index, int count, const ImportFileResult& file) override
    {
        // The outcome is written as its int value, so the tests build expected strings with
        // int(ImportOutcome::...).
        events << QStringLiteral("end %1/%2 bank %3 %4").arg(index).arg(count).arg(file.bank).arg(int(file.outcome));
        results.push_back(file);
    }
    void ShowBatchSummary(const ImportBatchSummary& s) override
    {
        events << QStringLiteral("summary");
        summary = s;
    }
    void CloseProgress() override { events << QStringLiteral("close"); }
    // The test thread polls this while the batch runs on another thread.
    bool Started() const { return m_bStarted; }

    QStringList events;
    std::vector<int> firstConvert;   // each file's first Convert value
    std::vector<ImportFileResult> results;
    ImportBatchSummary summary;

private:
    std::atomic<bool> m_bStarted{false};   // read by the thread that stops the batch
    // Set by BeginFile and cleared by the first SetConvertProgress. It is touched only on the
    // batch's thread.
    bool m_bFileBegun = false;
};

class ImportBatch : public CImportRig {
protected:
    void SetUp() override
    {
        CImportRig::SetUp();
        // Each batch test starts from this shared request. The stop test overrides its transcoder.
        m_common = VolumeRequest();
    }
    // Gives a bank a placeholder loop named "Old", so a test can check later whether the batch
    // left the bank untouched. Its ASSERTs end only this helper, not the calling test.
    void PutOldLoop(int bank)
    {
        ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, bank)));
        ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, bank), QByteArray("old loop")));
        ASSERT_TRUE(WriteLoopName(m_strRoot, bank, "Old").Succeeded());
    }

    ImportRequest m_common;
    CRecordingBatchView m_view;
};

TEST_F(ImportBatch, AFailingFileCostsNothingOfTheOthersOrOfItsBank)
{
    ASSERT_TRUE(MakeMp3(Media("One.mp3"), 1.2));
    ASSERT_TRUE(MakeJunkFile(Media("Broken.mp3")));
    ASSERT_TRUE(MakeMp3(Media("Three.mp3"), 1.2));
    PutOldLoop(9);
    // Four files from bank 8 take banks 8, 9 and 10. Four.mp3 is left over, so it never has to
    // exist on disk.
    const ImportBatchPlan plan = PlanImportBatch(
        {Media("One.mp3"), Media("Broken.mp3"), Media("Three.mp3"), Media("Four.mp3")}, 8);
    // Only bank 9 already holds a loop; banks 8 and 10 are empty.
    EXPECT_EQ(LoopsToReplace(plan, m_strRoot), std::vector<int>{9});
    EXPECT_EQ(ReplaceLoopsQuestion(LoopsToReplace(plan, m_strRoot), {"Old"}).text,
              QStringLiteral("Replace 'Old' in bank 9?"));

    // Run with no stop token, so the batch goes through every planned file.
    const ImportBatchSummary summary = CImportBatch(m_common, plan, m_view, m_log, m_durations).Run();

    const int done = int(ImportOutcome::Done);
    const int failed = int(ImportOutcome::Failed);
    // The counts say 3, not 4, because the left-over file is never begun. The failed file has
    // begin and end events but no row event. The summary comes before close.
    EXPECT_EQ(m_view.events,
              (QStringList{"begin 1/3 bank 8", "row 8 One", QStringLiteral("end 1/3 bank 8 %1").arg(done),
                           "begin 2/3 bank 9", QStringLiteral("end 2/3 bank 9 %1").arg(failed), "begin 3/3 bank 10",
                           "row 10 Three", QStringLiteral("end 3/3 bank 10 %1").arg(done), "summary", "close"}));
    ASSERT_EQ(summary.files.size(), 3u);
    EXPECT_EQ(summary.files[0].messages, QStringList{"Done!"});
    // The failing file's message with ffmpeg's last error line under it, and its cause.
    ASSERT_EQ(summary.files[1].messages.size(), 1);
    EXPECT_TRUE(summary.files[1].messages[0].startsWith("Convert Error! Please try again!\n" + Media("Broken.mp3") + ": "))
        << summary.files[1].messages[0].toStdString();
    // The cause carries the transcoder's exit status, separate from the text shown to the user.
    EXPECT_EQ(summary.files[1].cause, QStringLiteral("transcoder: exit status 1"));
    EXPECT_EQ(summary.notFitting, QStringList{Media("Four.mp3")});
    EXPECT_EQ(summary.Imported(), 2);
    EXPECT_FALSE(summary.Complete());
    EXPECT_EQ(ReadLoopName(m_strRoot, 8), QStringLiteral("One"));
    // Bank 9's old bytes and name survive the failed import into it.
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 9)), QByteArray("old loop"));
    EXPECT_EQ(ReadLoopName(m_strRoot, 9), QStringLiteral("Old"));
    EXPECT_EQ(ReadLoopName(m_strRoot, 10), QStringLiteral("Three"));
    // Each file's conversion starts the bar afresh (the failing one too).
    EXPECT_EQ(m_view.firstConvert, (std::vector<int>{0, 0, 0}));

    // All of them fitting and imported: complete.
    m_view.events.clear();
    // The view is reused. Only its events are cleared, so firstConvert and results keep growing,
    // but only the last event is checked here.
    const ImportBatchSummary whole =
        CImportBatch(m_common, PlanImportBatch({Media("One.mp3")}, 0), m_view, m_log, m_durations).Run();
    EXPECT_TRUE(whole.Complete());
    EXPECT_EQ(m_view.events.last(), QStringLiteral("close"));
}

TEST_F(ImportBatch, StopEndsTheCurrentFileAndLeavesTheRest)
{
    ASSERT_TRUE(MakeMp3(Media("One.mp3"), 1.2));
    // The fake transcoder prints a Duration line, then sleeps 600 s, so the conversion never ends
    // on its own.
    ASSERT_TRUE(MakeFakeTranscoder(Media("hangs"), "echo '  Duration: 00:10:00.00, start'\nexec sleep 600"));
    PutOldLoop(3);
    m_common.transcoder = Media("hangs");
    std::stop_source stop;
    ImportBatchSummary summary;
    // The batch runs on its own thread so this thread can request the stop.
    std::thread run([&] {
        summary = CImportBatch(m_common, PlanImportBatch({Media("One.mp3"), Media("One.mp3")}, 3), m_view, m_log,
                               m_durations)
                      .Run(stop.get_token());
    });
    // Started turns true at the first BeginFile, before the stop is requested.
    while (!m_view.Started())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
    run.join();
    // The summary lists both planned files, including the one never begun.
    ASSERT_EQ(summary.files.size(), 2u);
    EXPECT_EQ(summary.files[0].outcome, ImportOutcome::Cancelled);
    EXPECT_EQ(summary.files[1].outcome, ImportOutcome::Cancelled);
    EXPECT_EQ(summary.Imported(), 0);
    // The second file never began.
    EXPECT_EQ(m_view.events.filter("begin").size(), 1);
    // Bank 3's old loop is untouched, and bank 4's folder was never created.
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 3)), QByteArray("old loop"));
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 4)));
}

}  // namespace
