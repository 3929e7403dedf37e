// SPDX-License-Identifier: GPL-3.0-or-later
// The selected bank's waveform in the main window: what a screen reader reads
// of it, its place below the rows, the user's cache behind it, the playhead
// and seeking with the preview.
#include "audio/LoopAnalysis.h"
#include "audio/LoopSamples.h"
#include "library/BankPaths.h"
#include "library/BankWatcher.h"
#include "library/WaveformCache.h"
#include "support/AccessibilityTesting.h"
#include "support/UiTestSupport.h"
#include "support/WavFixtures.h"
#include "support/WindowTest.h"
#include "ui/CWaveformCtrl.h"

#include <QAccessible>
#include <QFile>
#include <cstdio>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QColor kPlayhead = CWaveformColours().playhead;

class WaveformWindowTest : public CWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_volume.isValid() && m_cache.isValid());
        m_savedCacheHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
        CWindowTest::SetUp();
        m_previousHandler = StartAccessibilityForTesting([](QAccessibleEvent*) {});
    }
    void TearDown() override
    {
        CWindowTest::TearDown();
        StopAccessibilityForTesting(m_previousHandler);
        qputenv("XDG_CACHE_HOME", m_savedCacheHome);
    }

    QString Root() const { return m_volume.path() + u'/'; }
    // Tone loops of the given lengths in banks 0.. (0 = no loop) on the connected volume.
    void Connect(const std::vector<double>& seconds)
    {
        for (int bank = 0; bank < int(seconds.size()); ++bank) {
            if (seconds[bank] > 0) {
                ASSERT_TRUE(WriteToneLoop(LoopWavPath(Root(), bank), seconds[bank]));
            }
        }
        OpenWindow();
        m_boxes.clear();
        ConnectVolume(Root());
    }
    CWaveformCtrl& Waveform() const { return *FindControl<CWaveformCtrl>(*m_dlg, QStringLiteral("waveform")); }
    QString Description() const
    {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&Waveform());
        return reader ? reader->text(QAccessible::Description) : QString();
    }
    // Selects the row and waits until the waveform shows its loop.
    bool Select(int row)
    {
        ClickRow(row);
        return PumpUntil([&] { return Waveform().isVisibleTo(m_dlg.get()) && !Description().isEmpty(); }, 20000) && Settle();
    }
    // What the analysis of the bank's file says, as the description starts.
    QString AnalysedDescription(int bank) const
    {
        CLoopSamples samples;
        CWaveSummary summary;
        CLoopAnalysis analysis;
        EXPECT_EQ(samples.Open(LoopWavPath(Root(), bank)), WAV_OK);
        EXPECT_TRUE(AnalyseLoop(samples, summary, analysis));
        return LoopDescription(analysis);
    }
    // The playhead's column in device-independent pixels of the waveform; -1 when none shows.
    int PlayheadColumn()
    {
        const QImage image = Screenshot(Waveform());
        const int scale = PixelScale(image);
        for (int x = 0; x < image.width(); ++x)
            if (DevicePixelIs(image, x, image.height() / 2, kPlayhead) && DevicePixelIs(image, x, 0, kPlayhead))
                return x / scale;
        return -1;
    }
    void ClickWaveformAt(double fraction)
    {
        QTest::mouseClick(&Waveform(), Qt::LeftButton, {},
                          QPoint(int(Waveform().width() * fraction), Waveform().height() / 2));
    }

    QTemporaryDir m_volume;
    QTemporaryDir m_cache;
    QByteArray m_savedCacheHome;
    QAccessible::UpdateHandler m_previousHandler = nullptr;
};

// The selected bank's loop shows below the rows, named and described for a
// screen reader (its length, peak and seam, the loudness once measured), and
// goes when a bank without a loop is selected.
TEST_F(WaveformWindowTest, SelectedBankShowsItsLoopBelowTheRows)
{
    Connect({0, 2, 1});
    EXPECT_FALSE(Waveform().isVisibleTo(m_dlg.get()));
    ASSERT_TRUE(Select(1));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&Waveform());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Waveform"));
    // "Loop of 0:02, peak -6.0 dBFS[, loudness ... LUFS], seam: ..."
    const QString analysed = AnalysedDescription(1);
    const QString seam = analysed.mid(analysed.lastIndexOf(QStringLiteral(", seam: ")));
    EXPECT_TRUE(Description().startsWith(analysed.left(analysed.indexOf(seam)))) << Description().toStdString();
    EXPECT_TRUE(Description().endsWith(seam)) << Description().toStdString();
    EXPECT_TRUE(Description().startsWith(QStringLiteral("Loop of 0:02, peak -6")));

    // Below the last row, inside the list.
    const CListEx& list = List();
    const QRect lastRow = list.visualRect(list.model()->index(kBankCount - 1, 0));
    EXPECT_GT(Waveform().geometry().top(), lastRow.bottom());
    EXPECT_TRUE(list.viewport()->rect().contains(Waveform().geometry()));

    ASSERT_TRUE(Select(2));
    EXPECT_TRUE(Description().startsWith(QStringLiteral("Loop of 0:01"))) << Description().toStdString();
    ClickRow(0);
    EXPECT_FALSE(Waveform().isVisibleTo(m_dlg.get()));
    EXPECT_FALSE(Waveform().HasLoop());
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Waveform().isVisibleTo(m_dlg.get()));
}

