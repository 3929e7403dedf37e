// SPDX-License-Identifier: GPL-3.0-or-later
// The state record and the loop library controller on a temporary volume,
// seen through a recording view.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/LibraryState.h"
#include "library/LoopLibrary.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// One second of data at 44100 frames of 4 bytes.
constexpr std::uint32_t kBytesPerSecond = 176400;

// Stands in for the window: answers the questions, records what it was told.
class CRecordingView : public ILoopLibraryView {
public:
    // Records the question text and buttons, runs the hook, then returns the preset answer.
    bool Ask(const CNotice& question, EQuestionButtons buttons) override
    {
        asked.push_back(question.text);
        lastButtons = buttons;
        if (onQuestion)
            onQuestion();
        return answer;
    }
    void ShowNotice(const CNotice& notice) override { notices.push_back(notice); }
    // Returns the preset name; the rename test shows that an empty name counts as a cancel.
    QString AskNewName(int) override
    {
        if (onQuestion)
            onQuestion();
        return newName;
    }
    // Counting calls shows whether an operation reached the file chooser; an empty target counts
    // as a cancel.
    QString AskExportTarget(int) override
    {
        ++exportTargetsAsked;
        if (onQuestion)
            onQuestion();
        return target;
    }
    // At most one bank plays at a time here, and -1 means none.
    bool IsBankPlaying(int bank) const override { return bank == playingBank; }
    // Records the stop and clears the playing bank, so a second check finds nothing playing.
    void StopPlayback() override
    {
        calls.push_back(QStringLiteral("stop"));
        playingBank = -1;
    }
    // Calls are listed in order, so tests can check that the stop, the release and the row update
    // come in that sequence.
    void ReleaseBankFile(int bank) override { calls.push_back(QStringLiteral("release %1").arg(bank)); }
    void ShowRow(int bank) override { calls.push_back(QStringLiteral("row %1").arg(bank)); }

    QStringList NoticeTexts() const
    {
        QStringList texts;
        for (const CNotice& notice : notices)
            texts << notice.text;
        return texts;
    }

    bool answer = true;
    QString newName = QStringLiteral("Solo");
    QString target;
    int playingBank = -1;
    std::function<void()> onQuestion;   // runs while a question or dialog is open
    EQuestionButtons lastButtons = EQuestionButtons::OkCancel;
    QStringList asked;
    std::vector<CNotice> notices;
    QStringList calls;
    int exportTargetsAsked = 0;
};

class LoopLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The volume is a subfolder of the temporary folder, so a test can move it away and back.
        m_strRoot = m_dir.path() + "/volume/";
        // Bank 3 holds a 5-second loop with no name file, so its name reads as the default
        // "LOOPER".
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 3), 5 * kBytesPerSecond));
        m_state.SetDriveRoot(m_strRoot);
        // The connected flag, row and duration entry are set to match that loop.
        m_state.m_bConnected = 1;
        m_state.SetRow(3, {QStringLiteral("LOOPER"), QStringLiteral("00:00:05")});
        m_state.m_mapDurations.InsertIfAbsent(QStringLiteral("LOOPER"), 5);
        m_view.target = m_dir.path() + "/take.wav";
    }
    bool BankIntact() const
    {
        // The size check is 44 header bytes plus five seconds: 44 + 882000 = 882044 bytes.
        return QFileInfo(LoopWavPath(m_strRoot, 3)).size() == 44 + 5 * kBytesPerSecond &&
               ReadLoopName(m_strRoot, 3) == QStringLiteral("LOOPER");
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    CLibraryState m_state;
    CRecordingView m_view;
    // Declared after m_state and m_view, so both exist when the library is built with references
    // to them.
    CLoopLibrary m_library{m_state, m_view};
};

TEST_F(LoopLibraryTest, RenameWritesTheNameThenTheRowAndTheDurations)
{
    m_view.newName = QString(40, u'x');
    // The 40-character name is stored as its first 30 characters, and its duration entry moves
    // from "LOOPER" to the new name.
    EXPECT_EQ(m_library.Rename(3), ELoopOutcome::Done);
    const QString stored(30, u'x');
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), stored);
    EXPECT_EQ(m_state.Row(3), (CBankRow{stored, QStringLiteral("00:00:05")}));
    EXPECT_EQ(m_state.m_mapDurations.Lookup(stored), 5);
    EXPECT_FALSE(m_state.m_mapDurations.Lookup(QStringLiteral("LOOPER")).has_value());
    // Only the row is redrawn; playback is not touched.
    EXPECT_EQ(m_view.calls, QStringList{QStringLiteral("row 3")});
    EXPECT_TRUE(m_view.notices.empty());

    // Cancelled: nothing changes.
    m_view.newName.clear();
    EXPECT_EQ(m_library.Rename(3), ELoopOutcome::Cancelled);
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), stored);
}

