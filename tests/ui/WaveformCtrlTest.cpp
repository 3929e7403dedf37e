// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform control: its picture read back at the screen's pixel ratio,
// seeking by press, drag and release, and what a screen reader reads.
#include "ui/CWaveformCtrl.h"

#include "support/AccessibilityTesting.h"
#include "support/UiTestSupport.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Drives a CWaveformCtrl built over a three-second summary through painting, mouse seeking, mark
// editing and accessibility, and checks the colours it paints and the signals it emits. The
// fixture sizes the control to 300 by 60 and loads the loop. That gives 441 samples, or 10 ms, per
// horizontal pixel, which turns the pixel positions in the tests into the sample and millisecond
// values they expect. Colours are read through At, which also checks that each screenshot has the
// expected device-pixel scale.
constexpr std::int64_t kRate = 44100;

// Three seconds: silence, a second of a 440 Hz tone at half of full scale, silence.
CWaveSummary ToneSummary()
{
    // Given 3 * kRate samples in all, which the three Add calls below supply exactly.
    CWaveSummaryBuilder builder(3 * kRate);
    std::vector<std::int32_t> second(static_cast<std::size_t>(kRate), 0);
    builder.Add(second.data(), second.size());
    // The same buffer is reused: zeros for the first second, the tone for the second, then zeros
    // again after the fill.
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = std::int32_t(std::lround(0.5 * 2147483647.0 * std::sin(2 * std::numbers::pi * 440 * double(i) / kRate)));
    builder.Add(second.data(), second.size());
    std::fill(second.begin(), second.end(), 0);
    builder.Add(second.data(), second.size());
    return builder.Finish();
}

// Base classes are built before members, so deriving from this runs TestApp() before m_ctrl is
// constructed.
struct AppFirst {
    AppFirst() { TestApp(); }
};

class WaveformCtrl : public testing::Test, private AppFirst {
protected:
    void SetUp() override
    {
        // 300 pixels over 132300 samples is 441 samples per pixel, so x 100 to 200 covers the
        // tone's second.
        m_ctrl.resize(300, 60);
        m_ctrl.SetLoop(ToneSummary(), QStringLiteral("Loop of 0:03, peak -6 dBFS, seam: no click"));
        m_ctrl.show();
        // ASSERT in SetUp stops the test when the window never appears, since every read below
        // needs a painted control.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_ctrl));
    }
    // The colour at a device-independent point, read from every device pixel it covers.
    QColor At(int x, int y)
    {
        const QImage image = Screenshot(m_ctrl);
        const int scale = PixelScale(image);
        EXPECT_EQ(scale, ExpectedPixelScale());
        const QColor colour = image.pixelColor(x * scale, y * scale);
        // At scale 2, point (150, 20) is checked over device pixels 300..301 by 40..41, so a
        // half-covered or shifted edge fails.
        for (int dx = 0; dx < scale; ++dx)
            for (int dy = 0; dy < scale; ++dy)
                EXPECT_EQ(image.pixelColor(x * scale + dx, y * scale + dy), colour) << x << ',' << y;
        return colour;
    }

    CWaveformCtrl m_ctrl;
    // The tests expect the control to paint with these default colours.
    const CWaveformColours m_colours;
};

TEST_F(WaveformCtrl, PaintsTheLoopWithMarksAndPlayhead)
{
    // Before any marks: y 30 is the centre line, and the half-scale tone reaches y 20 at x 150 but
    // not y 5.
    EXPECT_EQ(At(50, 5), m_colours.background);
    EXPECT_EQ(At(50, 30), m_colours.centreLine);
    EXPECT_EQ(At(150, 20), m_colours.wave);
    EXPECT_EQ(At(150, 5), m_colours.background);

    // Marks land at x 50 and 250, with a different background outside them. The playhead at sample
    // 66250 falls in pixel 150 (66250 / 441 = 150.2), so x 151 is plain background again.
    m_ctrl.SetMarks(kRate / 2, 5 * kRate / 2);
    m_ctrl.SetPlayhead(3 * kRate / 2 + 100);
    EXPECT_EQ(At(20, 5), m_colours.outsideBackground);
    EXPECT_EQ(At(50, 5), m_colours.marks);
    EXPECT_EQ(At(150, 5), m_colours.playhead);
    EXPECT_EQ(At(151, 5), m_colours.background);
    EXPECT_EQ(At(290, 5), m_colours.outsideBackground);

    m_ctrl.SetPlayhead(std::nullopt);
    EXPECT_EQ(At(150, 5), m_colours.background);
}

