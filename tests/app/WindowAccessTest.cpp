// SPDX-License-Identifier: GPL-3.0-or-later
// The main window by keyboard (a table of key -> effect, the sliders' keys on
// the preview, the Tab order) and as screen readers see it through
// QAccessible (names, roles, values, the list's cells, state changes).
#include "app/KelmoDlg.h"
#include "library/BankPaths.h"
#include "playback/CWMPPlayer4.h"
#include "support/AccessibilityTesting.h"
#include "support/WavFixtures.h"
#include "support/WindowTest.h"
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "ui/FileChooser.h"
#include "ui/Resources.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Names the four controls a key case can aim at; Control turns each into the widget found by its
// resource id in the window.
enum class Focus { List, Volume, Position, PlayButton };

// Key and screen-reader checks on the main window, built on CWindowTest, which supplies m_dlg,
// m_boxes, OpenWindow and ConnectVolume. A temporary directory stands for the pedal's volume, and
// the file chooser is replaced so that asking for it only records "file chooser" in m_opened and
// returns at once.
class WindowAccessTest : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        // Everything the tests write goes under Root(), so the temporary directory must exist
        // first.
        ASSERT_TRUE(m_volume.isValid());
        // The hook returns no paths, as a cancelled chooser would, so a key that asks for files
        // never blocks the test.
        SetFileChooserHookForTesting([this](QWidget*, const CChooserRequest&) {
            m_opened = QStringLiteral("file chooser");
            return QStringList();
        });
    }
    void TearDown() override
    {
        // Removed before the base tears down, because the hook's lambda captures this fixture.
        SetFileChooserHookForTesting({});
        CWindowTest::TearDown();
    }

    // The root ends in '/', the form in which it is handed to LoopWavPath and ConnectVolume.
    QString Root() const { return m_volume.path() + u'/'; }
    // Loops of 3 s in banks 0 and 2, bank 1 empty; the window shown and active.
    void Connect()
    {
        for (int bank : {0, 2})
            ASSERT_TRUE(WriteToneLoop(LoopWavPath(Root(), bank), 3));
        OpenWindow();
        ConnectVolume(Root());
        // Boxes shown while the window connected are dropped, so later checks see only what a key
        // opened.
        m_boxes.clear();
        m_dlg->show();
        m_dlg->activateWindow();
        // QApplication::focusWidget(), used by the Tab test, is null until the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    }

    QWidget* Control(Focus focus) const
    {
        switch (focus) {
        case Focus::List: return FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS);
        case Focus::Volume: return FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME);
        case Focus::Position: return FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION);
        case Focus::PlayButton: return FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY);
        }
        // Reached only for a value outside the four enumerators.
        return nullptr;
    }

    // The row selected as a click selects it, the preview stopped, the volume full.
    void Reset(int selected)
    {
        // Each key case starts from here. The slider and the preview's volume are both set to 100
        // because the cases check both.
        m_dlg->StopPlayback();
        FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME)->SetPos(100);
        m_dlg->OnSetVolume(100, 0);
        // The list's current index and the core's selected bank are set separately. For selected
        // -1, index(-1, 0) is invalid, so the current index is cleared and the bank becomes -1, as
        // in "the menu with no row selected".
        FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->setCurrentIndex(FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->model()->index(selected, 0));
        m_dlg->Core().State().m_nSelectedBank = selected;
        // Cleared so that Press reports only what this key opened.
        m_boxes.clear();
        m_opened.clear();
    }

    // Presses the key on the control; what opened meanwhile (a dialog's or
    // menu's class, a message box's text, the file chooser) is closed at once
    // and noted in m_opened.
    void Press(Focus focus, int key, Qt::KeyboardModifiers modifiers)
    {
        QWidget* control = Control(focus);
        // The focus is given as by Tab, the way a keyboard user reaches the control.
        control->setFocus(Qt::TabFocusReason);
        // A menu's or a modal dialog's exec runs its own event loop inside keyClick. This timer
        // fires every 10 ms within that loop, records the class and closes the popup or rejects
        // the dialog; without it keyClick would not return.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                m_opened = QString::fromLatin1(popup->metaObject()->className());
                popup->close();
            } else if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                m_opened = QString::fromLatin1(modal->metaObject()->className());
                modal->reject();
            }
        });
        closer.start(10);
        QTest::keyClick(control, Qt::Key(key), modifiers);
        // Stopped before the local timer goes out of scope, so no timeout comes after the key.
        closer.stop();
        // A message box takes precedence over any class noted by the timer. For example, "Delete
        // asks first" leaves the confirmation in m_boxes, and its text becomes m_opened.
        if (!m_boxes.empty())
            m_opened = m_boxes.front().text;
    }

    // The player is looked up by IDC_PLAYER and dereferenced without a check.
    CWMPPlayer4& Player() { return *FindControl<CWMPPlayer4>(*m_dlg, IDC_PLAYER); }

    QTemporaryDir m_volume;
    QString m_opened;
};

