// SPDX-License-Identifier: GPL-3.0-or-later
// The preview controller with the real player, on loops made by sox.
#include "audio/LooperWavHeader.h"
#include "audio/WavReader.h"
#include "library/BankPaths.h"
#include "playback/CLooperWavDevice.h"
#include "playback/CWMPPlayer4.h"
#include "common/DeviceKind.h"
#include "playback/Preview.h"
#include "support/TestApp.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Stands in for the main window: records what the preview shows.
class CRecordingView : public IPreviewView {
public:
    bool IsConnected() const override { return bConnected; }
    int SelectedBank() const override { return nSelected; }
    QString DriveRoot() const override { return strRoot; }
    void ShowPlaying(bool playing) override { bPlaying = playing; }
    void ShowMuted(bool muted) override { bMuted = muted; }
    void SetPositionRange(int minimum, int maximum) override
    {
        nMin = minimum;
        nMax = maximum;
        ++nRangeSets;
    }
    void SetPosition(int milliseconds) override { nPos = std::clamp(milliseconds, nMin, nMax); }
    void SetTimeText(const QString& text) override { strTime = text; }
    void SetVolumePosition(int volume) override { nVolumePos = volume; }
    void ShowMessage(const QString& text) override { messages << text; }

    bool bConnected = true;
    int nSelected = -1;
    QString strRoot;
    bool bPlaying = false;
    bool bMuted = false;
    int nMin = 0, nMax = 100, nPos = 0, nRangeSets = 0;
    int nVolumePos = 100;
    QString strTime = QStringLiteral("00:00:00");
    QStringList messages;
};

bool MakeLoop(const QString& root, int bank, double seconds)
{
    return MakeSoxLoop(LoopWavPath(root, bank), seconds);
}

// Bytes of a loop as a kind-1 pedal keeps it: the 24-bit header over 32-bit samples.
QByteArray MislabelledLoop(std::uint32_t dataLength)
{
    QByteArray data(dataLength, '\0');
    for (std::uint32_t i = 0; i < dataLength; ++i)
        data[i] = static_cast<char>(i * 7 + 1);
    return LooperWavHeader(dataLength, KIND_RAW_HID) + data;
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_view.strRoot = m_dir.path() + u'/';
    }

    QString Root() const { return m_view.strRoot; }
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) { return PumpUntil(done, timeoutMs); }
    void Wait(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        PumpUntil([&] { return timer.elapsed() >= ms; });
    }

    QApplication& m_app = TestApp();   // before the player
    QTemporaryDir m_dir;
    CRecordingView m_view;
    CPreviewState m_state;
    CWMPPlayer4 m_player;
    CPreview m_preview{m_player, m_view, m_state};
};

TEST_F(PreviewTest, PlaysToTheEndAndComesBackToStopped)
{
    ASSERT_TRUE(MakeLoop(Root(), 2, 1.5));
    m_view.nSelected = 2;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_TRUE(m_view.bPlaying);
    EXPECT_EQ(m_state.m_nPlayingBank, 2);
    EXPECT_EQ(m_player.GetURL(), LoopWavPath(Root(), 2));
    // The slider counts milliseconds: within the first second the thumb
    // moves while the time text stays at whole seconds.
    ASSERT_TRUE(WaitUntil([&] { return m_view.nRangeSets > 0 && m_view.nPos > 0 && m_view.nPos < 1000; }));
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:00"));
    ASSERT_TRUE(WaitUntil([&] { return m_view.strTime == QStringLiteral("00:00:01"); }));
    EXPECT_NEAR(m_view.nMax, 1500, 50);   // the file's own length
    EXPECT_GE(m_view.nPos, 1000);
    EXPECT_LE(m_view.nPos, m_view.nMax);
    ASSERT_TRUE(WaitUntil([&] { return m_state.m_nPlayState == 2; }));
    EXPECT_FALSE(m_view.bPlaying);
    EXPECT_EQ(m_view.nPos, 0);
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:00"));
    EXPECT_FALSE(m_preview.IsTracking());
    EXPECT_TRUE(m_view.messages.isEmpty());
    EXPECT_TRUE(m_player.GetURL().isEmpty());   // let go at the end
}

TEST_F(PreviewTest, GuardsOfThePlayButton)
{
    m_view.bConnected = false;
    m_view.nSelected = 1;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 2);
    EXPECT_TRUE(m_player.GetURL().isEmpty());
    EXPECT_TRUE(m_view.messages.isEmpty());

    m_view.bConnected = true;
    m_view.nSelected = -1;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 2);
    EXPECT_EQ(m_view.messages, QStringList{QStringLiteral("Please Select a item.")});
}

