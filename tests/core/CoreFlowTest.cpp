// SPDX-License-Identifier: GPL-3.0-or-later
// The core's flows without a window, through a recording front end: the
// import's questions and run, rename and delete on a worker, the firmware
// file checked before the backup is offered, and the one reading of a bank.
#include "core/TrellanCore.h"
#include "core/CoreTestSupport.h"
#include "core/RecordingFrontEnd.h"
#include "import/ImportBatch.h"
#include "library/BackupController.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "link/FirmwareFile.h"
#include "link/PedalLink.h"
#include "link/UpdateController.h"
#include "support/ImportFixtures.h"
#include "support/LinkTestSupport.h"
#include "support/WavFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kBytesPerSecond = 176400;

// A pedal volume with a loop "LOOPER" of 5 s in bank 3, and a core on it.
class CoreFlowTest : public testing::Test {
protected:
    void SetUp() override
    {
        CoreApp();
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + "/volume/";
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, 3), 5 * kBytesPerSecond));
        ASSERT_TRUE(WriteLoopName(m_strRoot, 3, QStringLiteral("LOOPER")).Succeeded());
    }
    // A core on the volume with the pedal connected and `bank` selected; the
    // rows read in line.
    std::unique_ptr<CTrellanCore> MakeCore(bool inlineWork, int bank = 3)
    {
        CTrellanCore::COptions options;
        options.bInline = inlineWork;
        options.appDir = m_dir.path() + "/program/";
        return MakeConnectedCore(m_front, options, m_strRoot, bank);
    }
    bool BankIntact() const
    {
        return QFileInfo(LoopWavPath(m_strRoot, 3)).size() == 44 + 5 * kBytesPerSecond &&
               ReadLoopName(m_strRoot, 3) == QStringLiteral("LOOPER");
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    CRecordingFrontEnd m_front;
};

TEST_F(CoreFlowTest, ImportAsksBeforeReplacingTheLoopThenRunsIntoTheSelectedBank)
{
    const QString song = m_dir.filePath("Song.mp3");
    ASSERT_TRUE(MakeMp3(song, 1.2));
    ASSERT_TRUE(PlaceTranscoder(m_dir.path() + "/program/"));
    auto core = MakeCore(true);
    ImportRequest request;
    request.loopName = QStringLiteral("Song");
    request.pauseMs = 0;

    // No: nothing is touched.
    m_front.answers = {EAnswer::No};
    EXPECT_FALSE(core->Import(request, {song}));
    EXPECT_EQ(m_front.questions, QStringList{ReplaceLoopQuestion(3, QStringLiteral("LOOPER")).text});
    EXPECT_EQ(m_front.askedButtons, std::vector<EButtons>{EButtons::YesNo});
    EXPECT_TRUE(BankIntact());

    // Yes: the file goes into bank 3, its row changes and "Done!" is told.
    m_front.answers = {EAnswer::Yes};
    EXPECT_TRUE(core->Import(request, {song}));
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), QStringLiteral("Song"));
    EXPECT_EQ(core->State().Row(3), (CBankRow{QStringLiteral("Song"), QStringLiteral("00:00:01")}));
    EXPECT_TRUE(m_front.calls.contains(QStringLiteral("row 3")));
    EXPECT_EQ(m_front.NoticeTexts().last(), QStringLiteral("Done!"));
    EXPECT_TRUE(m_front.Reported(ETask::Convert));
    EXPECT_TRUE(m_front.Reported(ETask::Format));
    EXPECT_EQ(core->LastImport().sourcePath, song);
    EXPECT_EQ(core->LastImport().root, m_strRoot);
    EXPECT_EQ(core->Busy(), EBusy::None);
}