// One key press from a state set by Reset, and the state expected afterwards.
struct KeyCase {
    const char* name;
    int selected;   // the row selected before the key
    Focus focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Afterwards:
    int selectedAfter;
    // The value 1, paused, is never expected here; the pause and resume test checks it instead.
    int playState;      // 0 playing, 2 stopped
    const char* opened; // dialog or menu class, message box text, "file chooser", or ""
    // Expected both in the preview state and on the volume slider.
    int volume;
};

TEST_F(WindowAccessTest, KeysAndTheirEffects)
{
    Connect();
    const auto none = Qt::NoModifier;
    // The list has eleven rows (0 to 10), so End and PageDown from row 0 both land on 10. Connect
    // puts loops only in banks 0 and 2, so F2 and Delete on row 1 open nothing, while the menu
    // opens on any row. The volume keys start from 100: Left gives 99, PageDown gives 90 and Home
    // gives 0.
    const KeyCase cases[] = {
        {"Down selects the next row", 0, Focus::List, Qt::Key_Down, none, 1, 2, "", 100},
        {"End selects the last row", 0, Focus::List, Qt::Key_End, none, 10, 2, "", 100},
        {"Home selects the first row", 5, Focus::List, Qt::Key_Home, none, 0, 2, "", 100},
        {"PageDown selects a row further down", 0, Focus::List, Qt::Key_PageDown, none, 10, 2, "", 100},
        {"Space plays the selected bank", 2, Focus::List, Qt::Key_Space, none, 2, 0, "", 100},
        {"F2 renames", 0, Focus::List, Qt::Key_F2, none, 0, 2, "CRenameDlg", 100},
        {"F2 on a row without a loop", 1, Focus::List, Qt::Key_F2, none, 1, 2, "", 100},
        {"Delete asks first", 2, Focus::List, Qt::Key_Delete, none, 2, 2,
         "Are you sure delete 'LOOPER' from your device?", 100},
        {"Delete on a row without a loop", 1, Focus::List, Qt::Key_Delete, none, 1, 2, "", 100},
        {"the menu key opens the loop menu", 0, Focus::List, Qt::Key_Menu, none, 0, 2, "QMenu", 100},
        {"Shift+F10 opens the loop menu", 2, Focus::List, Qt::Key_F10, Qt::ShiftModifier, 2, 2, "QMenu", 100},
        {"the menu of a row without a loop", 1, Focus::List, Qt::Key_Menu, none, 1, 2, "QMenu", 100},
        {"the menu with no row selected", -1, Focus::List, Qt::Key_Menu, none, -1, 2, "QMenu", 100},
        {"Ctrl+I imports from any control", 0, Focus::Volume, Qt::Key_I, Qt::ControlModifier, 0, 2,
         "WavConverterDlg", 100},
        {"Ctrl+E exports", 0, Focus::List, Qt::Key_E, Qt::ControlModifier, 0, 2, "file chooser", 100},
        {"Enter is swallowed", 0, Focus::List, Qt::Key_Return, none, 0, 2, "", 100},
        {"the list's keys act only in the list", 0, Focus::Volume, Qt::Key_F2, none, 0, 2, "", 100},
        {"Space on the play button", 2, Focus::PlayButton, Qt::Key_Space, none, 2, 0, "", 100},
        {"volume Left by 1", 0, Focus::Volume, Qt::Key_Left, none, 0, 2, "", 99},
        {"volume PageDown by 10", 0, Focus::Volume, Qt::Key_PageDown, none, 0, 2, "", 90},
        {"volume Home mutes", 0, Focus::Volume, Qt::Key_Home, none, 0, 2, "", 0},
    };
    // Reset runs before every case, so no case depends on the ones before it.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(c.selected);
        Press(c.focus, c.key, c.modifiers);
        // No key may close or hide the window.
        EXPECT_TRUE(m_dlg->isVisible());
        EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, c.selectedAfter);
        EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, c.playState);
        // The URL is checked only while playing: it must be the loop of the selected bank, for
        // example LoopWavPath(Root(), 2) after "Space plays the selected bank".
        if (c.playState == 0) {
            EXPECT_EQ(Player().GetURL(), LoopWavPath(Root(), c.selectedAfter));
        }
        EXPECT_EQ(m_opened, QString::fromUtf8(c.opened));
        EXPECT_EQ(m_dlg->Core().PreviewState().m_nVolume, c.volume);
        EXPECT_EQ(FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME)->GetPos(), c.volume);
    }
}

