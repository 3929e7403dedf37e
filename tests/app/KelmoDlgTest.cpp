// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankFiles.h"
#include "ui/CButtonST.h"
#include "ui/CHeaderCtrlEx.h"
#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "app/ControlIds.h"
#include "app/KelmoDlg.h"
#include "pedal-sim/PedalSim.h"
#include "common/ProgramDir.h"
#include "ui/Resources.h"
#include "support/WindowTest.h"
#include "ui/WindowMessage.h"
#include "platform/DeviceWatcher.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// Tests the main Kelmo window (CKelmoDlg) from outside: how its start-up relates to the first
// paint, its initial list and control layout, its key filtering, how mouse and keys set the
// selection, its context menu, its custom window messages, bank scanning on a worker thread, and
// shutdown while workers run. DetectionBegan scans the PedalSim trace for a line starting with
// "open " to tell whether device detection has started. The KelmoDlgTest fixture opens a window
// with no pedal connected, finds the bank list, and clears the recorded message boxes. Its helpers
// drive the list viewport with mouse actions, capture and close the context menu a right-click
// opens, and deliver CWindowMessage events synchronously.
bool DetectionBegan()
{
    for (const std::string& line : PedalSim::Trace())
        if (line.rfind("open ", 0) == 0)
            return true;
    return false;
}

// Records whether the start-up detection had begun when the window first
// painted.
class CFirstPaintWatch : public QObject {
public:
    // Only the first paint is recorded, and the snapshot is taken before the window handles that
    // paint. Returning false lets the paint go on normally.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_bPainted) {
            m_bPainted = true;
            m_bDetectionBeganBefore = DetectionBegan();
        }
        return false;
    }
    // Set once, on the first paint; later paints leave both fields as they are.
    bool m_bPainted = false;
    bool m_bDetectionBeganBefore = false;
};

// Detection, device watching and the media player wait for the first paint.
TEST(KelmoDlgStartUp, WhatCanWaitRunsAfterTheFirstPaint)
{
    TestApp();
    // Clears the trace so "open" lines left by earlier tests cannot make DetectionBegan true too
    // early.
    PedalSim::Reset();
    // With this setting detection finds no pedal, which gives the single "not connected" box
    // checked at the end.
    ASSERT_TRUE(PedalSim::Set("IDS", "none"));
    std::vector<QString> boxes;
    // Records each box's text and answers IDOK at once, so no real box opens and blocks the test.
    SetMessageBoxHookForTesting([&](const MessageBoxRequest& request) {
        boxes.push_back(request.text);
        return IDOK;
    });
    auto dlg = std::make_unique<CKelmoDlg>();
    // Before the window is shown, the connection already counts as busy but the device watcher has
    // not started: the work is pending, not running.
    EXPECT_TRUE(dlg->IsConnectionBusy());
    EXPECT_FALSE(dlg->findChild<CDeviceWatcher*>()->IsWatching());
    CFirstPaintWatch watch;
    dlg->installEventFilter(&watch);
    dlg->show();
    // Pumps events until the window has painted and detection has finished, so both results below
    // are final.
    PumpUntil([&] { return watch.m_bPainted && !dlg->IsConnectionBusy(); });
    EXPECT_FALSE(watch.m_bDetectionBeganBefore);
    EXPECT_TRUE(DetectionBegan());
    EXPECT_TRUE(dlg->findChild<CDeviceWatcher*>()->IsWatching());
    EXPECT_EQ(boxes, std::vector<QString>{QStringLiteral("Trellan not connected.")});
    // The window is destroyed while the hook is still installed, so any box raised during teardown
    // is still captured rather than opened.
    dlg.reset();
    SetMessageBoxHookForTesting({});
}