TEST_F(WaveformCtrl, PressDragAndReleaseSeekLikeThePositionSlider)
{
    QSignalSpy started(&m_ctrl, &CWaveformCtrl::SeekStarted);
    QSignalSpy dragged(&m_ctrl, &CWaveformCtrl::SeekDragged);
    QSignalSpy to(&m_ctrl, &CWaveformCtrl::SeekTo);
    // Positions come back in milliseconds: x 150 is 1500 ms. The press emits SeekStarted and a
    // first SeekDragged, the move a second one, and the release SeekTo.
    QTest::mousePress(&m_ctrl, Qt::LeftButton, {}, QPoint(150, 30));
    QTest::mouseMove(&m_ctrl, QPoint(225, 30));
    QTest::mouseRelease(&m_ctrl, Qt::LeftButton, {}, QPoint(225, 30));
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(dragged.count(), 2);
    EXPECT_EQ(dragged[0][0].toInt(), 1500);
    EXPECT_EQ(dragged[1][0].toInt(), 2250);
    ASSERT_EQ(to.count(), 1);
    EXPECT_EQ(to[0][0].toInt(), 2250);

    // Out of the control, the drag stops at the loop's ends.
    QTest::mousePress(&m_ctrl, Qt::LeftButton, {}, QPoint(10, 30));
    // x 400 lies past the 300-pixel width, so the value is clamped to 2999, the last millisecond
    // of the 3000 ms loop.
    QTest::mouseRelease(&m_ctrl, Qt::LeftButton, {}, QPoint(400, 30));
    ASSERT_EQ(to.count(), 2);
    EXPECT_EQ(to[1][0].toInt(), 2999);

    // No loop: nothing to seek in.
    m_ctrl.ClearLoop();
    QTest::mouseClick(&m_ctrl, Qt::LeftButton, {}, QPoint(150, 30));
    // Both counts stay at 2: the click after ClearLoop emits nothing, and the wave is no longer
    // painted.
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(to.count(), 2);
    EXPECT_EQ(At(150, 20), m_colours.background);
}

TEST_F(WaveformCtrl, ScreenReadersReadItsNameAndTheLoop)
{
    // The no-op handler turns accessibility on; the handler it replaces is kept and restored at
    // the end.
    const QAccessible::UpdateHandler previous = StartAccessibilityForTesting([](QAccessibleEvent*) {});
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&m_ctrl);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Waveform");
    // The description is the text handed to SetLoop, and ClearLoop empties it.
    EXPECT_EQ(accessible->text(QAccessible::Description), "Loop of 0:03, peak -6 dBFS, seam: no click");
    m_ctrl.ClearLoop();
    EXPECT_EQ(accessible->text(QAccessible::Description), "");
    StopAccessibilityForTesting(previous);
}