TEST_F(PreviewTest, PauseKeepsThePositionAndPlayResumesFromIt)
{
    ASSERT_TRUE(MakeLoop(Root(), 0, 3));
    m_view.nSelected = 0;
    m_preview.OnPlay();
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() >= 1.1; }));
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 1);
    EXPECT_FALSE(m_view.bPlaying);
    EXPECT_FALSE(m_preview.IsTracking());
    const QString pausedAt = m_view.strTime;
    Wait(400);
    EXPECT_EQ(m_view.strTime, pausedAt);
    const double paused = m_player.GetCurrentPosition();
    EXPECT_GE(paused, 1.0);

    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_TRUE(m_preview.IsTracking());
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > paused + 0.1; }));
    EXPECT_LT(m_player.GetCurrentPosition(), paused + 1.0);   // resumed, not restarted
}

// Paused bank 2, row 5 selected: play starts bank 5 from its beginning, on its own range.
TEST_F(PreviewTest, PlayAfterSelectingAnotherRowPlaysThatRow)
{
    ASSERT_TRUE(MakeLoop(Root(), 2, 3));
    ASSERT_TRUE(MakeLoop(Root(), 5, 1));
    m_view.nSelected = 2;
    m_preview.OnPlay();
    ASSERT_TRUE(WaitUntil([&] { return m_view.nRangeSets > 0 && m_player.GetCurrentPosition() > 0.3; }));
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 1);
    m_view.nSelected = 5;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_EQ(m_state.m_nPlayingBank, 5);
    EXPECT_EQ(m_player.GetURL(), LoopWavPath(Root(), 5));
    ASSERT_TRUE(WaitUntil([&] { return m_view.nRangeSets == 2; }));
    EXPECT_NEAR(m_view.nMax, 1000, 50);

    // Stopped, the file is let go; play loads the selected bank from its start.
    m_preview.OnStop();
    EXPECT_EQ(m_state.m_nPlayState, 2);
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:00"));
    EXPECT_TRUE(m_player.GetURL().isEmpty());
    m_view.nSelected = 2;
    m_preview.OnPlay();
    EXPECT_EQ(m_player.GetURL(), LoopWavPath(Root(), 2));
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 0.0; }));
    EXPECT_LT(m_player.GetCurrentPosition(), 1.0);
}

// A bank without a loop fails to play; the next play takes the bank selected then.
TEST_F(PreviewTest, AfterAFailedPlayTheNextPlayTakesTheSelectedBank)
{
    ASSERT_TRUE(MakeLoop(Root(), 5, 1));
    m_view.nSelected = 4;
    m_preview.OnPlay();
    ASSERT_TRUE(WaitUntil([&] { return m_state.m_nPlayState == 2; }));
    EXPECT_TRUE(m_player.GetURL().isEmpty());
    m_view.nSelected = 5;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayingBank, 5);
    EXPECT_EQ(m_player.GetURL(), LoopWavPath(Root(), 5));
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 0.0; }));
    EXPECT_FALSE(m_player.HasFailed());
    EXPECT_EQ(m_view.messages, QStringList{QStringLiteral("Cannot play the loop of bank 4.")});
}

// The process holds the file open: one of its descriptors names it.
bool IsOpenInProcess(const QString& path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == wanted)
            return true;
    return false;
}

// The player lets go of the loop's file at its end, on stop and on a paused
// bank's release, so that the volume can be unmounted; play reopens it.
TEST_F(PreviewTest, TheFileIsLetGoAtTheEndOnStopAndOnRelease)
{
    ASSERT_TRUE(MakeLoop(Root(), 1, 2.5));
    const QString path = LoopWavPath(Root(), 1);
    struct Case {
        const char* what;
        std::function<void()> let;
    };
    const Case cases[] = {
        {"end of the loop", [&] { ASSERT_TRUE(WaitUntil([&] { return m_state.m_nPlayState == 2; })); }},
        {"stop", [&] { m_preview.OnStop(); }},
        {"release while paused",
         [&] {
             m_view.nSelected = 1;
             m_preview.OnPlay();   // pauses
             EXPECT_EQ(m_state.m_nPlayState, 1);
             m_preview.ReleaseBankFile(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_preview.PlayBankAt(1);
        ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 0.1; }));
        EXPECT_TRUE(IsOpenInProcess(path));
        c.let();
        EXPECT_TRUE(m_player.GetURL().isEmpty());
        EXPECT_EQ(m_state.m_nPlayState, 2);
        EXPECT_TRUE(WaitUntil([&] { return !IsOpenInProcess(path); }));
    }
}