class KelmoDlgTest : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        // No pedal: the start-up detection says so, then the window waits.
        OpenWindow();
        m_list = FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS);
        // The start-up "not connected" box is dropped here, so each test counts only its own
        // boxes. For example, the key test expects exactly one.
        m_boxes.clear();
    }
    // A point in the list's empty area below the last row.
    QPoint BelowRows() const
    {
        // Uses column 1 of row GetItemCount()-1, which is row 10 of the eleven. A point 20 px
        // below that cell's bottom edge falls in the empty area, provided the viewport extends
        // that far: a row ending at y=300 gives y=320.
        const QRect last = m_list->visualRect(m_list->model()->index(m_list->GetItemCount() - 1, 1));
        return QPoint(last.center().x(), last.bottom() + 20);
    }

    enum class Mouse { Click, DoubleClick, RightClick };
    void Press(Mouse action, QPoint at)
    {
        QWidget* viewport = m_list->viewport();
        switch (action) {
        case Mouse::Click: QTest::mouseClick(viewport, Qt::LeftButton, {}, at); break;
        case Mouse::DoubleClick: QTest::mouseDClick(viewport, Qt::LeftButton, {}, at); break;
        // A right-click goes through RightClickMenu so the popup it opens is closed. Otherwise it
        // would stay open and hold the test.
        case Mouse::RightClick: RightClickMenu(at); break;
        }
    }
    // Right-clicks the list at `at`: the texts of the menu that opens, which is closed unused.
    QStringList RightClickMenu(QPoint at)
    {
        QStringList shown;
        // A zero-interval timer fires once the event loop runs again, which includes the loop
        // inside the opened popup. It repeats until destroyed but acts only while a QMenu is the
        // active popup.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // A separator action has empty text, so it appears as an empty string in the
                // result.
                for (const QAction* action : menu->actions())
                    shown << action->text();
                menu->close();
            }
        });
        closer.start(0);
        QTest::mouseClick(m_list->viewport(), Qt::RightButton, {}, at);
        // Empty when the click opened no menu.
        return shown;
    }

    std::intptr_t Send(int message, std::uintptr_t wParam = 0)
    {
        CWindowMessage event(message, wParam);
        // sendEvent delivers the event synchronously, so the dialog's handler has filled
        // event.result by the time the call returns.
        QCoreApplication::sendEvent(m_dlg.get(), &event);
        return event.result;
    }

    CListEx* m_list = nullptr;
};

TEST_F(KelmoDlgTest, StartsWithElevenEmptyRowsAndItsInitialState)
{
    ASSERT_EQ(m_list->GetItemCount(), 11);
    for (int row = 0; row < 11; ++row) {
        EXPECT_EQ(m_list->GetItemText(row, 0), QString::number(row));
        EXPECT_TRUE(m_list->GetItemText(row, 1).isEmpty());
        EXPECT_TRUE(m_list->GetItemText(row, 2).isEmpty());
    }
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(FindControl<QLabel>(*m_dlg, IDC_STATUS_TEXT)->text().isEmpty());
    EXPECT_TRUE(FindControl<CPng>(*m_dlg, QStringLiteral("logo"))->isHidden());
    EXPECT_TRUE(FindControl<QLabel>(*m_dlg, IDC_LOGO_PLACE)->isHidden());
    EXPECT_TRUE(FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->isHidden());
    EXPECT_FALSE(m_list->GetHeaderCtrl()->isEnabled());
    // -1 means no bank is selected.
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, -1);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 2);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nVolume, 100);
    EXPECT_EQ(FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME)->GetPos(), 100);
    EXPECT_EQ(FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetRangeMax(), 100);
    EXPECT_EQ(m_dlg->DeviceWords(), QStringList{QStringLiteral("Kelmo")});
    EXPECT_EQ(m_dlg->AppDir(), ProgramDir());
    EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Trellan V1.0.0"));
}

TEST_F(KelmoDlgTest, BankColumnsHaveTheirHeadingsAndWidths)
{
    // The widths are header section sizes in pixels.
    const std::pair<QString, int> columns[] = {
        {QStringLiteral("Bank"), 165}, {QStringLiteral("Name"), 178}, {QStringLiteral("Duration"), 185}};
    ASSERT_EQ(m_list->model()->columnCount(), 3);
    for (int col = 0; col < 3; ++col) {
        EXPECT_EQ(m_list->model()->headerData(col, Qt::Horizontal).toString(), columns[col].first);
        EXPECT_EQ(m_list->GetHeaderCtrl()->sectionSize(col), columns[col].second);
    }
}

