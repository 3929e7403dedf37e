// The main window by keyboard: a table of key -> effect, the sliders' keys on
// the preview, and the Tab order.
#include "app/KelmoDlg.h"
#include "library/BankPaths.h"
#include "playback/CWMPPlayer4.h"
#include "support/WavFixtures.h"
#include "support/WindowTest.h"
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "ui/FileChooser.h"
#include "ui/Resources.h"

#include <QDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the main window with real key clicks on a temporary volume that holds tone loops in banks
// 0 and 2. Each check first resets the selection, the stop state and the volume, then presses a
// key on one of four controls chosen by Focus. Press runs a 10 ms timer during the click that
// closes whatever menu or modal dialog the key opened and records its class, while message boxes
// are taken from m_boxes. The table test then compares selection, play state, player URL, what
// opened and volume, and further tests cover pausing by Space, seeking by the position slider's
// keys and the Tab cycle.
enum class Focus { List, Volume, Position, PlayButton };

class WindowKeyboardTest : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        // Every test writes its loops under this folder, so a folder that could not be made fails
        // here rather than in a later step.
        ASSERT_TRUE(m_volume.isValid());
        // While the hook is set no real chooser appears: a key that asks for files only leaves
        // "file chooser" in m_opened and gets no paths back.
        SetFileChooserHookForTesting([this](QWidget*, const CChooserRequest&) {
            m_opened = QStringLiteral("file chooser");
            return QStringList();
        });
    }
    void TearDown() override
    {
        // Cleared before the base tear-down so no later test is left with this test's hook.
        SetFileChooserHookForTesting({});
        CWindowTest::TearDown();
    }

    // The same prefix goes to LoopWavPath and ConnectVolume, so the paths written here are the
    // ones the window reads.
    QString Root() const { return m_volume.path() + u'/'; }
    // Loops of 3 s in banks 0 and 2, bank 1 empty; the window shown and active.
    void Connect()
    {
        // Written before the window opens and connects, so the banks' loops already exist when it
        // reads the folder.
        for (int bank : {0, 2})
            ASSERT_TRUE(WriteToneLoop(LoopWavPath(Root(), bank), 3));
        OpenWindow();
        ConnectVolume(Root());
        // Message boxes shown while connecting would otherwise be read by Press as a key's effect,
        // since it takes the front box.
        m_boxes.clear();
        m_dlg->show();
        m_dlg->activateWindow();
        // Key clicks go to the active window, so the tests cannot start until it is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    }

    QWidget* Control(Focus focus) const
    {
        switch (focus) {
        case Focus::List: return m_dlg->m_listBanks;
        case Focus::Volume: return m_dlg->m_sliderVolume;
        case Focus::Position: return m_dlg->m_sliderPosition;
        case Focus::PlayButton: return m_dlg->m_btnPlay;
        }
        // Not reached for any Focus value.
        return nullptr;
    }

    // The row selected as a click selects it, the preview stopped, the volume full.
    void Reset(int selected)
    {
        m_dlg->StopPlayback();
        // Both the slider and OnSetVolume are set because the table checks the preview state's
        // volume and the slider's position separately.
        m_dlg->m_sliderVolume->SetPos(100);
        m_dlg->OnSetVolume(100, 0);
        m_dlg->m_listBanks->setCurrentIndex(m_dlg->m_listBanks->model()->index(selected, 0));
        // The table compares m_nSelectedBank, so it is set along with the list's current index.
        m_dlg->m_state.m_nSelectedBank = selected;
        // Leftovers from the previous case would otherwise show up as this case's effect.
        m_boxes.clear();
        m_opened.clear();
    }

    // Presses the key on the control; what opened meanwhile (a dialog's or
    // menu's class, a message box's text, the file chooser) is closed at once
    // and noted in m_opened.
    void Press(Focus focus, int key, Qt::KeyboardModifiers modifiers)
    {
        QWidget* control = Control(focus);
        control->setFocus(Qt::TabFocusReason);
        // A dialog's exec or a menu's popup runs its own event loop inside keyClick, which would
        // not return until it closed; this timer fires within that loop and closes it.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                // Popups are checked first, so a menu is recorded by its class before any modal
                // dialog.
                m_opened = QString::fromLatin1(popup->metaObject()->className());
                popup->close();
            } else if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                m_opened = QString::fromLatin1(modal->metaObject()->className());
                modal->reject();
            }
        });
        closer.start(10);
        QTest::keyClick(control, Qt::Key(key), modifiers);
        // Stopped before the timer leaves scope, so it cannot close a window the next step opens.
        closer.stop();
        // A message box's text overrides any class noted by the timer.
        if (!m_boxes.empty())
            m_opened = m_boxes.front().text;
    }

    CWMPPlayer4& Player() { return *m_dlg->m_player; }

    QTemporaryDir m_volume;
    QString m_opened;
};