TEST_F(LoopLibraryTest, ARenameThatCannotBeWrittenKeepsTheRowAndSaysWhy)
{
    ASSERT_TRUE(QDir().mkpath(LoopNamePath(m_strRoot, 3)));   // a folder where the name file goes
    // The failure keeps the row under the old name and shows one notice whose cause names the
    // path; LastNotice returns that same notice.
    EXPECT_EQ(m_library.Rename(3), ELoopOutcome::Failed);
    EXPECT_EQ(m_state.Row(3).name, QStringLiteral("LOOPER"));
    ASSERT_EQ(m_view.notices.size(), 1u);
    EXPECT_EQ(m_view.notices[0].text, QStringLiteral("Rename failed: the new name could not be written to the device."));
    EXPECT_TRUE(m_view.notices[0].cause.contains(LoopNamePath(m_strRoot, 3)));
    EXPECT_EQ(m_library.LastNotice().text, m_view.notices[0].text);
}

TEST_F(LoopLibraryTest, DeleteAsksStopsTheBanksPreviewAndEmptiesTheBank)
{
    // Answering No returns Cancelled before any file is touched.
    m_view.answer = false;
    EXPECT_EQ(m_library.Delete(3), ELoopOutcome::Cancelled);
    EXPECT_EQ(m_view.asked, QStringList{QStringLiteral("Are you sure delete 'LOOPER' from your device?")});
    EXPECT_EQ(m_view.lastButtons, EQuestionButtons::YesNo);
    EXPECT_TRUE(BankIntact());

    m_view.answer = true;
    m_view.playingBank = 3;
    EXPECT_EQ(m_library.Delete(3), ELoopOutcome::Done);
    // With the bank playing, the preview stops before the bank's file is released, and the row is
    // updated last.
    EXPECT_EQ(m_view.calls, (QStringList{"stop", "release 3", "row 3"}));
    EXPECT_FALSE(m_state.HoldsLoop(3));
    // The folder stays but is emptied, and the duration map still maps "LOOPER" to 5.
    EXPECT_TRUE(QFileInfo(BankFolderPath(m_strRoot, 3)).isDir());
    EXPECT_TRUE(QDir(BankFolderPath(m_strRoot, 3)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(m_state.m_mapDurations.Lookup(QStringLiteral("LOOPER")), 5);
}

TEST_F(LoopLibraryTest, ADeleteThatFailsShowsWhatTheBankHoldsAndSaysWhy)
{
    // A file in place of the bank folder: the bank cannot be made empty.
    ASSERT_TRUE(QDir(BankFolderPath(m_strRoot, 3)).removeRecursively());
    ASSERT_TRUE(WriteBytes(BankFolderPath(m_strRoot, 3), "not a folder"));
    EXPECT_EQ(m_library.Delete(3), ELoopOutcome::Failed);
    EXPECT_EQ(m_view.NoticeTexts(), QStringList{"Delete failed: some files of bank 3 could not be removed."});
    EXPECT_TRUE(m_view.notices[0].cause.contains(BankFolderPath(m_strRoot, 3)));
    // After a failed delete the row still shows no loop.
    EXPECT_FALSE(m_state.HoldsLoop(3));   // the catalogue finds no loop there
    // The file in the folder's place keeps its bytes.
    EXPECT_EQ(ReadBytes(BankFolderPath(m_strRoot, 3)), QByteArray("not a folder"));
}

TEST_F(LoopLibraryTest, ExportGuardsQuestionAndResult)
{
    struct Case {
        const char* what;
        int connected;
        int bank;
        bool playing;
        bool answer;
        QString target;
        ELoopOutcome outcome;
        QStringList said;   // questions, then notices
        bool chooserOpens;
    };
    const QString take = m_dir.path() + "/take.wav";
    const QString playing = QStringLiteral("You selected is playing, Import file will stop it. Continue?");
    // The checks run in this order: connection, selection, a loop in the bank, the playing
    // question, the file chooser, the .wav name, then the copy. Each case stops at one of them.
    const Case cases[] = {
        {"not connected", 0, 3, false, true, take, ELoopOutcome::Refused, {"Device not connected."}, false},
        {"no bank selected", 1, -1, false, true, take, ELoopOutcome::Refused, {"You are not select any item."}, false},
        {"empty bank", 1, 4, false, true, take, ELoopOutcome::Refused,
         {"Export failed: the selected bank holds no loop."}, false},
        {"playing, cancelled", 1, 3, true, false, take, ELoopOutcome::Cancelled, {playing}, false},
        {"chooser cancelled", 1, 3, false, true, QString(), ELoopOutcome::Cancelled, {}, true},
        {"not a wav name", 1, 3, false, true, m_dir.path() + "/take.mp3", ELoopOutcome::Failed,
         {"Export failed: the file name must end in .wav."}, true},
        {"playing, continued", 1, 3, true, true, take, ELoopOutcome::Done, {playing, ExportResultText({}, take)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_view.asked.clear();
        m_view.notices.clear();
        m_view.exportTargetsAsked = 0;
        m_state.m_bConnected = c.connected;
        m_view.playingBank = c.playing ? c.bank : -1;
        m_view.answer = c.answer;
        m_view.target = c.target;
        EXPECT_EQ(m_library.Export(c.bank), c.outcome);
        // Questions come before notices in the expected list.
        EXPECT_EQ(m_view.asked + m_view.NoticeTexts(), c.said);
        EXPECT_EQ(m_view.exportTargetsAsked, c.chooserOpens ? 1 : 0);
        // The target exists only after a Done export; every earlier stop leaves no file.
        EXPECT_EQ(QFileInfo::exists(take), c.outcome == ELoopOutcome::Done);
    }
    // After the last case, the exported file is a byte copy of bank 3's Looper.wav.
    EXPECT_EQ(ReadBytes(take), ReadBytes(LoopWavPath(m_strRoot, 3)));
}

// A copy that fails tells the system's reason; the cause keeps the step.
TEST_F(LoopLibraryTest, FailedExportCopyTellsWhy)
{
    m_state.m_bConnected = 1;
    // The parent folder "gone" does not exist, so creating the target fails.
    m_view.target = m_dir.path() + "/gone/take.wav";
    EXPECT_EQ(m_library.Export(3), ELoopOutcome::Failed);
    EXPECT_EQ(m_view.NoticeTexts(),
              QStringList{QStringLiteral("Export failed: the loop could not be copied to %1 (No such file or directory).")
                              .arg(m_view.target)});
    // The cause names the step and only the file name, while the notice shows the full path.
    EXPECT_EQ(m_library.LastNotice().cause, QStringLiteral("create take.wav: No such file or directory"));
}

// The guards every operation passes: a volume must be there, rename and
// delete wait for a firmware update to end, and the volume after a question
// must be the one the operation began on.
TEST_F(LoopLibraryTest, GuardsRefuseBeforeTouchingTheVolume)
{
    using Operation = ELoopOutcome (CLoopLibrary::*)(int);
    struct Op {
        const char* name;
        Operation run;
    };
    // Member pointers let each guard run against all three operations.
    const Op ops[] = {{"rename", &CLoopLibrary::Rename}, {"delete", &CLoopLibrary::Delete}, {"export", &CLoopLibrary::Export}};
    struct Guard {
        const char* what;
        std::function<void()> before;       // the state when the operation starts
        std::function<void()> onQuestion;   // what happens while its question is open
        QString told;
        bool exportRefused;
    };
    const QString otherRoot = m_dir.path() + "/other/";
    ASSERT_TRUE(QDir().mkpath(otherRoot));
    // Export is refused only by the volume guards; an update in progress does not stop it.
    const Guard guards[] = {
        {"no volume", [&] { m_state.SetDriveRoot({}); }, {}, CLoopLibrary::NoVolumeText(), true},
        {"update running", [&] { m_state.m_bUpdating = 1; }, {}, CLoopLibrary::UpdateRunningText(), false},
        {"volume gone during the question", {}, [&] { m_state.SetDriveRoot({}); }, CLoopLibrary::VolumeChangedText(), true},
        {"another volume during the question", {}, [&] { m_state.SetDriveRoot(otherRoot); },
         CLoopLibrary::VolumeChangedText(), true},
        {"same path, its folder gone during the question", {},
         [&] { ASSERT_TRUE(QDir().rename(m_strRoot, m_dir.path() + "/moved")); }, CLoopLibrary::VolumeChangedText(), true},
        {"update begun during the question", {}, [&] { m_state.m_bUpdating = 1; }, CLoopLibrary::UpdateRunningText(), false},
    };
    for (const Op& op : ops) {
        for (const Guard& guard : guards) {
            SCOPED_TRACE(std::string(op.name) + ": " + guard.what);
            // Each round resets the root, the update flag, the view's records and any exported
            // file.
            m_state.SetDriveRoot(m_strRoot);
            m_state.m_bUpdating = 0;
            m_view.notices.clear();
            m_view.calls.clear();
            QFile::remove(m_view.target);
            if (guard.before)
                guard.before();
            m_view.onQuestion = guard.onQuestion;
            const ELoopOutcome outcome = (m_library.*op.run)(3);
            m_view.onQuestion = {};
            // Moves the volume folder back, so the next round starts from the same volume.
            if (QFileInfo::exists(m_dir.path() + "/moved")) {
                ASSERT_TRUE(QDir().rename(m_dir.path() + "/moved", m_strRoot));
            }
            const bool isExport = op.run == &CLoopLibrary::Export;
            if (isExport && !guard.exportRefused) {
                EXPECT_EQ(outcome, ELoopOutcome::Done);   // export only reads
                continue;
            }
            EXPECT_EQ(outcome, ELoopOutcome::Refused);
            ASSERT_EQ(m_view.notices.size(), 1u);
            EXPECT_EQ(m_view.notices[0].text, guard.told);
            EXPECT_FALSE(m_view.notices[0].cause.isEmpty());
            EXPECT_TRUE(m_view.calls.isEmpty());   // no row, no preview touched
            EXPECT_TRUE(BankIntact());
            EXPECT_FALSE(QFileInfo::exists(m_view.target));
            // An empty root makes the bank path a relative "BANK3", so this checks that nothing
            // was written into the current folder after the root was cleared.
            EXPECT_FALSE(QFileInfo::exists(BankFolderPath({}, 3)));   // nothing in the current folder
        }
    }
}

TEST(VolumeId, NamesThePathAndItsFileSystem)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    const CVolumeId id = VolumeIdOf(root);
    EXPECT_EQ(id.root, root);
    // An existing path gets a nonzero device number, and a missing one gets zero.
    EXPECT_NE(id.device, dev_t(0));
    // Two ids of the same unchanged path compare equal.
    EXPECT_EQ(VolumeIdOf(root), id);
    EXPECT_EQ(VolumeIdOf(root + "missing/").device, dev_t(0));
    EXPECT_TRUE(VolumeIdOf({}).IsEmpty());
    // /proc is a file system of its own.
    EXPECT_NE(VolumeIdOf(QStringLiteral("/proc/")).device, id.device);
}

TEST(LibraryState, RowsOfAnOlderGenerationAreDropped)
{
    CLibraryState state;
    const int first = state.StartRowsGeneration();
    EXPECT_TRUE(state.SetRowOfGeneration(first, 2, {"A", "00:00:01"}));
    const int second = state.StartRowsGeneration();
    // A row for an older generation is refused and not stored.
    EXPECT_FALSE(state.SetRowOfGeneration(first, 3, {"B", "00:00:02"}));
    EXPECT_TRUE(state.SetRowOfGeneration(second, 4, {"C", "00:00:03"}));
    EXPECT_TRUE(state.HoldsLoop(2));
    EXPECT_FALSE(state.HoldsLoop(3));
    EXPECT_EQ(state.Row(4), (CBankRow{"C", "00:00:03"}));

    // ResetRows also starts a new generation, so the second one is stale afterwards.
    state.ResetRows();
    EXPECT_FALSE(state.SetRowOfGeneration(second, 5, {"D", "00:00:04"}));
    for (int bank = 0; bank < kBankCount; ++bank)
        EXPECT_FALSE(state.HoldsLoop(bank)) << bank;
    // Outside 0..10: nothing is written, an empty row is read.
    EXPECT_FALSE(state.SetRowOfGeneration(state.RowsGeneration(), kBankCount, {"E", "x"}));
    EXPECT_EQ(state.Row(-1), CBankRow{});
    // A row with only a duration still holds a loop (its name file is unreadable).
    state.SetRow(6, {QString(), "00:00:09"});
    EXPECT_TRUE(state.HoldsLoop(6));
}

// Scans write rows while the volume goes and comes back: once the last reset
// has happened, no row of an earlier scan is left.
TEST(LibraryState, ResetsWinOverScansOfEarlierVolumes)
{
    CLibraryState state;
    std::atomic<bool> go{true};
    std::vector<std::thread> scans;
    // Each thread reads the generation once per pass and writes every bank with it, while the main
    // thread keeps resetting.
    for (int i = 0; i < 3; ++i)
        scans.emplace_back([&] {
            while (go) {
                const int generation = state.RowsGeneration();
                for (int bank = 0; bank < kBankCount; ++bank)
                    state.SetRowOfGeneration(generation, bank, {"LOOPER", "00:00:01"});
                state.SetDriveRoot(QStringLiteral("/media/pedal/"));
                (void)state.DriveRoot();
            }
        });
    for (int round = 0; round < 200; ++round) {
        state.ResetRows();
        state.SetFirmwareVersion(QString::number(round));
    }
    go = false;
    for (std::thread& scan : scans)
        scan.join();
    // A last reset after the threads end must leave every bank empty; the firmware version is the
    // last value set, from round 199.
    state.ResetRows();
    for (int bank = 0; bank < kBankCount; ++bank)
        EXPECT_FALSE(state.HoldsLoop(bank)) << bank;
    EXPECT_EQ(state.FirmwareVersion(), QStringLiteral("199"));
}

}  // namespace
