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
#include <QTest>
#include <functional>

namespace {

struct RingCase {
    const char* name;
    // Makes the control in `host`; returns the widget whose pixels show the
    // ring and where (logical pixels) the ring passes.
    std::function<QWidget*(QWidget& host, QWidget*& painted, QPoint& ringAt)> make;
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
    ringAt = QPoint(60, 26);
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

const RingCase kRingCases[] = {{"button", MakeButton}, {"slider", MakeSlider}, {"list", MakeList}};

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

        other->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(Screenshot(*painted), unfocused) << "the ring goes with the focus";
    }
}

} // namespace