TEST_F(PreviewTest, PlayBankAtStartsTheBankFromItsBeginning)
{
    ASSERT_TRUE(MakeLoop(Root(), 2, 3));
    ASSERT_TRUE(MakeLoop(Root(), 5, 2));
    m_preview.PlayBankAt(2);
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 1.0; }));
    m_preview.PlayBankAt(5);
    EXPECT_EQ(m_state.m_nPlayingBank, 5);
    EXPECT_EQ(m_state.m_nPlayState, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 0.0; }));
    EXPECT_LT(m_player.GetCurrentPosition(), 0.9);
    ASSERT_TRUE(WaitUntil([&] { return m_view.nRangeSets == 2; }));
    EXPECT_NEAR(m_view.nMax, 2000, 50);

    // The same bank again restarts it too.
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 1.0; }));
    m_preview.PlayBankAt(5);
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 0.0; }));
    EXPECT_LT(m_player.GetCurrentPosition(), 0.9);
}

TEST_F(PreviewTest, DuringADragTheDisplayStaysAndTheReleaseSeeks)
{
    ASSERT_TRUE(MakeLoop(Root(), 1, 3));
    m_preview.PlayBankAt(1);
    ASSERT_TRUE(WaitUntil([&] { return m_view.nRangeSets > 0 && m_player.GetCurrentPosition() > 0.2; }));
    m_preview.OnSeekStart();
    m_view.nPos = 2000;   // the user's drag moves the thumb
    m_view.strTime = QStringLiteral("dragging");
    Wait(350);
    EXPECT_EQ(m_view.nPos, 2000);
    EXPECT_EQ(m_view.strTime, QStringLiteral("dragging"));
    m_preview.OnSeekTo(2000);
    EXPECT_EQ(m_state.m_bSeeking, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_view.strTime == QStringLiteral("00:00:02"); }));
    EXPECT_GE(m_player.GetCurrentPosition(), 2.0);
}

// The volume and mute examples: slider 0 and back, mute and unmute, muted then dragged.
TEST_F(PreviewTest, VolumeAndMute)
{
    m_preview.OnSetVolume(0);
    EXPECT_TRUE(m_view.bMuted);
    EXPECT_EQ(m_player.GetOutputVolume(), 0.0f);
    m_preview.OnSetVolume(40);
    EXPECT_FALSE(m_view.bMuted);
    EXPECT_EQ(m_state.m_nVolume, 40);
    const float at40 = m_player.GetOutputVolume();
    EXPECT_GT(at40, 0.0f);
    EXPECT_LT(at40, 1.0f);

    m_preview.OnMute();
    EXPECT_EQ(m_player.GetOutputVolume(), 0.0f);
    EXPECT_EQ(m_view.nVolumePos, 0);
    EXPECT_TRUE(m_view.bMuted);
    m_preview.OnMute();
    EXPECT_EQ(m_player.GetOutputVolume(), at40);
    EXPECT_EQ(m_view.nVolumePos, 40);
    EXPECT_FALSE(m_view.bMuted);

    m_preview.OnMute();
    m_preview.OnSetVolume(60);   // dragged while muted
    EXPECT_FALSE(m_view.bMuted);
    EXPECT_EQ(m_state.m_bMuted, 1);
    const float at60 = m_player.GetOutputVolume();
    EXPECT_GT(at60, at40);
    m_preview.OnMute();          // still counts as unmuting
    EXPECT_EQ(m_state.m_bMuted, 0);
    EXPECT_EQ(m_player.GetOutputVolume(), at60);
    EXPECT_EQ(m_view.nVolumePos, 60);
    m_preview.OnMute();          // only now mutes
    EXPECT_EQ(m_player.GetOutputVolume(), 0.0f);
    EXPECT_TRUE(m_view.bMuted);
}

