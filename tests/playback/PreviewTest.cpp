// SPDX-License-Identifier: GPL-3.0-or-later
// The preview controller's logic with a player and a clock that move only
// when the test steps them: play, pause, stop, seek, the end of a loop, and
// the tracking runs that each stop on their own request.
#include "library/BankPaths.h"
#include "playback/PlayedOut.h"
#include "playback/Preview.h"
#include "support/FakePlayer.h"
#include "support/ManualClock.h"
#include "support/RecordingPreviewView.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr int kPass = CPreview::kTrackingIntervalMs;

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override { m_view.strRoot = QStringLiteral("/media/pedal/"); }

    QString Loop(int bank) const { return LoopWavPath(m_view.strRoot, bank); }
    void AddLoop(int bank, double seconds, int openMs = 0) { m_player.AddFile(Loop(bank), seconds, openMs); }
    // The player's position in milliseconds.
    int PlayerMs() const { return static_cast<int>(m_player.GetCurrentPosition() * 1000.0 + 0.5); }

    CRecordingPreviewView m_view;
    CPreviewState m_state;
    CManualClock m_clock;
    CFakePlayer m_player{m_clock};
    CPreview m_preview{m_player, m_view, m_state, m_clock};
};

TEST_F(PreviewTest, PlaysToTheEndAndComesBackToStopped)
{
    AddLoop(2, 1.5, 250);   // its length is known 250 ms after it is opened
    m_view.nSelected = 2;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_TRUE(m_view.bPlaying);
    EXPECT_EQ(m_state.m_nPlayingBank, 2);
    EXPECT_EQ(m_player.GetURL(), Loop(2));

    // Opening is not an end: the passes keep the start and wait for the length.
    m_clock.Advance(2 * kPass);
    EXPECT_EQ(m_view.nRangeSets, 0);
    EXPECT_EQ(m_view.nPos, 0);
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_TRUE(m_preview.IsTracking());

    // The slider counts milliseconds: within the first second the thumb
    // moves while the time text stays at whole seconds.
    m_clock.Advance(8 * kPass);   // 1.0 s, 0.75 s of it played
    EXPECT_EQ(m_view.nRangeSets, 1);
    EXPECT_EQ(m_view.nMax, 1500);   // the file's own length
    EXPECT_NEAR(m_view.nPos, 750, 1);
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:00"));
    m_clock.Advance(3 * kPass);
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:01"));
    EXPECT_GE(m_view.nPos, 1000);
    EXPECT_LE(m_view.nPos, m_view.nMax);
    EXPECT_EQ(m_view.nRangeSets, 1);   // once per run

    m_clock.Advance(5 * kPass);   // played out at 1.75 s
    ExpectPlayedOutAndLetGo(m_view, m_state, m_preview, m_player);
    // One pass per interval, and none after the end.
    EXPECT_EQ(m_preview.TrackingPasses(), 18);
    m_clock.Advance(10 * kPass);
    EXPECT_EQ(m_preview.TrackingPasses(), 18);
    EXPECT_EQ(m_clock.LiveRuns(), 0);
}

TEST_F(PreviewTest, GuardsOfThePlayButton)
{
    AddLoop(1, 2);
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
    EXPECT_FALSE(m_preview.IsTracking());
}

TEST_F(PreviewTest, PauseKeepsThePositionAndPlayResumesFromIt)
{
    AddLoop(0, 3);
    m_view.nSelected = 0;
    m_preview.OnPlay();
    m_clock.Advance(12 * kPass);
    ASSERT_GE(m_player.GetCurrentPosition(), 1.1);
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 1);
    EXPECT_FALSE(m_view.bPlaying);
    EXPECT_FALSE(m_preview.IsTracking());
    const QString pausedAt = m_view.strTime;
    const long passes = m_preview.TrackingPasses();
    m_clock.Advance(4 * kPass);
    EXPECT_EQ(m_view.strTime, pausedAt);
    EXPECT_EQ(m_preview.TrackingPasses(), passes);
    const double paused = m_player.GetCurrentPosition();
    EXPECT_GE(paused, 1.0);

    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_TRUE(m_preview.IsTracking());
    m_clock.Advance(3 * kPass);
    EXPECT_GT(m_player.GetCurrentPosition(), paused + 0.1);
    EXPECT_LT(m_player.GetCurrentPosition(), paused + 1.0);   // resumed, not restarted
    EXPECT_NEAR(m_view.nPos, 1500, 1);
}