// The summary is kept in the user's cache by the file's identity: a second
// look reads the entry; a loop replaced outside the program is read again
// and the window shows the new one.
TEST_F(WaveformWindowTest, LoopIsKeptInTheCacheAndReadAgainWhenItChanges)
{
    Connect({2, 1});
    ASSERT_TRUE(Select(0));
    CLoopLook look;
    bool fromCache = false;
    ASSERT_TRUE(UserWaveformCache().Look(LoopWavPath(Root(), 0), ELookDepth::Analysis, look, &fromCache).Succeeded());
    EXPECT_TRUE(fromCache);
    EXPECT_TRUE(QFileInfo::exists(CWaveformCache(m_cache.path() + QStringLiteral("/trellan/waveforms/"))
                                      .EntryPath(LoopWavPath(Root(), 0))));

    auto* watcher = m_dlg->findChild<CBankWatcher*>();
    ASSERT_NE(watcher, nullptr);
    bool reported = false;
    QObject::connect(watcher, &CBankWatcher::BanksChanged, [&] { reported = true; });
    // Replaced whole, as another program's write does.
    const QString written = Root() + QStringLiteral("new.wav");
    ASSERT_TRUE(WriteToneLoop(written, 3));
    ASSERT_EQ(std::rename(QFile::encodeName(written).constData(), QFile::encodeName(LoopWavPath(Root(), 0)).constData()), 0);
    ASSERT_TRUE(PumpUntil([&] { return reported; }));
    ASSERT_TRUE(PumpUntil([&] { return Description().startsWith(QStringLiteral("Loop of 0:03")); }, 20000))
        << Description().toStdString();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Waveform().isVisibleTo(m_dlg.get()), true);
}

// While the bank's loop is in the player the playhead stands at its
// position; a click on the waveform seeks there as the position slider does;
// a stopped preview shows no playhead.
TEST_F(WaveformWindowTest, PlayheadFollowsThePreviewAndAClickSeeks)
{
    Connect({0, 4});
    ASSERT_TRUE(Select(1));
    EXPECT_EQ(PlayheadColumn(), -1);
    DoubleClickRow(1);
    auto& player = *FindControl<CWMPPlayer4>(*m_dlg, IDC_PLAYER);
    ASSERT_TRUE(PumpUntil([&] { return player.GetCurrentPosition() > 0.2; }, 10000));
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), Qt::LeftButton);   // pause
    ASSERT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 1);

    ClickWaveformAt(0.5);
    EXPECT_NEAR(player.GetCurrentPosition(), 2.0, 0.1);
    EXPECT_NEAR(int(FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetPos()), 2000, 100);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 0);
    EXPECT_NEAR(PlayheadColumn(), Waveform().width() / 2, 2);

    ClickWaveformAt(0.25);
    EXPECT_NEAR(player.GetCurrentPosition(), 1.0, 0.1);
    EXPECT_NEAR(PlayheadColumn(), Waveform().width() / 4, 2);

    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_STOP), Qt::LeftButton);
    EXPECT_EQ(PlayheadColumn(), -1);
    EXPECT_TRUE(m_boxes.empty()) << BoxTexts().join(u'|').toStdString();
}

// Drawn at the screen's pixel ratio: one device pixel a column (sharp at 2x).
TEST_F(WaveformWindowTest, DrawnAtTheScreensPixelRatio)
{
    Connect({1});
    ASSERT_TRUE(Select(0));
    const QImage image = Screenshot(Waveform());
    EXPECT_EQ(PixelScale(image), ExpectedPixelScale());
    EXPECT_EQ(image.width(), Waveform().width() * ExpectedPixelScale());
    const QImage rendered = RenderWaveform(CWaveSummary{}, Waveform().size(), Waveform().devicePixelRatioF());
    EXPECT_EQ(rendered.size(), image.size());
}

}  // namespace