TEST_F(KelmoDlgTest, ButtonsShowTheirBitmapsAndTheHandCursor)
{
    const std::pair<CButtonST*, int> buttons[] = {
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_IMPORT), IDB_IMPORT}, {FindControl<CButtonST>(*m_dlg, IDC_BTN_EXPORT), IDB_EXPORT}, {FindControl<CButtonST>(*m_dlg, IDC_BTN_UPDATE), IDB_UPDATE},
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), IDB_PLAY},     {FindControl<CButtonST>(*m_dlg, IDC_BTN_STOP), IDB_STOP},     {FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE), IDB_VOLUME},
    };
    // Cursor images are compared as QImage, because QPixmap offers no content equality.
    const QPixmap hand = LoadHandCursor().pixmap();
    for (const auto& [button, bitmap] : buttons) {
        EXPECT_EQ(button->GetBitmapId(), bitmap) << button->objectName().toStdString();
        EXPECT_EQ(button->cursor().pixmap().toImage(), hand.toImage()) << button->objectName().toStdString();
    }
}

// Dialog units: 7/4 px across, 15/8 px down, each edge rounded to nearest.
TEST_F(KelmoDlgTest, ControlsSitAtTheirTemplatePlaces)
{
    struct Case {
        int id;
        QRect expected;
    };
    // Worked example for the list: left 234*7/4=409.5 rounds to 410; top 27*15/8=50.625 rounds to
    // 51; right (234+302)*7/4=938 gives width 528; bottom (27+255)*15/8=528.75 rounds to 529,
    // giving height 478.
    const Case cases[] = {
        {IDC_LIST_BANKS, QRect(410, 51, 528, 478)},      // 234,27 302x255
        {IDC_BTN_IMPORT, QRect(26, 13, 81, 23)},         // 15,7 46x12
        {IDC_BTN_UPDATE, QRect(121, 418, 52, 26)},       // 69,223 30x14
        {IDC_PROGRESS_UPDATE, QRect(35, 456, 224, 11)},  // 20,243 128x6
        {IDC_LOGO_PLACE, QRect(16, 169, 271, 234)},      // 9,90 155x125
        {IDC_BTN_MUTE, QRect(201, 561, 11, 11)},         // 115,299 6x6
        {IDC_TIME_TEXT, QRect(791, 561, 91, 15)},        // 452,299 52x8
        {IDC_STATUS_TEXT, QRect(509, 19, 300, 15)},      // 291,10 171x8
    };
    for (const Case& c : cases) {
        QWidget* control = m_dlg->GetDlgItem(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->geometry(), c.expected) << c.id;
    }
    // 543*7/4=950.25 rounds to 950; 321*15/8=601.875 rounds to 602.
    EXPECT_EQ(m_dlg->size(), QSize(950, 602));                        // 543 x 321
    // The logo image is laid over the placeholder label, so it takes that label's rectangle.
    EXPECT_EQ(FindControl<CPng>(*m_dlg, QStringLiteral("logo"))->geometry(), QRect(16, 169, 271, 234));  // onto placeholder 1011
    // The sliders take their images' size but keep their template places.
    EXPECT_EQ(FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME)->pos(), QPoint(219, 564));     // 125,301
    EXPECT_EQ(FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->pos(), QPoint(516, 564));   // 295,301
}

// Records the keys that reach a widget.
class KeySpy : public QObject {
public:
    // Returning false lets every key continue to the target. A key is recorded only if it gets as
    // far as this filter on the target, so a key swallowed earlier never appears.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
    std::vector<int> keys;
};