// Paused bank 2, row 5 selected: play starts bank 5 from its beginning, on its own range.
TEST_F(PreviewTest, PlayAfterSelectingAnotherRowPlaysThatRow)
{
    AddLoop(2, 3);
    AddLoop(5, 1);
    m_view.nSelected = 2;
    m_preview.OnPlay();
    m_clock.Advance(4 * kPass);
    ASSERT_GT(m_view.nRangeSets, 0);
    ASSERT_GT(m_player.GetCurrentPosition(), 0.3);
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 1);
    m_view.nSelected = 5;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_EQ(m_state.m_nPlayingBank, 5);
    EXPECT_EQ(m_player.GetURL(), Loop(5));
    m_clock.Advance(kPass);
    EXPECT_EQ(m_view.nRangeSets, 2);
    EXPECT_EQ(m_view.nMax, 1000);

    // Stopped, the file is let go; play loads the selected bank from its start.
    m_preview.OnStop();
    EXPECT_EQ(m_state.m_nPlayState, 2);
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:00"));
    EXPECT_TRUE(m_player.GetURL().isEmpty());
    m_view.nSelected = 2;
    m_preview.OnPlay();
    EXPECT_EQ(m_player.GetURL(), Loop(2));
    m_clock.Advance(kPass);
    EXPECT_GT(m_player.GetCurrentPosition(), 0.0);
    EXPECT_LT(m_player.GetCurrentPosition(), 1.0);
}

// A bank without a loop: nothing plays, the button comes back and the user
// is told; the next play takes the bank selected then.
TEST_F(PreviewTest, ABankWithoutALoopEndsAtOnceWithAMessage)
{
    AddLoop(5, 1);
    m_view.nSelected = 4;
    m_preview.OnPlay();
    m_clock.Advance(kPass);
    EXPECT_EQ(m_state.m_nPlayState, 2);
    EXPECT_FALSE(m_view.bPlaying);
    EXPECT_FALSE(m_preview.IsTracking());
    EXPECT_TRUE(m_player.GetURL().isEmpty());
    EXPECT_EQ(m_view.messages, QStringList{QStringLiteral("Cannot play the loop of bank 4.")});

    m_view.nSelected = 5;
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayingBank, 5);
    EXPECT_EQ(m_player.GetURL(), Loop(5));
    m_clock.Advance(kPass);
    EXPECT_GT(m_player.GetCurrentPosition(), 0.0);
    EXPECT_FALSE(m_player.HasFailed());
    EXPECT_EQ(m_view.messages, QStringList{QStringLiteral("Cannot play the loop of bank 4.")});
}

TEST_F(PreviewTest, PlayBankAtStartsTheBankFromItsBeginning)
{
    AddLoop(2, 3);
    AddLoop(5, 2);
    m_preview.PlayBankAt(2);
    m_clock.Advance(11 * kPass);
    ASSERT_GT(m_player.GetCurrentPosition(), 1.0);
    m_preview.PlayBankAt(5);
    EXPECT_EQ(m_state.m_nPlayingBank, 5);
    EXPECT_EQ(m_state.m_nPlayState, 0);
    m_clock.Advance(kPass);
    EXPECT_GT(m_player.GetCurrentPosition(), 0.0);
    EXPECT_LT(m_player.GetCurrentPosition(), 0.9);
    EXPECT_EQ(m_view.nRangeSets, 2);
    EXPECT_EQ(m_view.nMax, 2000);

    // The same bank again restarts it too.
    m_clock.Advance(10 * kPass);
    ASSERT_GT(m_player.GetCurrentPosition(), 1.0);
    m_preview.PlayBankAt(5);
    m_clock.Advance(kPass);
    EXPECT_EQ(PlayerMs(), kPass);
}

TEST_F(PreviewTest, DuringADragTheDisplayStaysAndTheReleaseSeeks)
{
    AddLoop(1, 3);
    m_preview.PlayBankAt(1);
    m_clock.Advance(3 * kPass);
    ASSERT_GT(m_view.nRangeSets, 0);
    m_preview.OnSeekStart();
    m_view.nPos = 2000;   // the user's drag moves the thumb
    m_view.strTime = QStringLiteral("dragging");
    m_clock.Advance(4 * kPass);
    EXPECT_EQ(m_view.nPos, 2000);
    EXPECT_EQ(m_view.strTime, QStringLiteral("dragging"));
    m_preview.OnSeekTo(2000);
    EXPECT_EQ(m_state.m_bSeeking, 0);
    m_clock.Advance(kPass);
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:02"));
    EXPECT_GE(m_player.GetCurrentPosition(), 2.0);
    EXPECT_EQ(PlayerMs(), 2000 + kPass);
}