TEST_F(CoreFlowTest, ImportRefusesBeforeAnyQuestion)
{
    struct Case {
        const char* name;
        std::function<void(CTrellanCore&)> setUp;
        QString told;
    };
    const Case cases[] = {
        {"no bank selected", [](CTrellanCore& core) { core.State().m_nSelectedBank = -1; },
         CTrellanCore::NoSelectionText()},
        {"no volume", [](CTrellanCore& core) { core.SetDriveRoot({}); }, CLoopLibrary::NoVolumeText()},
        {"an update runs", [](CTrellanCore& core) { core.State().m_bUpdating = 1; }, CLoopLibrary::UpdateRunningText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingFrontEnd front;
        CTrellanCore::COptions options;
        options.bInline = true;
        CTrellanCore core(front, options);
        core.State().m_bConnected = 1;
        core.State().m_nSelectedBank = 3;
        core.SetDriveRoot(m_strRoot);
        c.setUp(core);
        EXPECT_FALSE(core.Import({}, {m_dir.filePath("Song.mp3")}));
        EXPECT_EQ(front.NoticeTexts(), QStringList{c.told});
        EXPECT_TRUE(front.questions.isEmpty());
        EXPECT_TRUE(BankIntact());
    }
}

// The write to the pedal (with its flush) runs on a worker: the call returns
// while it runs, the core is busy meanwhile, and its end shows in the row.
TEST_F(CoreFlowTest, RenameAndDeleteWriteOnAWorker)
{
    auto core = MakeCore(false);
    m_front.choices[EChoice::LoopName] = QStringLiteral("Solo");
    m_front.stateChanges = 0;
    EXPECT_EQ(core->Rename(3), ELoopOutcome::Running);
    EXPECT_EQ(core->Busy(), EBusy::Write);
    ASSERT_TRUE(PumpUntil([&] { return !core->IsBusy() && core->RunningWorkerCount() == 0; }));
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), QStringLiteral("Solo"));
    EXPECT_EQ(core->State().Row(3).name, QStringLiteral("Solo"));
    EXPECT_EQ(core->State().m_mapDurations.Lookup(QStringLiteral("Solo")), 5);
    EXPECT_TRUE(m_front.calls.contains(QStringLiteral("row 3")));
    EXPECT_GE(m_front.stateChanges, 2) << "busy, then idle";

    // A question while busy is refused with why.
    m_front.answers = {EAnswer::Yes};
    m_front.calls.clear();
    EXPECT_EQ(core->Delete(3), ELoopOutcome::Running);
    EXPECT_EQ(core->Delete(3), ELoopOutcome::Refused);
    ASSERT_TRUE(PumpUntil([&] { return !core->IsBusy() && core->RunningWorkerCount() == 0; }));
    EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, 3)));
    EXPECT_FALSE(core->State().HoldsLoop(3));
    EXPECT_EQ(m_front.calls.first(), QStringLiteral("ask Are you sure delete 'Solo' from your device?"));
    EXPECT_TRUE(m_front.NoticeTexts().contains(CBackupController::RefusalNotice().text));
}

// A rename's write that fails keeps the row and tells why, on the worker's end.
TEST_F(CoreFlowTest, AFailedWriteOnTheWorkerTellsWhy)
{
    auto core = MakeCore(false);
    ASSERT_TRUE(QFile::remove(LoopNamePath(m_strRoot, 3)));
    ASSERT_TRUE(QDir().mkpath(LoopNamePath(m_strRoot, 3)));   // a folder where the name file goes
    m_front.choices[EChoice::LoopName] = QStringLiteral("Solo");
    EXPECT_EQ(core->Rename(3), ELoopOutcome::Running);
    ASSERT_TRUE(PumpUntil([&] { return !core->IsBusy() && core->RunningWorkerCount() == 0; }));
    ASSERT_EQ(m_front.notices.size(), 1u);
    EXPECT_EQ(m_front.notices[0].text, QStringLiteral("Rename failed: the new name could not be written to the device."));
    EXPECT_TRUE(m_front.notices[0].cause.contains(LoopNamePath(m_strRoot, 3)));
    EXPECT_EQ(core->LastLoopNotice().text, m_front.notices[0].text);
}

// The firmware file is read and checked before the backup is offered, so
// nobody waits through a backup for a file that is then refused.
TEST_F(CoreFlowTest, UpdateChecksTheFileBeforeOfferingABackup)
{
    const QString keys = WriteFile(m_dir, QStringLiteral("keys.conf"), TestKeysText());
    CPedalLink::GetInstance().SetKeysFile(keys);
    const QString good = m_dir.filePath("good.bin");
    const std::vector<std::uint8_t> bytes = FirmwareFileBytes(std::vector<std::uint8_t>(64, 0x5A));
    ASSERT_TRUE(WriteBytes(good, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))));
    const QString bad = m_dir.filePath("bad.bin");
    ASSERT_TRUE(WriteBytes(bad, QByteArray("not a firmware file")));
    struct Case {
        const char* name;
        QString file;
        QStringList questions;
        bool told;   // a refusal of the file
    };
    const Case cases[] = {
        {"a refused file: no offer", bad, {}, true},
        {"a good file: the offer, cancelled", good, {CUpdateBackupOffer::Question().text}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingFrontEnd front;
        front.answers = {EAnswer::Cancel};
        CTrellanCore::COptions options;
        options.bInline = true;
        CTrellanCore core(front, options);
        core.State().m_bConnected = 1;
        core.State().m_nDeviceKind = KIND_CMD_DIRECT;
        core.SetDriveRoot(m_strRoot);
        EXPECT_FALSE(core.UpdateFirmware(c.file));
        EXPECT_EQ(front.questions, c.questions);
        EXPECT_EQ(front.notices.size(), c.told ? 1u : 0u);
        EXPECT_FALSE(core.Update().HoldsPayload());
        EXPECT_FALSE(core.State().m_bUpdating);
    }
    CPedalLink::GetInstance().SetKeysFile(QString());
}