TEST_F(KelmoDlgTest, EnterAndEscapeAreSwallowedEverywhereInTheWindow)
{
    m_dlg->show();
    QWidget* targets[] = {m_dlg.get(), m_list, m_list->viewport(), FindControl<CButtonST>(*m_dlg, IDC_BTN_IMPORT), FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME)};
    for (QWidget* target : targets) {
        KeySpy spy;
        target->installEventFilter(&spy);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
            // Enter and Escape would normally accept or reject a dialog and hide it, so the window
            // staying visible shows they were intercepted.
            EXPECT_TRUE(m_dlg->isVisible()) << key;
        }
        // Keys that are not the window's take their normal path.
        QTest::keyClick(target, Qt::Key_A);
        target->removeEventFilter(&spy);
        // Only Key_A reached the target; the three keys the window owns were stopped before it.
        EXPECT_EQ(spy.keys, std::vector<int>{Qt::Key_A}) << target->objectName().toStdString();
    }
    // Neither accept nor reject ran, so the result is still the initial 0.
    EXPECT_EQ(m_dlg->result(), 0);
    // Space on the import button clicks it.
    QTest::keyClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_IMPORT), Qt::Key_Space);
    // No row is selected, so the click gives the one "not select" notice the next test checks.
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(KelmoDlgTest, ImportWithoutASelectionSaysSo)
{
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_IMPORT), Qt::LeftButton);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("You are not select any item."));
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Notification"));
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Information);
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(m_boxes[0].owner, m_dlg.get());

    // With a row picked the import dialog opens instead.
    Press(Mouse::Click, RowPoint(3));
    QString opened;
    // A zero-delay shot runs inside the import dialog's modal loop. It records the title and
    // rejects the dialog so the click below can return.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->windowTitle();
            static_cast<QDialog*>(modal)->reject();
        }
    });
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_IMPORT), Qt::LeftButton);
    EXPECT_EQ(opened, QStringLiteral("Wav Converter"));
    // Still one box: with a selection, no new notice appears.
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(KelmoDlgTest, SelectionFollowsClicksOnRowsOnly)
{
    struct Step {
        Mouse action;
        int row;  // -1: the empty area below the rows
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int expected;
    };
    const Case cases[] = {
        {"click", {{Mouse::Click, 3}}, 3},
        {"double-click", {{Mouse::DoubleClick, 5}}, 5},
        {"right-click", {{Mouse::RightClick, 7}}, 7},
        {"last row", {{Mouse::Click, 10}}, 10},
        {"click below keeps", {{Mouse::Click, 3}, {Mouse::Click, -1}}, 3},
        {"right-click below keeps", {{Mouse::Click, 2}, {Mouse::RightClick, -1}}, 2},
        {"double-click below keeps", {{Mouse::RightClick, 6}, {Mouse::DoubleClick, -1}}, 6},
        {"below with none selected", {{Mouse::Click, -1}}, -1},
        {"later click wins", {{Mouse::Click, 1}, {Mouse::RightClick, 8}, {Mouse::Click, 4}}, 4},
    };
    for (const Case& c : cases) {
        // Each case starts with no bank selected, so results do not carry over from one case to
        // the next.
        m_dlg->Core().State().m_nSelectedBank = -1;
        for (const Step& step : c.steps)
            Press(step.action, step.row < 0 ? BelowRows() : RowPoint(step.row));
        EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, c.expected) << c.name;
    }
}

// A key that moves the highlight selects the row, as a click on it does.
TEST_F(KelmoDlgTest, KeyboardMovesTheSelectionWithTheHighlight)
{
    // The window is shown so that the list can take keyboard focus.
    m_dlg->show();
    Press(Mouse::Click, RowPoint(3));
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Down);
    QTest::keyClick(m_list, Qt::Key_Down);
    // Two Down keys from row 3 move the highlight to row 5, and the selection follows it.
    EXPECT_EQ(m_list->currentIndex().row(), 5);
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 5);
}