// Space in the list pauses what it plays, as the play button does.
TEST_F(WindowAccessTest, SpaceInTheListPausesAndResumes)
{
    Connect();
    Reset(0);
    Press(Focus::List, Qt::Key_Space, Qt::NoModifier);
    // Waits until the preview has really advanced 0.2 s, so the second Space pauses a running
    // playback.
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() > 0.2; }, 10000));
    Press(Focus::List, Qt::Key_Space, Qt::NoModifier);
    // Play states: 0 playing, 1 paused, 2 stopped.
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 1);
    Press(Focus::List, Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 0);
    // While playing, the play button shows the pause bitmap.
    EXPECT_EQ(FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY)->GetBitmapId(), IDB_PAUSE);
}

// The position slider's keys seek as a release does: 1 s by an arrow, 10 s by
// a page (to the end of a shorter loop).
TEST_F(WindowAccessTest, PositionKeysSeek)
{
    Connect();
    Reset(0);
    m_dlg->PlayBankAt(0);
    // The position slider counts milliseconds, so a maximum above 2900 means the 3 s loop's length
    // has been loaded.
    ASSERT_TRUE(PumpUntil([&] { return FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetRangeMax() > 2900; }, 10000));
    // OnPlay toggles, turning the playback started by PlayBankAt into a pause.
    m_dlg->OnPlay();   // paused: the position stays where the key puts it
    ASSERT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 1);
    const double before = Player().GetCurrentPosition();
    Press(Focus::Position, Qt::Key_Right, Qt::NoModifier);
    // A key seeks in one step; it does not leave the slider in the seeking state that a drag
    // would.
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 0);
    // One arrow press is 1 s. The check allows between 0.9 s and under 1.2 s past the starting
    // point.
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() >= before + 0.9; }, 10000));
    EXPECT_LT(Player().GetCurrentPosition(), before + 1.2);
    // PageUp asks for 10 s, more than remains in the 3 s loop, so the slider stops at its maximum.
    Press(Focus::Position, Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_EQ(FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetPos(), FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetRangeMax());
}

TEST_F(WindowAccessTest, TabGoesThroughTheControlsInOrder)
{
    Connect();
    FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->setFocus(Qt::TabFocusReason);
    // Nine Tab presses give ten names. The first and last are both "Banks", which proves the cycle
    // wraps round; the labels are not in the chain.
    QStringList order{QApplication::focusWidget()->accessibleName()};
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->accessibleName();
    }
    EXPECT_EQ(order, (QStringList{"Banks", "Play", "Stop", "Mute", "Volume", "Position", "Import", "Export",
                                  "Update firmware", "Banks"}));
    // Backtab from the list wraps to the last control in the chain.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), FindControl<CButtonST>(*m_dlg, IDC_BTN_UPDATE));
}