// Editable marks: a press takes the nearer mark, the keys move the one with
// the focus by 10 ms (Shift: 1 ms), Tab goes from the start mark to the end
// mark and then on; the control asks, its owner decides.
TEST_F(WaveformCtrl, EditableMarksFollowThePressAndTheKeys)
{
    // QSignalSpy stores signal arguments only of registered types, so EWaveMark is registered
    // before the spy is made.
    qRegisterMetaType<EWaveMark>();
    m_ctrl.SetMarksEditable(true);
    m_ctrl.SetMarks(kRate / 2, 5 * kRate / 2);
    QSignalSpy asked(&m_ctrl, &CWaveformCtrl::MarkRequested);
    QSignalSpy seek(&m_ctrl, &CWaveformCtrl::SeekStarted);

    // x 240 is 10 pixels from the end mark at 250 and 190 from the start mark at 50, so the end
    // mark is taken. The press, the move and the release each ask for it, and no seek starts.
    // Samples are x * 441: 105840 at 240 and 119070 at 270, and the release carries direction 0.
    QTest::mousePress(&m_ctrl, Qt::LeftButton, {}, QPoint(240, 30));
    QTest::mouseMove(&m_ctrl, QPoint(270, 30));
    QTest::mouseRelease(&m_ctrl, Qt::LeftButton, {}, QPoint(270, 30));
    EXPECT_EQ(seek.count(), 0);
    ASSERT_EQ(asked.count(), 3);
    EXPECT_EQ(asked[0][0].value<EWaveMark>(), EWaveMark::End);
    EXPECT_EQ(asked[0][1].value<std::int64_t>(), 240 * kRate / 100);
    EXPECT_EQ(asked[2][1].value<std::int64_t>(), 270 * kRate / 100);
    EXPECT_EQ(asked[2][2].toInt(), 0);
    EXPECT_EQ(m_ctrl.ActiveMark(), EWaveMark::End);

    asked.clear();
    m_ctrl.clearFocus();   // the press gave it focus by the mouse
    // Focus by Tab starts on the start mark and shows the focus ring.
    m_ctrl.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(m_ctrl.hasFocus());
    EXPECT_EQ(m_ctrl.ActiveMark(), EWaveMark::Start);
    EXPECT_TRUE(m_ctrl.ShowsFocusRing());
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        EWaveMark mark;
        std::int64_t sample;
        int direction;
    };
    // 10 ms is 441 samples and 1 ms rounds to 44. The owner never carries out a request here, so
    // each step starts from the unmoved mark: Shift+Left asks for kRate / 2 - 44, not kRate / 2 +
    // 441 - 44. A sample of -1 marks a key that only switches marks and must ask nothing.
    const Key keys[] = {
        {Qt::Key_Right, Qt::NoModifier, EWaveMark::Start, kRate / 2 + 441, 1},
        {Qt::Key_Left, Qt::ShiftModifier, EWaveMark::Start, kRate / 2 - 44, -1},
        {Qt::Key_Tab, Qt::NoModifier, EWaveMark::End, -1, 0},
        {Qt::Key_Left, Qt::NoModifier, EWaveMark::End, 5 * kRate / 2 - 441, -1},
        {Qt::Key_Backtab, Qt::NoModifier, EWaveMark::Start, -1, 0},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.sample);
        asked.clear();
        QTest::keyClick(&m_ctrl, k.key, k.modifiers);
        // Tab and Backtab switch marks without taking focus out of the control.
        EXPECT_TRUE(m_ctrl.hasFocus());
        EXPECT_EQ(m_ctrl.ActiveMark(), k.mark);
        if (k.sample < 0) {
            EXPECT_EQ(asked.count(), 0);
            continue;
        }
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked[0][0].value<EWaveMark>(), k.mark);
        EXPECT_EQ(asked[0][1].value<std::int64_t>(), k.sample);
        EXPECT_EQ(asked[0][2].toInt(), k.direction);
    }
    // The marks still read 0.5 s and 2.5 s because no request was carried out, and the loop text
    // follows the mark text.
    EXPECT_TRUE(m_ctrl.accessibleDescription().startsWith("Start mark at 0:00.500")) << m_ctrl.accessibleDescription().toStdString();
    EXPECT_TRUE(m_ctrl.accessibleDescription().endsWith("end mark at 0:02.500. Loop of 0:03, peak -6 dBFS, seam: no click"))
        << m_ctrl.accessibleDescription().toStdString();

    // Seeking again once the marks are not editable.
    m_ctrl.SetMarksEditable(false);
    // Turning editing off also drops keyboard focus. The click seeks, and the count is 1 because
    // no earlier press in this test started a seek.
    EXPECT_EQ(m_ctrl.focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(&m_ctrl, Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_EQ(seek.count(), 1);
}

}  // namespace