struct KeyCase {
    const char* name;
    int selected;   // the row selected before the key
    Focus focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Afterwards:
    int selectedAfter;
    // 1 is paused, as SpaceInTheListPausesAndResumes checks.
    int playState;      // 0 playing, 2 stopped
    const char* opened; // dialog or menu class, message box text, "file chooser", or ""
    int volume;
};

TEST_F(WindowKeyboardTest, KeysAndTheirEffects)
{
    Connect();
    const auto none = Qt::NoModifier;
    // Bank 1 has no loop, so F2, Delete and the menu key do nothing there. End and PageDown both
    // reach row 10, the last. Volume from 100: Left gives 99, PageDown gives 90, Home gives 0.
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
        {"no loop menu on a row without a loop", 1, Focus::List, Qt::Key_Menu, none, 1, 2, "", 100},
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
    // Every case starts from Reset, so the cases do not depend on their order.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(c.selected);
        Press(c.focus, c.key, c.modifiers);
        EXPECT_TRUE(m_dlg->isVisible());
        EXPECT_EQ(m_dlg->m_state.m_nSelectedBank, c.selectedAfter);
        EXPECT_EQ(m_dlg->m_previewState.m_nPlayState, c.playState);
        // The URL is only meaningful while playing, so it is checked only then.
        if (c.playState == 0) {
            EXPECT_EQ(Player().GetURL(), LoopWavPath(Root(), c.selectedAfter));
        }
        EXPECT_EQ(m_opened, QString::fromUtf8(c.opened));
        EXPECT_EQ(m_dlg->m_previewState.m_nVolume, c.volume);
        EXPECT_EQ(m_dlg->m_sliderVolume->GetPos(), c.volume);
    }
}

// Space in the list pauses what it plays, as the play button does.
TEST_F(WindowKeyboardTest, SpaceInTheListPausesAndResumes)
{
    Connect();
    Reset(0);
    Press(Focus::List, Qt::Key_Space, Qt::NoModifier);
    // Waits until playback has really advanced, so the second Space has something to pause.
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() > 0.2; }, 10000));
    Press(Focus::List, Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(m_dlg->m_previewState.m_nPlayState, 1);
    Press(Focus::List, Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(m_dlg->m_previewState.m_nPlayState, 0);
    // After resuming, the play button shows the pause bitmap.
    EXPECT_EQ(m_dlg->m_btnPlay->GetBitmapId(), IDB_PAUSE);
}

// The position slider's keys seek as a release does: 1 s by an arrow, 10 s by
// a page (to the end of a shorter loop).
TEST_F(WindowKeyboardTest, PositionKeysSeek)
{
    Connect();
    Reset(0);
    m_dlg->PlayBankAt(0);
    // Waits until the slider's range reflects the loaded 3 s loop, so the keys have a range to
    // move in.
    ASSERT_TRUE(PumpUntil([&] { return m_dlg->m_sliderPosition->GetRangeMax() > 2900; }, 10000));
    // Pauses playback, so the position changes only by the keys.
    m_dlg->OnPlay();   // paused: the position stays where the key puts it
    ASSERT_EQ(m_dlg->m_previewState.m_nPlayState, 1);
    const double before = Player().GetCurrentPosition();
    Press(Focus::Position, Qt::Key_Right, Qt::NoModifier);
    // A key's seek ends at once, as a release does, leaving no seek in progress.
    EXPECT_EQ(m_dlg->m_previewState.m_bSeeking, 0);
    // One arrow step is 1 s: the position must land between 0.9 s and 1.2 s past where it was.
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() >= before + 0.9; }, 10000));
    EXPECT_LT(Player().GetCurrentPosition(), before + 1.2);
    // A 10 s page on a 3 s loop stops at the end of the range.
    Press(Focus::Position, Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_EQ(m_dlg->m_sliderPosition->GetPos(), m_dlg->m_sliderPosition->GetRangeMax());
}

TEST_F(WindowKeyboardTest, TabGoesThroughTheControlsInOrder)
{
    Connect();
    m_dlg->m_listBanks->setFocus(Qt::TabFocusReason);
    // Starting at the list, nine Tabs give ten names; the last must wrap back to "Banks".
    QStringList order{QApplication::focusWidget()->accessibleName()};
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->accessibleName();
    }
    EXPECT_EQ(order, (QStringList{"Banks", "Play", "Stop", "Mute", "Volume", "Position", "Import", "Export",
                                  "Update firmware", "Banks"}));
    // Backtab from the list wraps to the last control in the order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), m_dlg->m_btnUpdate);
}

} // namespace