// ---- screen readers ----

// The list's focus ring follows the selection as Up and Down move it, from a
// row clicked before and from none (the focus came first to the whole list):
// what the screen gets repainted covers the ring left and the one drawn.
TEST_F(WindowAccessTest, FocusRingFollowsTheSelection)
{
    Connect();
    auto* list = FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS);
    QWidget* rows = list->viewport();
    // Collects every paint region the list's viewport receives. It returns false so the painting
    // itself still happens.
    struct CRepainted : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
        QRegion region;
    } repainted;
    rows->installEventFilter(&repainted);
    const auto ring = [&](int row) {
        // With no row, the ring is the whole viewport. Otherwise it is the row's band across the
        // viewport's width.
        return row < 0 ? rows->rect() : QRect(0, list->rowViewportPosition(row), rows->width(), list->rowHeight(row));
    };
    // With -1 the list starts with no row; with 3, Down, Down and Up move 3 to 4 to 5 to 4.
    for (const int clicked : {-1, 3}) {
        SCOPED_TRACE(clicked);
        // The focus leaves the list before the click and again after it (256), so that the list's
        // next focus-in comes as by Tab, which is when it shows its ring.
        FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY)->setFocus(Qt::TabFocusReason);
        if (clicked >= 0) {
            ClickRow(clicked);
        } else {
            // Both the selection and the current index are emptied, as though no row had been
            // clicked.
            list->selectionModel()->clear();
            list->setCurrentIndex({});
        }
        FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY)->setFocus(Qt::TabFocusReason);
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->ShowsFocusRing());
        int previous = clicked;
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
            // What is pending is painted now, so that only the key's repaint is counted.
            rows->repaint();
            repainted.region = {};
            QTest::keyClick(list, key);
            const int now = list->currentIndex().row();
            // The core's selected bank is read through load() and must follow the list's current
            // row.
            EXPECT_EQ(now, m_dlg->Core().State().m_nSelectedBank.load());
            EXPECT_TRUE(list->selectionModel()->isRowSelected(now, {}));
            // The window paints on its next update request, which may come after a pass of the loop.
            const auto covered = [&] {
                return repainted.region.intersected(ring(previous)) == QRegion(ring(previous)) &&
                       repainted.region.intersected(ring(now)) == QRegion(ring(now));
            };
            EXPECT_TRUE(PumpUntil(covered, 5000));
            for (const QRect& area : {ring(previous), ring(now)})
                EXPECT_EQ(repainted.region.intersected(area), QRegion(area)) << previous << " -> " << now;
            previous = now;
        }
    }
}

// A snapshot of an event's texts taken when it arrives, since the interface's texts change
// afterwards.
struct SeenEvent {
    QAccessible::Event type;
    QObject* object;
    QString name, description, value;
};
// A global store, because the update handler is a plain function pointer that cannot capture.
std::vector<SeenEvent> g_events;

void RecordEvent(QAccessibleEvent* event)
{
    // The interface can be null; the texts are then left empty.
    QAccessibleInterface* iface = event->accessibleInterface();
    g_events.push_back({event->type(), event->object(), iface ? iface->text(QAccessible::Name) : QString(),
                        iface ? iface->text(QAccessible::Description) : QString(),
                        iface ? iface->text(QAccessible::Value) : QString()});
}

// Adds a recorder of accessibility events to the key fixture. TearDown puts back the handler that
// was there before.
class WindowReaderTest : public WindowAccessTest {
protected:
    void SetUp() override
    {
        WindowAccessTest::SetUp();
        m_previousHandler = StartAccessibilityForTesting(RecordEvent);
        // Cleared once the recorder is installed, so the log starts empty for each test.
        g_events.clear();
    }
    void TearDown() override
    {
        StopAccessibilityForTesting(m_previousHandler);
        WindowAccessTest::TearDown();
    }
    static QAccessibleInterface* Reader(QObject* object) { return QAccessible::queryAccessibleInterface(object); }
    // The events of `type` on `object` since the last clear, in order.
    static std::vector<SeenEvent> EventsOn(QObject* object, QAccessible::Event type)
    {
        std::vector<SeenEvent> seen;
        for (const SeenEvent& event : g_events)
            if (event.object == object && event.type == type)
                seen.push_back(event);
        return seen;
    }