// Every scan and rescan reads a bank the one way: recovered, then read; a
// bank whose loop cannot be read shows empty and says why.
TEST_F(CoreFlowTest, ABankIsReadIntoItsRowTheOneWay)
{
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 5), QByteArray(100, 'x')));
    ASSERT_TRUE(QDir().mkpath(LoopWavPath(m_strRoot, 6)));   // a folder named like the loop
    struct Case {
        int bank;
        CBankRow row;
        QString problemPart;
    };
    const Case cases[] = {
        {3, {QStringLiteral("LOOPER"), QStringLiteral("00:00:05")}, {}},
        {4, {}, {}},
        {5, {}, LoopWavPath(m_strRoot, 5)},
        {6, {}, {}},   // a folder is no loop, and nothing to refuse
    };
    CDurationMap durations;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        const CBankRow row = ReadBankRow(m_strRoot, c.bank, durations);
        EXPECT_EQ(row.name, c.row.name);
        EXPECT_EQ(row.duration, c.row.duration);
        EXPECT_EQ(row.problem.isEmpty(), c.problemPart.isEmpty()) << row.problem.toStdString();
        EXPECT_TRUE(row.problem.contains(c.problemPart)) << row.problem.toStdString();
    }
    EXPECT_EQ(durations.Lookup(QStringLiteral("LOOPER")), 5);

    // The scan of the core writes every bank's row of its generation.
    auto core = MakeCore(true);
    core->State().ResetRows();
    m_front.calls.clear();
    ASSERT_TRUE(core->ScanBanks(m_strRoot));
    EXPECT_EQ(core->State().Row(3).name, QStringLiteral("LOOPER"));
    EXPECT_FALSE(core->State().Row(5).problem.isEmpty());
    EXPECT_EQ(m_front.calls.size(), kBankCount);
}

// A pedal that does not answer: the not-connected notice keeps the
// program's text and carries the detection's cause (the window shows it in
// the box's details); a pedal that connects tells no cause.
TEST(CoreConnection, TheNotConnectedNoticeCarriesItsCause)
{
    class CProbe : public IConnectionProbe {
    public:
        CPedalFindings findings;
        CPedalFindings DetectPedal(bool) override { return findings; }
        std::optional<QString> PedalNodeWithoutPermission() override { return std::nullopt; }
        CPedalVolumes PedalVolumes() override { return {}; }
        bool QueryUsbDiskModel(QString&, const QStringList&) override { return false; }
    };
    CoreApp();
    const struct {
        const char* name;
        CPedalFindings findings;
        QString text;
        QString cause;
    } cases[] = {
        {"no reply to the handshake",
         {KIND_NONE, CResult::Fail(QStringLiteral("handshake: challenge"), QStringLiteral("no reply in 500 ms")), {}, {}},
         CConnection::NotConnectedText(), QStringLiteral("handshake: challenge: no reply in 500 ms")},
        {"a pedal that answers", {KIND_CMD_DIRECT, CResult::Ok(), QStringLiteral("1.0.12"), {}}, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingFrontEnd front;
        auto probe = std::make_shared<CProbe>();
        probe->findings = c.findings;
        CTrellanCore::COptions options;
        CTrellanCore core(front, options);
        core.StartConnection(probe, {}, false);
        core.Connection()->ConnectAtStartup();
        ASSERT_TRUE(PumpUntil([&] { return !core.IsConnectionBusy(); }));
        if (c.text.isEmpty()) {
            EXPECT_TRUE(front.notices.empty());
            EXPECT_NE(core.State().m_bConnected, 0);
            continue;
        }
        ASSERT_EQ(front.notices.size(), 1u);
        EXPECT_EQ(front.notices[0].text, c.text);
        EXPECT_EQ(front.notices[0].cause, c.cause);
    }
}

}  // namespace
