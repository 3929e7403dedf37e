// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "ui/Resources.h"
#include "support/UiTestSupport.h"
#include "ui/WindowBackground.h"
#include "ui/WindowMessage.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <memory>
#include <vector>

namespace {

const QColor kWindow(21, 10, 29);

// One message seen by HostWindow. Its defaulted == and the printer below let whole vectors of
// these be compared and shown readably when a test fails.
struct Sent {
    int msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    int sliderValue; // the slider's value when the message arrived
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{msg " << s.msg << ", wParam " << s.wParam << ", lParam " << s.lParam << ", value "
               << s.sliderValue << "}";
}

// Stands in for the main window: paints the dark background and records the
// slider's messages.
class HostWindow : public QWidget {
public:
    HostWindow() { resize(400, 80); }
    CBitmapSlider* slider = nullptr;
    std::vector<Sent> sent;

protected:
    // Window messages are recorded and consumed by returning true. The slider's position is read
    // at the moment of arrival, so a test can tell whether the value changed before the message
    // was sent. A host with no slider, such as `other` in MessagesGoToTheChosenTarget, records -1.
    bool event(QEvent* e) override
    {
        if (e->type() == CWindowMessage::EventType()) {
            auto* m = static_cast<CWindowMessage*>(e);
            sent.push_back({m->msg, m->wParam, m->lParam, slider ? slider->GetPos() : -1});
            return true;
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        PaintWindowBackground(painter, rect());
    }
};

enum class Kind { Position, Volume };

// Base classes are constructed before members, so inheriting AppFirst makes TestApp() run before
// `host`, the first widget, is built.
struct AppFirst {
    AppFirst() { TestApp(); }
};

struct Rig : AppFirst {
    HostWindow host;
    CBitmapSlider* slider;

    // The slider becomes the host's child, placed at (20, 30). SetRange comes before SetPos
    // because SetPos clamps to the current range, as SliderValues shows. Setting 65 first could
    // otherwise be clamped against the old range.
    Rig(Kind kind, int minimum, int maximum, int value)
    {
        if (kind == Kind::Position) {
            slider = new CWavControlSlider(&host);
            slider->SetBitmaps(IDB_POSITION_CHANNEL, IDB_SLIDER_THUMB);
        } else {
            slider = new CWavVolSlider(&host);
            slider->SetBitmaps(IDB_VOLUME_CHANNEL, IDB_SLIDER_THUMB);
        }
        host.slider = slider;
        slider->move(20, 30);
        slider->SetShowFocus(false);
        slider->SetRange(minimum, maximum);
        slider->SetPos(value);
        host.show();
    }