// A bank without a loop: nothing plays, the button comes back and the user is told.
TEST_F(PreviewTest, ABankWithoutALoopEndsAtOnceWithAMessage)
{
    m_view.nSelected = 4;
    m_preview.OnPlay();
    ASSERT_TRUE(WaitUntil([&] { return m_state.m_nPlayState == 2; }));
    EXPECT_FALSE(m_view.bPlaying);
    EXPECT_FALSE(m_preview.IsTracking());
    EXPECT_EQ(m_view.messages, QStringList{QStringLiteral("Cannot play the loop of bank 4.")});
}

TEST_F(PreviewTest, StopReleasesTheFile)
{
    ASSERT_TRUE(MakeLoop(Root(), 3, 2));
    m_preview.PlayBankAt(3);
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetCurrentPosition() > 0.2; }));
    m_preview.StopPlayback();
    EXPECT_EQ(m_state.m_nPlayState, 2);
    EXPECT_TRUE(m_player.GetURL().isEmpty());
    EXPECT_TRUE(m_player.IsStopped());
    // With nothing loaded, play loads the selected bank again.
    m_view.nSelected = 3;
    m_preview.OnPlay();
    EXPECT_EQ(m_player.GetURL(), LoopWavPath(Root(), 3));
}

// A kind-1 loop (24-bit header over 32-bit data) plays as long as its data
// holds at 4 bytes a sample, not 3.
TEST_F(PreviewTest, AKindOneLoopPlaysForItsTrueLength)
{
    ASSERT_TRUE(MakeLoop(Root(), 6, 2));
    WavInfo info;
    ASSERT_EQ(ReadWavFile(LoopWavPath(Root(), 6), info, true), WAV_OK);
    QFile out(LoopWavPath(Root(), 6));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(LooperWavHeader(info.dwDataLength, KIND_RAW_HID));
    out.write(reinterpret_cast<const char*>(info.pData.get()), info.dwDataLength);
    out.close();

    m_preview.PlayBankAt(6);
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetDuration() > 0.0; }));
    EXPECT_NEAR(m_player.GetDuration(), 2.0, 0.05);   // read as 24-bit it would last 2.67 s
    EXPECT_FALSE(m_player.HasFailed());
}

struct DeviceCase {
    const char* name;
    QByteArray file;
    bool served;
    std::uint32_t dataLength;   // what the served header states
};

// The media backend is loaded on first need (or Prepare): until then the
// player reads as stopped with nothing loaded, and a volume set meanwhile
// reaches the output made later.
TEST(PlayerTest, MadeOnFirstNeedKeepingWhatWasSetBefore)
{
    TestApp();
    CWMPPlayer4 player;
    EXPECT_TRUE(player.IsStopped());
    EXPECT_FALSE(player.HasFailed());
    EXPECT_EQ(player.GetCurrentPosition(), 0.0);
    EXPECT_EQ(player.GetDuration(), 0.0);
    player.Stop();
    player.Close();
    player.SetVolume(40);
    const float at40 = player.GetOutputVolume();
    EXPECT_GT(at40, 0.0f);
    EXPECT_LT(at40, 1.0f);
    player.Prepare();
    EXPECT_EQ(player.GetOutputVolume(), at40);
    EXPECT_TRUE(player.IsStopped());
}

TEST(LooperWavDeviceTest, ServesTheCorrectedHeaderThenTheFilesData)
{
    const QByteArray kind1 = MislabelledLoop(400);
    const DeviceCase cases[] = {
        {"kind-1 loop", kind1, true, 400},
        {"cut short", kind1.left(44 + 100), true, 100},
        {"header only", kind1.left(44), true, 0},
        {"32-bit loop", LooperWavHeader(400, KIND_CMD_DIRECT) + kind1.mid(44), false, 0},
        {"shorter than a header", kind1.left(30), false, 0},
    };
    QTemporaryDir dir;
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("Looper.wav"));
        ASSERT_TRUE(WriteBytes(path, c.file));
        auto device = CLooperWavDevice::OpenIfMislabelled(path);
        ASSERT_EQ(device != nullptr, c.served);
        if (!device)
            continue;
        EXPECT_EQ(device->size(), 44 + qint64(c.dataLength));
        const QByteArray all = device->readAll();
        EXPECT_EQ(all.left(44), LooperWavHeader(c.dataLength, KIND_CMD_DIRECT));
        EXPECT_EQ(all.mid(44), kind1.mid(44, c.dataLength));
        // Random access, across the header's end.
        ASSERT_TRUE(device->seek(40));
        const QByteArray across = device->read(10);
        EXPECT_EQ(across, all.mid(40, 10));
    }
}

}  // namespace
