// SPDX-License-Identifier: GPL-3.0-or-later
// The real player and its parts, without playing in real time: the backend
// made on first need, the volume scale, the corrected kind-1 header and the
// rule for a new source that ends at its start.
#include "audio/LooperWavHeader.h"
#include "common/DeviceKind.h"
#include "playback/CLooperWavDevice.h"
#include "playback/CWMPPlayer4.h"
#include "playback/EndAtStartRule.h"
#include "playback/Preview.h"
#include "support/RecordingPreviewView.h"
#include "support/TestApp.h"
#include "support/WavFixtures.h"

#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Bytes of a loop as a kind-1 pedal keeps it: the 24-bit header over 32-bit samples.
QByteArray MislabelledLoop(std::uint32_t dataLength)
{
    QByteArray data(dataLength, '\0');
    for (std::uint32_t i = 0; i < dataLength; ++i)
        data[i] = static_cast<char>(i * 7 + 1);
    return LooperWavHeader(dataLength, ELoopHeader::Stated24) + data;
}

// The preview over the real player, which is never played here.
class PlayerVolumeTest : public ::testing::Test {
protected:
    QApplication& m_app = TestApp();   // before the player
    CRecordingPreviewView m_view;
    CPreviewState m_state;
    CWMPPlayer4 m_player;
    CPreview m_preview{m_player, m_view, m_state};
};

// The volume and mute examples: slider 0 and back, mute and unmute, muted then dragged.
TEST_F(PlayerVolumeTest, VolumeAndMute)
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
        {"32-bit loop", LooperWavHeader(400, ELoopHeader::Pcm32) + kind1.mid(44), false, 0},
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
        EXPECT_EQ(all.left(44), LooperWavHeader(c.dataLength, ELoopHeader::Pcm32));
        EXPECT_EQ(all.mid(44), kind1.mid(44, c.dataLength));
        // Random access, across the header's end.
        ASSERT_TRUE(device->seek(40));
        const QByteArray across = device->read(10);
        EXPECT_EQ(across, all.mid(40, 10));
    }
}

// A new source ends at once, before anything of it played: it is played
// again once; a real end, an end with the length still unknown, or a second
// end at the start of the same source is an end.
TEST(EndAtStartRuleTest, PlaysANewSourceAgainOnceWhenItEndsAtItsStart)
{
    struct End {
        std::int64_t positionMs, durationMs;
        bool replay;
    };
    struct Case {
        const char* what;
        std::vector<End> ends;   // of one source
    };
    const Case cases[] = {
        {"played to its end", {{1500, 1500, false}}},
        {"ended at its start", {{0, 1500, true}}},
        {"ended at its start twice", {{0, 1500, true}, {0, 1500, false}}},
        {"ended at its start, then played out", {{0, 1500, true}, {1500, 1500, false}}},
        {"ended before its length was known", {{0, 0, false}, {0, -1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEndAtStartRule rule;
        rule.OnNewSource();
        for (const End& end : c.ends)
            EXPECT_EQ(rule.ReplayAfterEnd(end.positionMs, end.durationMs), end.replay);
    }
    // Each new source may be played again once.
    CEndAtStartRule rule;
    rule.OnNewSource();
    EXPECT_TRUE(rule.ReplayAfterEnd(0, 1000));
    rule.OnNewSource();
    EXPECT_TRUE(rule.ReplayAfterEnd(0, 2000));
    EXPECT_FALSE(rule.ReplayAfterEnd(0, 2000));
}

}  // namespace
