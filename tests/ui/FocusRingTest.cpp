// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard focus in the dark look: a ring in the look's lilac when focus came
// by the keyboard, not one pixel changed when it came by the mouse.
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CWavVolSlider.h"
#include "ui/FocusRing.h"
#include "ui/Resources.h"
#include "support/UiTestSupport.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>
#include <functional>

namespace {

struct RingCase {
    const char* name;
    // Makes the control in `host`; returns the widget whose pixels show the
    // ring and where (logical pixels) the ring passes.
    std::function<QWidget*(QWidget& host, QWidget*& painted, QPoint& ringAt)> make;
    // Where the ring must not pass (none: {-1, -1}).
    QPoint notAt{-1, -1};
};

QWidget* MakeButton(QWidget& host, QWidget*& painted, QPoint& ringAt)
{
    auto* button = new CButtonST(&host);
    button->SetBitmaps(IDB_IMPORT);
    button->setGeometry(10, 10, 81, 23);
    painted = button;
    ringAt = QPoint(0, 11);
    return button;
}

QWidget* MakeSlider(QWidget& host, QWidget*& painted, QPoint& ringAt)
{
    auto* slider = new CWavVolSlider(&host);
    slider->SetBitmaps(IDB_VOLUME_CHANNEL, IDB_SLIDER_THUMB);
    slider->SetShowFocus(false);
    slider->move(10, 40);
    painted = slider;
    // The channel's line shows in its top 7 rows; the ring sits 2 pixels
    // apart from it, not at the foot of the see-through image.
    ringAt = QPoint(60, 8);
    return slider;
}

QWidget* MakeList(QWidget& host, QWidget*& painted, QPoint& ringAt)
{
    auto* list = new CListEx(&host);
    list->InsertColumn(0, "Bank", 165);
    list->InsertColumn(1, "Name", 178);
    for (int row = 0; row < 5; ++row)
        list->InsertItem(row, QString::number(row));
    list->setGeometry(10, 80, 343, 160);
    list->setCurrentIndex(list->model()->index(2, 0));
    painted = list->viewport();
    ringAt = QPoint(100, list->rowViewportPosition(2));
    return list;
}

const RingCase kRingCases[] = {
    {"button", MakeButton}, {"slider", MakeSlider, QPoint(60, 26)}, {"list", MakeList}};

TEST(FocusRing, ShownForKeyboardFocusOnly)
{
    TestApp();
    for (const RingCase& c : kRingCases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(400, 260);
        auto* other = new QLineEdit(&host);
        other->setGeometry(360, 0, 30, 20);
        QWidget* painted = nullptr;
        QPoint ringAt;
        QWidget* control = c.make(host, painted, ringAt);
        control->setFocusPolicy(Qt::StrongFocus);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        other->setFocus();
        const QImage unfocused = Screenshot(*painted);

        control->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_EQ(Screenshot(*painted), unfocused) << "focus by the mouse changes nothing";

        other->setFocus(Qt::MouseFocusReason);
        control->setFocus(Qt::TabFocusReason);
        const QImage ringed = Screenshot(*painted);
        EXPECT_TRUE(PixelIs(ringed, ringAt.x(), ringAt.y(), CFocusRing::Colour()));
        EXPECT_FALSE(PixelIs(unfocused, ringAt.x(), ringAt.y(), CFocusRing::Colour()));
        if (c.notAt.x() >= 0) {
            EXPECT_FALSE(PixelIs(ringed, c.notAt.x(), c.notAt.y(), CFocusRing::Colour()));
        }

        other->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(Screenshot(*painted), unfocused) << "the ring goes with the focus";
    }
}

} // namespace

namespace {

// The region a widget repainted since it was last cleared.
struct CPaintedRegion : QObject {
    explicit CPaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion region;
};

// The list's ring follows the current row as Up and Down move the selection,
// and no part of it stays where it was: on the whole list, where focus came
// before there was a current row, or on the row it left.
TEST(FocusRing, ListRingFollowsTheSelectionOnUpAndDown)
{
    TestApp();
    QWidget host;
    host.resize(400, 260);
    auto* other = new QLineEdit(&host);
    other->setGeometry(360, 0, 30, 20);
    QWidget* painted = nullptr;
    QPoint ringAt;
    auto* list = static_cast<CListEx*>(MakeList(host, painted, ringAt));
    list->setCurrentIndex({});
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    other->setFocus(Qt::MouseFocusReason);
    list->setFocus(Qt::TabFocusReason);
    // The ring's top edge, at the left and right ends of a row and between columns.
    const auto ringOnRow = [&](int row) {
        const QImage image = Screenshot(*painted);
        const int y = row < 0 ? 0 : list->rowViewportPosition(row);
        for (const int x : {1, 100, 200, painted->width() - 2})
            if (!PixelIs(image, x, y, CFocusRing::Colour()))
                return false;
        return true;
    };
    const auto noRingOnRow = [&](int row) {
        const QImage image = Screenshot(*painted);
        const int y = list->rowViewportPosition(row);
        for (const int x : {1, 100, 200, painted->width() - 2})
            if (PixelIs(image, x, y, CFocusRing::Colour()))
                return false;
        return true;
    };
    ASSERT_TRUE(ringOnRow(-1));
    struct Step {
        Qt::Key key;
        int row;
    };
    int previous = -1;
    CPaintedRegion repainted(*painted);
    for (const Step step : {Step{Qt::Key_Down, 0}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Up, 1}}) {
        QCoreApplication::processEvents();
        repainted.region = {};
        QTest::keyClick(list, step.key);
        QCoreApplication::processEvents();
        // What the screen gets repainted: both rings whole (the old one goes).
        for (const int row : {previous, step.row}) {
            const QRect ring = row < 0 ? painted->rect()
                                       : QRect(0, list->rowViewportPosition(row), painted->width(), list->rowHeight(row));
            EXPECT_EQ(repainted.region.intersected(ring), QRegion(ring)) << row;
        }
        EXPECT_TRUE(list->selectionModel()->isRowSelected(step.row, {}));
        EXPECT_TRUE(ringOnRow(step.row)) << step.row;
        if (previous >= 0) {
            EXPECT_TRUE(noRingOnRow(previous)) << previous;
        }
        previous = step.row;
    }
}

} // namespace