// The menu opens on every row; only a row with a loop offers its rename and delete.
TEST_F(KelmoDlgTest, RightClickOffersRenameAndDeleteOnlyOnRowsWithALoop)
{
    struct Case {
        QString name, duration;
        bool menu;
    };
    const Case cases[] = {
        {QStringLiteral("Intro"), QStringLiteral("00:01:00"), true},
        {QString(), QStringLiteral("00:00:05"), true},
        {QStringLiteral("Intro"), QString(), true},
        {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        // Writes the row into the core state. ShowRow then copies it into the list, so the menu
        // reflects the new contents.
        m_dlg->Core().State().SetRow(4, {c.name, c.duration});
        m_dlg->ShowRow(4);
        const QStringList shown = RightClickMenu(RowPoint(4));
        EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 4);
        const QStringList backup{QStringLiteral("Back up all loops..."), QStringLiteral("Restore from backup...")};
        // A row counts as having a loop when either its name or its duration is non-empty. It then
        // gets Rename, Delete and a separator, shown as an empty text, ahead of the two backup
        // items.
        const QStringList expected =
            c.menu ? QStringList{QStringLiteral("Rename"), QStringLiteral("Delete"), QString()} + backup : backup;
        EXPECT_EQ(shown, expected)
            << c.name.toStdString() << "/" << c.duration.toStdString();
    }
}

TEST_F(KelmoDlgTest, CustomMessagesChangeTheWindowState)
{
    // The seek start message sets the seeking flag, and a seek to a position clears it again.
    EXPECT_EQ(Send(WM_SEEK_START), 0);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 1);
    EXPECT_EQ(Send(WM_SEEK_TO, 30000), 0);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 0);

    // Each pair is a volume and the icon expected after it. The icon depends on the volume alone:
    // 0 shows the muted icon and any value above 0 shows the volume icon, even 1, while m_bMuted
    // stays set.
    const std::pair<int, int> volumes[] = {{0, IDB_MUTED}, {40, IDB_VOLUME}, {1, IDB_VOLUME}, {0, IDB_MUTED}, {100, IDB_VOLUME}};
    m_dlg->Core().PreviewState().m_bMuted = 1;
    for (const auto& [volume, bitmap] : volumes) {
        EXPECT_EQ(Send(WM_SET_VOLUME, volume), 0);
        EXPECT_EQ(m_dlg->Core().PreviewState().m_nVolume, volume);
        EXPECT_EQ(FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE)->GetBitmapId(), bitmap) << volume;
    }
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bMuted, 1);  // the volume message leaves the mute toggle alone

    // Both busy messages return 1. Begin sets the wait cursor as an override, and end removes it.
    EXPECT_EQ(Send(WM_BUSY_BEGIN), 1);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(Send(WM_BUSY_END), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Send(WM_BUSY_END), 1);  // unbalanced end changes nothing
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The real sliders talk to the window through the custom messages.
TEST_F(KelmoDlgTest, SlidersReachTheWindowThroughTheirMessages)
{
    // The window is shown so the sliders have real geometry for the mouse events.
    m_dlg->show();
    CWavControlSlider* position = FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION);
    const QPoint middle(position->width() / 2, position->height() / 2);
    // A press on the position slider starts a seek through the custom message, and the release
    // ends it.
    QTest::mousePress(position, Qt::LeftButton, {}, middle);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 1);
    QTest::mouseRelease(position, Qt::LeftButton, {}, middle);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 0);

    CWavVolSlider* volume = FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME);
    // Pressing and releasing at x=0 sets the volume to 0. The window then shows the muted icon,
    // the same as a WM_SET_VOLUME of 0 does.
    QTest::mousePress(volume, Qt::LeftButton, {}, QPoint(0, volume->height() / 2));
    QTest::mouseRelease(volume, Qt::LeftButton, {}, QPoint(0, volume->height() / 2));
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nVolume, 0);
    EXPECT_EQ(FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE)->GetBitmapId(), IDB_MUTED);
}