    // The handler that StartAccessibilityForTesting replaced, restored in TearDown.
    QAccessible::UpdateHandler m_previousHandler = nullptr;
};

// Each control must have its role and name, a non-empty description, and be focusable.
TEST_F(WindowReaderTest, EveryControlHasARoleAndAName)
{
    Connect();
    const std::tuple<QWidget*, QAccessible::Role, QString> controls[] = {
        {FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS), QAccessible::Table, "Banks"},
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), QAccessible::Button, "Play"},
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_STOP), QAccessible::Button, "Stop"},
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE), QAccessible::Button, "Mute"},
        {FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME), QAccessible::Slider, "Volume"},
        {FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION), QAccessible::Slider, "Position"},
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_IMPORT), QAccessible::Button, "Import"},
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_EXPORT), QAccessible::Button, "Export"},
        {FindControl<CButtonST>(*m_dlg, IDC_BTN_UPDATE), QAccessible::Button, "Update firmware"},
    };
    for (const auto& [control, role, name] : controls) {
        QAccessibleInterface* reader = Reader(control);
        ASSERT_NE(reader, nullptr) << name.toStdString();
        EXPECT_EQ(reader->role(), role) << name.toStdString();
        EXPECT_EQ(reader->text(QAccessible::Name), name);
        EXPECT_FALSE(reader->text(QAccessible::Description).isEmpty()) << name.toStdString();
        EXPECT_TRUE(reader->state().focusable) << name.toStdString();
    }
    // The texts of the window read as they show.
    FindControl<QLabel>(*m_dlg, IDC_STATUS_TEXT)->setText(QStringLiteral("V1.0.3"));
    for (QLabel* text : {FindControl<QLabel>(*m_dlg, IDC_STATUS_TEXT), FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)}) {
        QAccessibleInterface* reader = Reader(text);
        EXPECT_EQ(reader->role(), QAccessible::StaticText);
        EXPECT_EQ(reader->text(QAccessible::Name), text->text());
    }
}

// The volume reads as a percentage. The position converts milliseconds to "m:ss of m:ss", dropping
// part seconds: 12500 ms reads 0:12, 90000 reads 1:30, and 605000 reads 10:05. The step is 1 for
// the volume and 1000 ms for the position.
TEST_F(WindowReaderTest, SlidersReadTheirValues)
{
    Connect();
    struct Case {
        CBitmapSlider* slider;
        int maximum, pos;
        const char* value;
        int step;
    };
    const Case cases[] = {
        {FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME), 100, 75, "75%", 1},
        {FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME), 100, 0, "0%", 1},
        {FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION), 90000, 12500, "0:12 of 1:30", 1000},
        {FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION), 605000, 605000, "10:05 of 10:05", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        c.slider->SetRange(0, c.maximum);
        c.slider->SetPos(c.pos);
        QAccessibleInterface* reader = Reader(c.slider);
        EXPECT_EQ(reader->text(QAccessible::Value), QString::fromUtf8(c.value));
        QAccessibleValueInterface* value = reader->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toInt(), c.pos);
        EXPECT_EQ(value->minimumValue().toInt(), 0);
        EXPECT_EQ(value->maximumValue().toInt(), c.maximum);
        EXPECT_EQ(value->minimumStepSize().toInt(), c.step);
    }
}