    // y = 3 is the channel's middle row, inside the 6-pixel thumb. sendEvent delivers the event at
    // once, so its effects can be checked right after each call.
    void Mouse(QEvent::Type type, int x, Qt::MouseButtons held)
    {
        const QPoint at(x, 3);
        // The event's button is always LeftButton. `held` is the set of buttons down, which is
        // NoButton for Release, as after a real release.
        QMouseEvent event(type, at, slider->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &event);
    }
    void Press(int x) { Mouse(QEvent::MouseButtonPress, x, Qt::LeftButton); }
    void Move(int x) { Mouse(QEvent::MouseMove, x, Qt::LeftButton); }
    void Release(int x) { Mouse(QEvent::MouseButtonRelease, x, Qt::NoButton); }
    void Key(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &event);
    }
    // The slider's pixels over the host's background.
    QImage Shot()
    {
        // The screenshot must have the screen's pixel scale. It is then cut to the slider's
        // rectangle in host coordinates, so x and y below are relative to the slider.
        const QImage shot = Screenshot(host);
        EXPECT_EQ(PixelScale(shot), ExpectedPixelScale());
        return Crop(shot, slider->geometry());
    }
};

// --- geometry and pixels -------------------------------------------------

struct ThumbCase {
    const char* name;
    Kind kind;
    int minimum, maximum, value;
    int centre;
};

class ThumbPlaceTest : public ::testing::TestWithParam<ThumbCase> {};

// The thumb's 6x6 pixels must sit at centre-3 to centre+2. Beside the thumb is the light line.
// Rows 7 to 26, below the 7-row bar, show the window colour.
TEST_P(ThumbPlaceTest, ThumbIsDrawnCentredOnTheValuesPixel)
{
    const ThumbCase c = GetParam();
    Rig rig(c.kind, c.minimum, c.maximum, c.value);
    EXPECT_EQ(rig.slider->GetThumbCentre(), c.centre);
    const QImage shot = rig.Shot();
    const QImage thumb = LoadBitmapImage(IDB_SLIDER_THUMB);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_TRUE(PixelIs(shot, c.centre - 3 + x, y, QColor(thumb.pixel(x, y)))) << "thumb pixel " << x << "," << y;
    // Beside the thumb the channel's light middle line; below the bar the window.
    const int width = rig.slider->width();
    // When the thumb touches the right end, the pixel to its left is used instead. For example,
    // centre 252 in width 255 gives 255, which is outside the slider, so 248 is checked.
    const int beside = c.centre + 3 < width ? c.centre + 3 : c.centre - 4;
    EXPECT_TRUE(PixelIs(shot, beside, 3, QColor(231, 231, 231)));
    EXPECT_TRUE(AreaIs(shot, QRect(0, 7, width, 20), kWindow));
}

// Each centre follows 3 + value * (width - 6) / (maximum - minimum), truncated. PositionThirty
// gives 3 + 30 * 249 / 65 = 117, and VolumeHalf gives 3 + 50 * 114 / 100 = 60. An empty range
// gives 3.
INSTANTIATE_TEST_SUITE_P(
    Values, ThumbPlaceTest,
    ::testing::Values(ThumbCase{"PositionMin", Kind::Position, 0, 65, 0, 3},
                      ThumbCase{"PositionMax", Kind::Position, 0, 65, 65, 252},
                      ThumbCase{"PositionThirty", Kind::Position, 0, 65, 30, 117},
                      ThumbCase{"PositionEmptyRange", Kind::Position, 0, 0, 0, 3},
                      ThumbCase{"VolumeFull", Kind::Volume, 0, 100, 100, 117},
                      ThumbCase{"VolumeHalf", Kind::Volume, 0, 100, 50, 60},
                      ThumbCase{"VolumeZero", Kind::Volume, 0, 100, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SliderImages, ControlTakesTheChannelsSizeAndBarColours)
{
    Rig position(Kind::Position, 0, 65, 65);
    EXPECT_EQ(position.slider->size(), QSize(255, 27));
    EXPECT_EQ(position.slider->pos(), QPoint(20, 30));
    const QImage bar = position.Shot();
    const QColor rows[7] = {{43, 29, 54}, {29, 14, 41}, {29, 14, 41}, {231, 231, 231},
                            {29, 14, 41}, {29, 14, 41}, {43, 29, 54}};
    // Only x 0 to 239 is checked, leaving out the thumb, which is drawn at 249 to 254 for the
    // value 65.
    for (int y = 0; y < 7; ++y)
        EXPECT_TRUE(AreaIs(bar, QRect(0, y, 240, 1), rows[y])) << "row " << y;

    Rig volume(Kind::Volume, 0, 100, 0);
    EXPECT_EQ(volume.slider->size(), QSize(120, 27));
    const QImage shot = volume.Shot();
    // The volume thumb is at x 0 to 5 for value 0, so the checks start at x 10. Only row 3 is
    // light; the other rows checked show the window colour.
    for (int y : {0, 2, 4, 6})
        EXPECT_TRUE(AreaIs(shot, QRect(10, y, 110, 1), kWindow)) << "row " << y;
    EXPECT_TRUE(AreaIs(shot, QRect(10, 3, 110, 1), QColor(231, 231, 231)));
}

TEST(SliderImages, MissingImageLeavesTheSliderAsItWas)
{
    Rig rig(Kind::Volume, 0, 100, 40);
    // A missing id makes the setter return false and leaves the size, the thumb and its centre
    // unchanged. The centre is 3 + 40 * 114 / 100 = 48.
    EXPECT_FALSE(rig.slider->SetChannelBitmaps(IDB_POSITION_CHANNEL, 4242));
    EXPECT_FALSE(rig.slider->SetThumbBitmaps(4242, IDB_SLIDER_THUMB));
    EXPECT_EQ(rig.slider->size(), QSize(120, 27));
    EXPECT_EQ(rig.slider->ThumbSize(), QSize(6, 6));
    EXPECT_EQ(rig.slider->GetThumbCentre(), 3 + 40 * 114 / 100);
}

// --- mouse ----------------------------------------------------------------

TEST(PositionSliderMouse, PressFarFromTheThumbJumpsThenSeeks)
{
    Rig rig(Kind::Position, 0, 65, 0);
    rig.Press(200);
    // Pressing at 200 with the thumb at 3 jumps to trunc(197 / 249 * 65) = 51 before WM_SEEK_START
    // is sent, which is why that message already sees 51.
    ASSERT_EQ(rig.host.sent, (std::vector<Sent>{{WM_SEEK_START, 0, 0, 51}}));
    EXPECT_TRUE(rig.slider->IsDragging());
    EXPECT_EQ(rig.host.focusWidget(), rig.slider);
    rig.Release(200);
    EXPECT_EQ(rig.host.sent, (std::vector<Sent>{{WM_SEEK_START, 0, 0, 51}, {WM_SEEK_TO, 51, 0, 51}}));
    EXPECT_FALSE(rig.slider->IsDragging());
}

TEST(PositionSliderMouse, ThumbKeepsTheOffsetAtWhichItWasTaken)
{
    // The offset of 2 between the press and the thumb centre is kept for the whole drag.
    Rig rig(Kind::Position, 0, 65, 30); // centre 117
    rig.Press(119);                     // 2 pixels right of the centre: no jump
    EXPECT_EQ(rig.slider->GetPos(), 30);
    rig.Move(150); // the centre follows to 148: trunc(145 / 249 * 65) = 37
    EXPECT_EQ(rig.slider->GetPos(), 37);
    rig.Release(150);
    EXPECT_EQ(rig.host.sent.back(), (Sent{WM_SEEK_TO, 37, 0, 37}));
}

TEST(PositionSliderMouse, DragBeyondTheEndsStopsAtTheRange)
{
    Rig rig(Kind::Position, 0, 65, 30);
    rig.Press(117);
    rig.Move(2000);
    EXPECT_EQ(rig.slider->GetPos(), 65);
    // The thumb is dragged past both ends and then back past the right one. It stops at 0 and 65
    // each time, and the release seeks to 65.
    rig.Move(-300);
    EXPECT_EQ(rig.slider->GetPos(), 0);
    rig.Move(5000);
    rig.Release(5000);
    EXPECT_EQ(rig.host.sent.back(), (Sent{WM_SEEK_TO, 65, 0, 65}));
}

TEST(PositionSliderMouse, ReleaseWithoutPressStillSeeks)
{
    Rig rig(Kind::Position, 0, 65, 12);
    // Without a press, the release still sends WM_SEEK_TO with the current value of 12.
    rig.Release(100);
    EXPECT_EQ(rig.host.sent, (std::vector<Sent>{{WM_SEEK_TO, 12, 0, 12}}));
}

TEST(PositionSliderMouse, EmptyRangeSeeksToTheMinimum)
{
    Rig rig(Kind::Position, 7, 7, 7);
    rig.Press(200);
    rig.Release(200);
    // With minimum equal to maximum, every pixel maps to 7.
    EXPECT_EQ(rig.host.sent, (std::vector<Sent>{{WM_SEEK_START, 0, 0, 7}, {WM_SEEK_TO, 7, 0, 7}}));
}

TEST(PositionSliderMouse, MessagesGoToTheChosenTarget)
{
    Rig rig(Kind::Position, 0, 65, 0);
    HostWindow other;
    // Both messages go to `other`, and the slider's parent receives none.
    rig.slider->SetMessageTarget(&other);
    rig.Press(200);
    rig.Release(200);
    EXPECT_TRUE(rig.host.sent.empty());
    EXPECT_EQ(other.sent.size(), 2u);
}

// The volume slider sends WM_SET_VOLUME on the press and sends nothing on release.
TEST(VolumeSliderMouse, PressAwayFromTheThumbSendsTheNewVolumeOnly)
{
    Rig rig(Kind::Volume, 0, 100, 100);
    rig.Press(60); // trunc(57 / 114 * 100) = 50
    EXPECT_EQ(rig.host.sent, (std::vector<Sent>{{WM_SET_VOLUME, 50, 0, 50}}));
    rig.Release(60);
    EXPECT_EQ(rig.host.sent.size(), 1u);
}

// The press at 117 falls on the thumb drawn at value 100. The move clamps to 0, and that value is
// sent once.
TEST(VolumeSliderMouse, DragToTheLeftEndSendsZero)
{
    Rig rig(Kind::Volume, 0, 100, 100);
    rig.Press(117); // on the thumb: no move, nothing sent
    EXPECT_TRUE(rig.host.sent.empty());
    rig.Move(-40);
    rig.Release(-40);
    EXPECT_EQ(rig.host.sent, (std::vector<Sent>{{WM_SET_VOLUME, 0, 0, 0}}));
}

TEST(VolumeSliderMouse, NeighbouringPixelsWithTheSameValueBothSend)
{
    Rig rig(Kind::Volume, 0, 100, 100);
    rig.Press(11); // trunc(8 / 114 * 100) = 7
    // The volume slider sends whenever the pointer's pixel differs from the thumb's drawn pixel,
    // even if the value is the same. Value 7 is drawn at 3 + 7 * 114 / 100 = 10.
    rig.Move(12);  // trunc(9 / 114 * 100) = 7, another pixel than 7's own (10)
    rig.Move(10);  // value 7's own pixel, where the thumb is drawn: nothing
    EXPECT_EQ(rig.host.sent, (std::vector<Sent>{{WM_SET_VOLUME, 7, 0, 7}, {WM_SET_VOLUME, 7, 0, 7}}));
}

TEST(SliderMouse, MovesWithoutAPressDoNothing)
{
    for (Kind kind : {Kind::Position, Kind::Volume}) {
        Rig rig(kind, 0, 100, 10);
        // A move with no button held changes neither the value nor the messages.
        rig.Mouse(QEvent::MouseMove, 90, Qt::NoButton);
        EXPECT_EQ(rig.slider->GetPos(), 10);
        EXPECT_TRUE(rig.host.sent.empty());
    }
}

// --- keys ----------------------------------------------------------------

struct KeyCase {
    const char* name;
    Kind kind;
    int maximum, start, key, expected;
};

class SliderKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Right/Up raise, Left/Down lower, PageUp/PageDown by a page (20 unless set),
// Home/End to the ends. A key that moves the thumb tells the target as the
// mouse does: the position slider seeks as on a release, the volume slider
// sets the volume. A key that does not move it sends nothing.
TEST_P(SliderKeyTest, KeysMoveTheThumbAndTellTheTarget)
{
    // A key that leaves the value unchanged must send nothing. Otherwise exactly one message must
    // be sent, carrying the new value as wParam, with the slider already at that value.
    const KeyCase c = GetParam();
    Rig rig(c.kind, 0, c.maximum, c.start);
    rig.Key(c.key);
    EXPECT_EQ(rig.slider->GetPos(), c.expected);
    const int message = c.kind == Kind::Position ? WM_SEEK_TO : WM_SET_VOLUME;
    const auto value = static_cast<std::uintptr_t>(c.expected);
    const std::vector<Sent> expected =
        c.expected == c.start ? std::vector<Sent>{} : std::vector<Sent>{{message, value, 0, c.expected}};
    EXPECT_EQ(rig.host.sent, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SliderKeyTest,
    ::testing::Values(KeyCase{"PositionLeftAtZero", Kind::Position, 65, 0, Qt::Key_Left, 0},
                      KeyCase{"PositionPageUp", Kind::Position, 65, 0, Qt::Key_PageUp, 20},
                      KeyCase{"PositionPageUpNearEnd", Kind::Position, 65, 50, Qt::Key_PageUp, 65},
                      KeyCase{"PositionPageDownBelowZero", Kind::Position, 65, 10, Qt::Key_PageDown, 0},
                      KeyCase{"PositionEnd", Kind::Position, 65, 3, Qt::Key_End, 65},
                      KeyCase{"PositionHome", Kind::Position, 65, 40, Qt::Key_Home, 0},
                      KeyCase{"PositionUp", Kind::Position, 65, 40, Qt::Key_Up, 41},
                      KeyCase{"PositionDown", Kind::Position, 65, 40, Qt::Key_Down, 39},
                      KeyCase{"VolumeLeftAtZero", Kind::Volume, 100, 0, Qt::Key_Left, 0},
                      KeyCase{"VolumeRightAtFull", Kind::Volume, 100, 100, Qt::Key_Right, 100},
                      KeyCase{"VolumePageDownFromTen", Kind::Volume, 100, 10, Qt::Key_PageDown, 0},
                      KeyCase{"VolumeRight", Kind::Volume, 100, 50, Qt::Key_Right, 51},
                      KeyCase{"VolumeLeft", Kind::Volume, 100, 50, Qt::Key_Left, 49},
                      KeyCase{"VolumeOtherKey", Kind::Volume, 100, 50, Qt::Key_A, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// The steps the window sets: volume by 1 and 10, position by 1 s and 10 s (milliseconds).
TEST(SliderKeySteps, LineAndPageStepsAsSet)
{
    // SetLineStep and SetPageStep replace the steps of 1 and 20. A PageDown of 10000 from 5000
    // stops at 0.
    struct Case {
        Kind kind;
        int line, page, maximum, start, key, expected;
    };
    const Case cases[] = {
        {Kind::Volume, 1, 10, 100, 50, Qt::Key_PageUp, 60},
        {Kind::Volume, 1, 10, 100, 50, Qt::Key_Down, 49},
        {Kind::Position, 1000, 10000, 90000, 30500, Qt::Key_Right, 31500},
        {Kind::Position, 1000, 10000, 90000, 30500, Qt::Key_PageDown, 20500},
        {Kind::Position, 1000, 10000, 90000, 5000, Qt::Key_PageDown, 0},
    };
    for (const Case& c : cases) {
        Rig rig(c.kind, 0, c.maximum, c.start);
        rig.slider->SetLineStep(c.line);
        rig.slider->SetPageStep(c.page);
        rig.Key(c.key);
        EXPECT_EQ(rig.slider->GetPos(), c.expected) << c.start << " key " << c.key;
    }
}

TEST(SliderValues, UnsignedAndSignedClamping)
{
    // The position slider's value is unsigned: -5 is a huge number, kept at
    // the maximum. The volume slider's is signed: -5 is below the minimum.
    Rig position(Kind::Position, 0, 65, 0);
    position.slider->SetPos(-5);
    EXPECT_EQ(position.slider->GetPos(), 65);
    Rig volume(Kind::Volume, 0, 100, 50);
    volume.slider->SetPos(-5);
    EXPECT_EQ(volume.slider->GetPos(), 0);
    volume.slider->SetPos(500);
    EXPECT_EQ(volume.slider->GetPos(), 100);
    volume.slider->SetRange(0, 30);
    EXPECT_EQ(volume.slider->GetPos(), 30) << "a narrower range keeps the value inside";
}

// --- focus and cursor -----------------------------------------------------

TEST(SliderFocus, HoveringShowsTheHandAndTakesTheFocus)
{
    // The line edit holds the focus first, so the slider can only gain focus from the hover move.
    // The host is activated and awaited because focus counts only in an active window.
    for (Kind kind : {Kind::Position, Kind::Volume}) {
        Rig rig(kind, 0, 100, 0);
        auto* edit = new QLineEdit(&rig.host);
        edit->move(0, 0);
        edit->show();
        rig.host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.host));
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        // The hand cursor is set before any hover.
        EXPECT_EQ(rig.slider->cursor().shape(), Qt::PointingHandCursor);
        rig.Mouse(QEvent::MouseMove, 30, Qt::NoButton);
        EXPECT_TRUE(rig.slider->hasFocus());
    }
}

} // namespace