// The player lets go of the loop's file at its end, on stop and when the
// bank it holds is released, paused or playing; releasing another bank
// leaves it playing.
TEST_F(PreviewTest, TheFileIsLetGoAtTheEndOnStopAndOnRelease)
{
    AddLoop(1, 2.5);
    AddLoop(3, 2);
    struct Case {
        const char* what;
        std::function<void()> let;
        bool letGo;
    };
    const Case cases[] = {
        {"end of the loop", [&] { m_clock.Advance(30 * kPass); }, true},
        {"stop", [&] { m_preview.OnStop(); }, true},
        {"StopPlayback", [&] { m_preview.StopPlayback(); }, true},
        {"release while playing", [&] { m_preview.ReleaseBankFile(1); }, true},
        {"release while paused",
         [&] {
             m_view.nSelected = 1;
             m_preview.OnPlay();   // pauses
             EXPECT_EQ(m_state.m_nPlayState, 1);
             m_preview.ReleaseBankFile(1);
         },
         true},
        {"release of another bank", [&] { m_preview.ReleaseBankFile(3); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_preview.PlayBankAt(1);
        m_clock.Advance(2 * kPass);
        ASSERT_GT(m_player.GetCurrentPosition(), 0.1);
        c.let();
        EXPECT_EQ(m_player.GetURL().isEmpty(), c.letGo);
        EXPECT_EQ(m_state.m_nPlayState, c.letGo ? 2 : 0);
        EXPECT_EQ(m_preview.IsTracking(), !c.letGo);
        if (c.letGo) {
            EXPECT_TRUE(m_player.IsStopped());
            EXPECT_FALSE(m_view.bPlaying);
            EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:00"));
        }
    }
    // With nothing loaded, play loads the selected bank again.
    m_preview.StopPlayback();
    m_view.nSelected = 3;
    m_preview.OnPlay();
    EXPECT_EQ(m_player.GetURL(), Loop(3));
}

// After its end a loop plays again from its start, with its range taken
// anew; a seek back to the start while it plays is no end.
TEST_F(PreviewTest, AfterTheEndPlayStartsTheLoopAgain)
{
    AddLoop(2, 1);
    m_view.nSelected = 2;
    m_preview.OnPlay();
    m_clock.Advance(12 * kPass);
    ASSERT_EQ(m_state.m_nPlayState, 2);
    m_preview.OnPlay();
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_EQ(m_player.GetURL(), Loop(2));
    m_clock.Advance(5 * kPass);
    EXPECT_EQ(PlayerMs(), 5 * kPass);
    EXPECT_EQ(m_view.nRangeSets, 2);
    EXPECT_EQ(m_view.strTime, QStringLiteral("00:00:00"));

    m_preview.OnSeekTo(0);
    m_clock.Advance(kPass);
    EXPECT_EQ(m_state.m_nPlayState, 0);
    EXPECT_TRUE(m_preview.IsTracking());
    EXPECT_NEAR(m_view.nPos, kPass, 1);
    m_clock.Advance(10 * kPass);
    EXPECT_EQ(m_state.m_nPlayState, 2);
}

// Each tracking run stops on its own request, also when it stops itself in
// the middle of its pass and a newer run starts in that same pass: one pass
// per interval, never one of a stopped run.
TEST_F(PreviewTest, EachTrackingRunStopsOnItsOwnRequest)
{
    AddLoop(2, 3);
    AddLoop(5, 3);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool tracking;
    };
    const Step steps[] = {
        {"play", [&] { m_preview.PlayBankAt(2); }, true},
        {"play again at once", [&] { m_preview.PlayBankAt(2); }, true},
        {"pause", [&] { m_preview.OnPlay(); }, false},
        {"resume", [&] { m_preview.OnPlay(); }, true},
        {"another bank", [&] { m_preview.PlayBankAt(5); }, true},
        {"stop", [&] { m_preview.OnStop(); }, false},
    };
    m_view.nSelected = 2;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const long passes = m_preview.TrackingPasses();
        m_clock.Advance(3 * kPass);
        EXPECT_EQ(m_preview.TrackingPasses() - passes, step.tracking ? 3 : 0);
        EXPECT_EQ(m_clock.LiveRuns(), step.tracking ? 1 : 0);
    }

    // A failed loop's pass ends its run and tells the user; the user's next
    // click starts bank 5 inside that pass.
    m_view.onMessage = [&] { m_preview.PlayBankAt(5); };
    m_preview.PlayBankAt(4);
    m_clock.Advance(kPass);
    m_view.onMessage = nullptr;
    EXPECT_EQ(m_view.messages, QStringList{QStringLiteral("Cannot play the loop of bank 4.")});
    EXPECT_TRUE(m_preview.IsTracking());
    EXPECT_EQ(m_state.m_nPlayingBank, 5);
    const long passes = m_preview.TrackingPasses();
    m_clock.Advance(3 * kPass);
    EXPECT_EQ(m_preview.TrackingPasses() - passes, 3);
    EXPECT_EQ(m_clock.LiveRuns(), 1);
    EXPECT_EQ(PlayerMs(), 3 * kPass);
}

// A preview that goes while it tracks leaves no run behind.
TEST(PreviewLifetimeTest, DestroyingThePreviewStopsItsRun)
{
    CRecordingPreviewView view;
    view.strRoot = QStringLiteral("/media/pedal/");
    CPreviewState state;
    CManualClock clock;
    CFakePlayer player(clock);
    player.AddFile(LoopWavPath(view.strRoot, 0), 2);
    {
        CPreview preview(player, view, state, clock);
        preview.PlayBankAt(0);
        clock.Advance(kPass);
        EXPECT_EQ(clock.LiveRuns(), 1);
    }
    EXPECT_EQ(clock.LiveRuns(), 0);
    clock.Advance(10 * kPass);   // a tick now would reach the destroyed preview
}

}  // namespace