// A value set by the screen reader acts as a key: the volume is set.
TEST_F(WindowReaderTest, AReaderSetsTheVolume)
{
    Connect();
    // Cleared after Connect, so exactly one ValueChanged event is expected from the reader's set.
    g_events.clear();
    Reader(FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME))->valueInterface()->setCurrentValue(30);
    EXPECT_EQ(FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME)->GetPos(), 30);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nVolume, 30);
    const auto changes = EventsOn(FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME), QAccessible::ValueChanged);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, QStringLiteral("30%"));
}

TEST_F(WindowReaderTest, TheListReportsRowsAndCells)
{
    Connect();
    QAccessibleTableInterface* table = Reader(FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS))->tableInterface();
    ASSERT_NE(table, nullptr);
    // Eleven bank rows with three columns each: bank, name and duration.
    EXPECT_EQ(table->rowCount(), 11);
    EXPECT_EQ(table->columnCount(), 3);
    const QStringList headings{"Bank", "Name", "Duration"};
    // Rows 0 and 2 have loops, while rows 1 and 10 are empty.
    for (int row : {0, 1, 2, 10})
        for (int column = 0; column < 3; ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), Cell(row, column)) << row << "," << column;
            // Qt 6.4 makes a new header cell at every call and keeps none: the
            // caller hands them to the cache, which deletes them.
            const auto headers = cell->tableCellInterface()->columnHeaderCells();
            // The guard also frees the headers when the ASSERT_EQ below leaves the loop early.
            const auto deleteHeaders = qScopeGuard([&] {
                for (QAccessibleInterface* header : headers)
                    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));
            });
            ASSERT_EQ(headers.size(), 1);
            EXPECT_EQ(headers[0]->text(QAccessible::Name), headings[column]);
        }
    // Bank 2's 3 s loop shows its duration as 00:00:03.
    EXPECT_EQ(table->cellAt(2, 0)->text(QAccessible::Name), QStringLiteral("2"));
    EXPECT_EQ(table->cellAt(2, 2)->text(QAccessible::Name), QStringLiteral("00:00:03"));
    EXPECT_TRUE(table->cellAt(1, 1)->text(QAccessible::Name).isEmpty());
}

// Playing, paused and stopped are told as the play button's name and
// description change; muting as the mute button's name.
TEST_F(WindowReaderTest, PreviewStateChangesAreTold)
{
    Connect();
    // Bank 2 is selected, which is why the descriptions name "bank 2".
    Reset(2);
    g_events.clear();
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* name;
        const char* description;
    };
    const Step steps[] = {
        {"play", [&] { m_dlg->OnPlay(); }, "Pause", "Playing bank 2"},
        {"pause", [&] { m_dlg->OnPlay(); }, "Play", "Paused"},
        {"play again", [&] { m_dlg->OnPlay(); }, "Pause", "Playing bank 2"},
        {"stop", [&] { m_dlg->OnStop(); }, "Play", "Stopped"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Only the last DescriptionChanged event of each step is compared, so earlier interim
        // events are allowed.
        g_events.clear();
        step.act();
        const auto told = EventsOn(FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), QAccessible::DescriptionChanged);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().name, QString::fromUtf8(step.name));
        EXPECT_EQ(told.back().description, QString::fromUtf8(step.description));
    }
    g_events.clear();
    // One mute must give exactly one NameChanged event on the mute button.
    m_dlg->OnMute();
    const auto muted = EventsOn(FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE), QAccessible::NameChanged);
    ASSERT_EQ(muted.size(), 1u);
    EXPECT_EQ(muted[0].name, QStringLiteral("Unmute"));
}

// A row written by the scan (as by an import) is told as a change of the list's cells.
TEST_F(WindowReaderTest, RowsWrittenAreTold)
{
    // The loop is written before the window opens; the events are cleared after OpenWindow, so
    // only those of ConnectVolume's scan are searched.
    ASSERT_TRUE(WriteToneLoop(LoopWavPath(Root(), 4), 1));
    OpenWindow();
    g_events.clear();
    ConnectVolume(Root());
    bool told = false;
    for (const SeenEvent& event : g_events)
        told = told || (event.object == FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS) && event.type == QAccessible::TableModelChanged);
    EXPECT_TRUE(told);
}

} // namespace
