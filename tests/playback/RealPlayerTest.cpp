// SPDX-License-Identifier: GPL-3.0-or-later
// The preview with the real player in real time, on loops made by sox. These
// few run one at a time under their own label; the preview's logic is tested
// with a fake player and a manual clock in PreviewTest.cpp.
#include "audio/LooperWavHeader.h"
#include "audio/WavReader.h"
#include "common/DeviceKind.h"
#include "library/BankPaths.h"
#include "playback/CWMPPlayer4.h"
#include "playback/PlayedOut.h"
#include "playback/Preview.h"
#include "support/RecordingPreviewView.h"
#include "support/TestApp.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

bool MakeLoop(const QString& root, int bank, double seconds)
{
    return MakeSoxLoop(LoopWavPath(root, bank), seconds);
}

class RealPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_view.strRoot = m_dir.path() + u'/';
    }

    QString Root() const { return m_view.strRoot; }
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) { return PumpUntil(done, timeoutMs); }

    QApplication& m_app = TestApp();   // before the player
    QTemporaryDir m_dir;
    CRecordingPreviewView m_view;
    CPreviewState m_state;
    CWMPPlayer4 m_player;
    CPreview m_preview{m_player, m_view, m_state};
};

TEST_F(RealPlayerTest, PlaysToTheEndAndComesBackToStopped)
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
    ExpectPlayedOutAndLetGo(m_view, m_state, m_preview, m_player);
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
TEST_F(RealPlayerTest, TheFileIsLetGoAtTheEndOnStopAndOnRelease)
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

// A kind-1 loop (24-bit header over 32-bit data) plays as long as its data
// holds at 4 bytes a sample, not 3.
TEST_F(RealPlayerTest, AKindOneLoopPlaysForItsTrueLength)
{
    ASSERT_TRUE(MakeLoop(Root(), 6, 2));
    WavInfo info;
    ASSERT_EQ(ReadWavFile(LoopWavPath(Root(), 6), info, true), WAV_OK);
    QFile out(LoopWavPath(Root(), 6));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(LooperWavHeader(info.dwDataLength, ELoopHeader::Stated24));
    out.write(reinterpret_cast<const char*>(info.pData.get()), info.dwDataLength);
    out.close();

    m_preview.PlayBankAt(6);
    ASSERT_TRUE(WaitUntil([&] { return m_player.GetDuration() > 0.0; }));
    EXPECT_NEAR(m_player.GetDuration(), 2.0, 0.05);   // read as 24-bit it would last 2.67 s
    EXPECT_FALSE(m_player.HasFailed());
}

}  // namespace