TEST_F(KelmoDlgTest, ScanRowsWrittenFromAWorkerLandInTheList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u'/';
    QBuffer silence;
    silence.open(QIODevice::ReadOnly);
    // The expectations treat 176400 bytes as one second: 176400*62+5 reads as 00:01:02 and
    // 176400-1 as 00:00:00, so a partial second is dropped.
    ASSERT_TRUE(WriteLooperWav(root, 4, ELoopHeader::Pcm32, silence, 176400 * 62 + 5).Succeeded());
    ASSERT_TRUE(WriteLoopName(root, 4, QStringLiteral("Intro")).Succeeded());
    // Bank 9 gets no name file and is expected to be listed as "LOOPER".
    ASSERT_TRUE(WriteLooperWav(root, 9, ELoopHeader::Pcm32, silence, 176400 - 1).Succeeded());

    ASSERT_TRUE(m_dlg->StartScanBanksThread(root));
    // Rows are written from the worker thread, so the check waits until no worker is running and
    // all rows have reached the list.
    PumpUntil([&] { return m_dlg->RunningWorkerCount() == 0; });

    for (int row = 0; row < 11; ++row) {
        const bool filled = row == 4 || row == 9;
        EXPECT_EQ(m_list->GetItemText(row, 0), QString::number(row));
        EXPECT_EQ(m_list->GetItemText(row, 1).isEmpty(), !filled) << row;
    }
    EXPECT_EQ(m_list->GetItemText(4, 1), QStringLiteral("Intro"));
    EXPECT_EQ(m_list->GetItemText(4, 2), QStringLiteral("00:01:02"));
    EXPECT_EQ(m_list->GetItemText(9, 1), QStringLiteral("LOOPER"));
    EXPECT_EQ(m_list->GetItemText(9, 2), QStringLiteral("00:00:00"));
    // The duration map is keyed by loop name and holds whole seconds: 62 for "Intro".
    EXPECT_EQ(m_dlg->Core().State().m_mapDurations.Lookup(QStringLiteral("Intro")), 62);
}

// Closing while workers run: requests that arrive during or after the close
// are dropped, the running workers finish, nothing runs on a closed window.
TEST_F(KelmoDlgTest, ClosingDropsLateRequestsAndLetsWorkersFinish)
{
    std::atomic<int> requestsRun{0};
    std::atomic<int> requestsAfterClose{0};
    // A plain bool is enough because it is written here and read only inside RunOnWindow
    // callbacks, both on the GUI thread.
    bool closing = false;  // GUI thread only
    std::atomic<int> lateBox{-1};
    // The first worker keeps posting requests to the window until it is asked to stop.
    m_dlg->StartWorker([&](std::stop_token stop) {
        while (!stop.stop_requested())
            m_dlg->RunOnWindow([&] {
                ++requestsRun;
                if (closing)
                    ++requestsAfterClose;
            });
    });
    // The second worker waits for the stop request, then asks for a box after the close has begun.
    // It is expected to get IDCANCEL and to record no box.
    m_dlg->StartWorker([&](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::yield();
        lateBox = m_dlg->MessageBox(QStringLiteral("Device has been removed."), QStringLiteral("Notice"),
                                    ENoticeIcon::Information);
    });
    // Waits until requests are flowing, so the close really happens while they arrive.
    PumpUntil([&] { return requestsRun >= 3; });

    closing = true;
    // The expectations that follow show that, once Shutdown returns, both workers have finished
    // and no queued request has run.
    m_dlg->Shutdown();

    EXPECT_EQ(m_dlg->RunningWorkerCount(), 0);
    EXPECT_EQ(requestsAfterClose, 0);
    EXPECT_EQ(lateBox, IDCANCEL);
    EXPECT_TRUE(m_boxes.empty());
    // After shutdown, RunOnWindow returns false without running the callback, and StartWorker
    // refuses to start a new worker.
    EXPECT_FALSE(m_dlg->RunOnWindow([&] { ++requestsAfterClose; }));
    EXPECT_FALSE(m_dlg->StartWorker([](std::stop_token) {}));
    EXPECT_EQ(requestsAfterClose, 0);
}

}  // namespace
