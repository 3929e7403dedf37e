// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with loops on a volume: preview buttons and messages, the
// loop menu, rename, delete and export.
#include "app/ControlIds.h"
#include "app/KelmoDlg.h"
#include "app/RenameDlg.h"
#include "library/BankCommit.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/BankWatcher.h"
#include "library/LoopLibrary.h"
#include "pedal-sim/PedalSim.h"
#include "playback/CWMPPlayer4.h"
#include "support/WindowTest.h"
#include "support/WavFixtures.h"
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "ui/FileChooser.h"
#include "ui/Resources.h"
#include "ui/WindowMessage.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Fixture for the main window: each test gets its own temporary directory as the pedal volume. Its
// helpers read the loop table by row and column, click rows, and deliver window messages to the
// dialog straight away. Tests build state with Connect, then drive the window through clicks, menu
// choices and direct calls.
class LoopWindowTest : public CWindowTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, so the window helpers and the message box recording are in
        // place before any test body.
        CWindowTest::SetUp();
        // Every path the tests build comes from this directory, so there is no point going on if
        // it could not be made.
        ASSERT_TRUE(m_volume.isValid());
    }

    // A trailing slash is added because LoopWavPath, BankFolderPath, WriteLoopName and
    // ConnectVolume all take the root in that form.
    QString Root() const { return m_volume.path() + u'/'; }
    // Loops of the given lengths in banks 0.. (0 = no loop), then the window
    // opens and takes the volume as the connected pedal's.
    void Connect(const std::vector<double>& seconds)
    {
        // The vector index is the bank number. For example, {0, 0, 1.5} writes only bank 2, with a
        // 1.5 s tone, and leaves banks 0 and 1 without a loop.
        for (int bank = 0; bank < int(seconds.size()); ++bank) {
            if (seconds[bank] > 0) {
                ASSERT_TRUE(WriteToneLoop(LoopWavPath(Root(), bank), seconds[bank]));
            }
        }
        OpenWindow();
        // The list is cleared after the window opens, so that only boxes raised by connecting and
        // by the test itself are counted.
        m_boxes.clear();
        ConnectVolume(Root());
        // This confirms the scan reached the bank written last. Callers therefore must end the
        // vector with a positive length, or this assertion fails.
        ASSERT_FALSE(Name(int(seconds.size()) - 1).isEmpty());
    }

    QString Name(int row) const { return Cell(row, kNameColumn); }
    QString Duration(int row) const { return Cell(row, kDurationColumn); }
    void Click(int row) { ClickRow(row); }
    void DoubleClick(int row) { DoubleClickRow(row); }
    // sendEvent delivers the message synchronously, so event.result already holds the handler's
    // answer when the call returns.
    std::intptr_t Send(int message, std::uintptr_t wParam = 0)
    {
        CWindowMessage event(message, wParam);
        QCoreApplication::sendEvent(m_dlg.get(), &event);
        return event.result;
    }
    CWMPPlayer4& Player() { return *FindControl<CWMPPlayer4>(*m_dlg, IDC_PLAYER); }
    // The tests read IDB_PAUSE here while a loop plays and IDB_PLAY when it is paused or stopped.
    int PlayImage() const { return FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY)->GetBitmapId(); }

    // QTemporaryDir removes the whole volume, loops and all, when the fixture is destroyed.
    QTemporaryDir m_volume;
};

// ---- preview ----

TEST_F(LoopWindowTest, PlayButtonPlaysTheSelectedBankToItsEnd)
{
    // Only bank 2 gets a loop (1.5 s long), so row 2 is the only row that can play.
    Connect({0, 0, 1.5});
    Click(2);
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), Qt::LeftButton);
    EXPECT_EQ(PlayImage(), IDB_PAUSE);
    // Across these tests, 0 is the play state while a loop plays, 1 after a pause and 2 once
    // stopped or finished.
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 0);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayingBank, 2);
    // The test waits until the time text shows one whole second. That proves the position is
    // tracked while the loop plays.
    ASSERT_TRUE(PumpUntil([&] { return FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text() == QStringLiteral("00:00:01"); }, 10000));
    // The slider range is in milliseconds, so a 1.5 s loop gives about 1500. The 50 ms margin
    // allows for the length the player reports.
    EXPECT_NEAR(FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetRangeMax(), 1500, 50);   // milliseconds
    EXPECT_GE(FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetPos(), 1000);
    // No stop is pressed, so state 2 here can only come from the loop reaching its end on its own.
    ASSERT_TRUE(PumpUntil([&] { return m_dlg->Core().PreviewState().m_nPlayState == 2; }, 10000));
    EXPECT_EQ(PlayImage(), IDB_PLAY);
    // When a loop ends by itself, the position slider and the time text go back to zero, just as
    // they do after Stop.
    EXPECT_EQ(FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetPos(), 0);
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(m_boxes.empty());
}

// Play follows the selection: a paused loop resumes only while its row is
// the selected one; another selected row starts its own loop.
TEST_F(LoopWindowTest, PlayFollowsTheSelection)
{
    // Banks 0 and 2 each get a 3 s loop, long enough that neither ends during the test.
    Connect({3, 0, 3});
    Click(0);
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), Qt::LeftButton);
    // The wait lets playback pass 0.2 s, so the pause that follows holds a real position and not
    // the start.
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() > 0.2; }, 10000));
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), Qt::LeftButton);   // pause
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 1);
    // The paused bank is 0 but row 2 is now selected, so the next Play must start bank 2 instead
    // of resuming bank 0.
    Click(2);
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_PLAY), Qt::LeftButton);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayingBank, 2);
    // The player's URL switching to bank 2's file shows a new load, not a resume of the old one.
    EXPECT_EQ(Player().GetURL(), LoopWavPath(Root(), 2));
    EXPECT_EQ(PlayImage(), IDB_PAUSE);
    EXPECT_TRUE(m_boxes.empty());
}

// When the root's volume goes, the player lets go of its file.
TEST_F(LoopWindowTest, TheVolumeGoingStopsThePreviewAndLetsGoOfTheFile)
{
    Connect({2});
    // PlayBankAt starts a bank directly, without a row click or the Play button.
    m_dlg->PlayBankAt(0);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() > 0.1; }, 10000));
    // An empty drive root is how the test tells the window that the volume went away.
    m_dlg->SetDriveRoot(QString());
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 2);
    // An empty URL means the player no longer holds the loop file open.
    EXPECT_TRUE(Player().GetURL().isEmpty());
    EXPECT_EQ(PlayImage(), IDB_PLAY);
}

TEST_F(LoopWindowTest, DoubleClickPlaysOnlyARowWithAName)
{
    // Only bank 3 gets a loop. Row 7 still exists but has no name, which is the case the
    // double-click must ignore.
    Connect({0, 0, 0, 2});
    DoubleClick(7);
    // The double-click on an empty row still moves the selection; it only skips playback.
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 7);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 2);
    EXPECT_TRUE(Player().GetURL().isEmpty());
    // Double-clicking the row that has a name starts playback at once, with no Play click needed.
    DoubleClick(3);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 0);
    EXPECT_EQ(PlayImage(), IDB_PAUSE);
    EXPECT_EQ(Player().GetURL(), LoopWavPath(Root(), 3));
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_STOP), Qt::LeftButton);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 2);
    EXPECT_EQ(PlayImage(), IDB_PLAY);
    // The Stop button keeps its own image; only the Play button switches between its play and
    // pause images.
    EXPECT_EQ(FindControl<CButtonST>(*m_dlg, IDC_BTN_STOP)->GetBitmapId(), IDB_STOP);
}

TEST_F(LoopWindowTest, SliderMessagesSeekAndSetTheVolume)
{
    Connect({3});
    m_dlg->PlayBankAt(0);
    // The test waits until the range passes 2900 ms, meaning the player has reported the 3 s
    // loop's length.
    ASSERT_TRUE(PumpUntil([&] { return FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION)->GetRangeMax() > 2900; }, 10000));
    // WM_SEEK_START raises the seeking flag, and WM_SEEK_TO, with its wParam in milliseconds,
    // clears it and seeks. Both return 0.
    EXPECT_EQ(Send(WM_SEEK_START), 0);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 1);
    EXPECT_EQ(Send(WM_SEEK_TO, 2000), 0);   // milliseconds
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 0);
    ASSERT_TRUE(PumpUntil([&] { return FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text() == QStringLiteral("00:00:02"); }, 10000));

    // Each step is an action followed by the mute button image, volume slider position and player
    // volume expected right after it.
    struct Step {
        const char* what;
        std::function<void()> act;
        int muteImage;
        int sliderPos;
        // A negative value is not compared exactly; it only asks that the volume lies strictly
        // between 0 and 1.
        float volume;   // < 0: above 0 and below 1
    };
    // The steps run in order and each starts from the state the previous one left. Sending a
    // volume by message does not move the slider, which stays at 100. Mute moves the slider to 0,
    // and unmute brings back 40, the last volume sent.
    const Step steps[] = {
        {"slider to 0", [&] { Send(WM_SET_VOLUME, 0); }, IDB_MUTED, 100, 0.0f},
        {"slider to 40", [&] { Send(WM_SET_VOLUME, 40); }, IDB_VOLUME, 100, -1.0f},
        {"mute", [&] { QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE), Qt::LeftButton); }, IDB_MUTED, 0, 0.0f},
        {"unmute", [&] { QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE), Qt::LeftButton); }, IDB_VOLUME, 40, -1.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(FindControl<CButtonST>(*m_dlg, IDC_BTN_MUTE)->GetBitmapId(), step.muteImage);
        EXPECT_EQ(FindControl<CWavVolSlider>(*m_dlg, IDC_SLIDER_VOLUME)->GetPos(), step.sliderPos);
        // An exact float comparison is only used for 0.0f, which is represented exactly.
        if (step.volume >= 0)
            EXPECT_EQ(Player().GetOutputVolume(), step.volume);
        else
            EXPECT_TRUE(Player().GetOutputVolume() > 0.0f && Player().GetOutputVolume() < 1.0f);
    }
}

// The position slider counts milliseconds; while its thumb is dragged the
// time text follows it (the player's position does not overwrite it), and the
// release seeks there.
TEST_F(LoopWindowTest, DraggingThePositionMovesTheTimeTextAndTheReleaseSeeks)
{
    Connect({3});
    m_dlg->PlayBankAt(0);
    // The slider is held by reference because the drag below sends its mouse events straight to
    // it.
    CWavControlSlider& slider = *FindControl<CWavControlSlider>(*m_dlg, IDC_SLIDER_POSITION);
    ASSERT_TRUE(PumpUntil([&] { return slider.GetRangeMax() > 2900; }, 10000));
    // The helper builds a mouse event at x in the slider's own coordinates (y = 3, inside the
    // groove). It sends the event synchronously, with "held" as the buttons down during it.
    auto mouse = [&](QEvent::Type type, int x, Qt::MouseButtons held) {
        const QPoint at(x, 3);
        QMouseEvent event(type, at, slider.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &event);
    };
    mouse(QEvent::MouseButtonPress, 200, Qt::LeftButton);   // about 2.4 s into the loop
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 1);
    // On press, the time text follows the thumb at once, showing the whole seconds of the thumb's
    // position.
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text(), QStringLiteral("00:00:02"));
    mouse(QEvent::MouseMove, 120, Qt::LeftButton);   // about 1.4 s
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text(), QStringLiteral("00:00:01"));
    // With the thumb between whole seconds, about 1.4 s, the text shows 00:00:01. This shows the
    // text drops the fraction and does not round it.
    EXPECT_GT(slider.GetPos() % 1000, 0) << "the thumb stands between whole seconds";
    // The wait lasts three tracking intervals. Tracking passes fall inside the drag and must leave
    // the thumb's text alone.
    QTest::qWait(3 * CPreview::kTrackingIntervalMs);
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text(), QStringLiteral("00:00:01"));
    // The position is read before release; the release must seek to this value.
    const int released = slider.GetPos();
    mouse(QEvent::MouseButtonRelease, 120, Qt::NoButton);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_bSeeking, 0);
    // Dividing the slider's milliseconds by 1000 gives seconds, which are compared with the player
    // within 0.3 s. For example, a release at 1400 expects about 1.4 s.
    EXPECT_TRUE(PumpUntil([&] { return std::abs(Player().GetCurrentPosition() - released / 1000.0) < 0.3; }, 5000));
}

// Other features stop the preview from their own threads while the user
// plays, pauses and double-clicks; every stop lands, nothing races.
TEST_F(LoopWindowTest, StopPlaybackFromWorkersWhileTheUserPlays)
{
    // Two 2 s loops mean PlayBankAt can switch between banks 0 and 1.
    Connect({2, 2});
    Click(1);
    std::atomic<bool> go{true};
    std::vector<std::thread> workers;
    // Workers 0 and 1 call StopPlayback, and worker 2 releases bank 1's file. All three also query
    // IsBankPlaying(1) and pause 7 ms between requests.
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&, i] {
            while (go) {
                if (i == 2)
                    m_dlg->ReleaseBankFile(1);
                else
                    m_dlg->StopPlayback();
                (void)m_dlg->IsBankPlaying(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        });
    // On the GUI thread, rounds 0, 3, 6 and so on start bank round % 2 (round 3 plays bank 1,
    // round 6 bank 0). The other rounds toggle Play and Pause. Each round waits 15 ms so events
    // and the workers' requests run between actions.
    for (int round = 0; round < 20; ++round) {
        if (round % 3 == 0)
            m_dlg->PlayBankAt(round % 2);
        else
            m_dlg->OnPlay();
        QTest::qWait(15);
    }
    go = false;
    // The workers' last requests need the GUI thread: join them while it runs.
    std::atomic<bool> joined{false};
    // The joins run on a thread of their own so that the GUI thread stays in PumpUntil and can
    // serve the workers' pending requests.
    std::thread joiner([&] {
        for (std::thread& worker : workers)
            worker.join();
        joined = true;
    });
    PumpUntil([&] { return joined.load(); });
    joiner.join();
    // One last stop on the GUI thread leaves a known state, whatever the rounds and workers last
    // did.
    m_dlg->StopPlayback();
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 2);
    EXPECT_EQ(PlayImage(), IDB_PLAY);
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, IDC_TIME_TEXT)->text(), QStringLiteral("00:00:00"));
}

// Closing the window while a loop plays and a worker asks to stop it: the
// late request is dropped, nothing touches the destroyed window.
TEST_F(LoopWindowTest, ClosingTheWindowWhilePlaying)
{
    Connect({2});
    m_dlg->PlayBankAt(0);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() > 0.2; }, 10000));
    std::atomic<bool> go{true};
    // The worker keeps a raw pointer and calls StopPlayback without pause until go turns false, so
    // its calls overlap the close.
    std::thread worker([&, dlg = m_dlg.get()] {
        while (go)
            dlg->StopPlayback();
    });
    QTest::qWait(30);
    // The window is rejected and shut down while the worker is still sending stop requests.
    m_dlg->reject();
    m_dlg->Shutdown();
    go = false;
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        worker.join();
        joined = true;
    });
    PumpUntil([&] { return joined.load(); });
    joiner.join();
    // After Shutdown the preview reads as stopped and the player as stopped, even with requests
    // that arrived late.
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 2);
    EXPECT_TRUE(Player().IsStopped());
    // The window is destroyed only after the worker has been joined, so the worker's pointer is
    // never used after this point.
    m_dlg.reset();
    QTest::qWait(150);   // a tracking pass would have come by now
}

// ---- rename ----

TEST_F(LoopWindowTest, RenameThroughTheMenuStoresThirtyUnits)
{
    // The loop written to bank 2 shows the name LOOPER once connected.
    Connect({0, 0, 1});
    ASSERT_EQ(Name(2), QStringLiteral("LOOPER"));
    // The typed text is 40 characters: "Solo" followed by 36 x, which is ten more than the box
    // accepts.
    const QString typed = QString(40, u'x').replace(0, 4, QStringLiteral("Solo"));
    // WithModal runs the first function, which opens the dialog, and the second while the dialog
    // is shown. The result is asserted true here.
    ASSERT_TRUE(WithModal<CRenameDlg>([&] { ChooseFromMenu(2, QStringLiteral("Rename")); },
                                      [&](CRenameDlg* dlg) {
                                          EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Rename"));
                                          EXPECT_EQ(dlg->m_btnOK->GetBitmapId(), IDB_OK);
                                          EXPECT_EQ(dlg->m_btnCancel->GetBitmapId(), IDB_CANCEL);
                                          QTest::keyClicks(dlg->m_editName, typed);
                                          // The box stops taking characters at 30.
                                          EXPECT_EQ(dlg->m_editName->text(), typed.left(30));
                                          QTest::mouseClick(dlg->m_btnOK, Qt::LeftButton);
                                      }));
    ASSERT_TRUE(Settle());   // the write runs on a worker
    // The stored name is the first 30 characters: "Solo" followed by 26 x.
    const QString stored = typed.left(30);
    EXPECT_EQ(Name(2), stored);
    EXPECT_EQ(Duration(2), QStringLiteral("00:00:01"));
    // The name file must hold exactly the bytes LoopNameFileBytes makes for the 30-character name.
    EXPECT_EQ(ReadBytes(LoopNamePath(Root(), 2)), LoopNameFileBytes(stored));
    // The durations map is keyed by name: after a rename the 1 s entry moves to the new name, and
    // the old key is gone.
    EXPECT_EQ(m_dlg->Core().State().m_mapDurations.Lookup(stored), 1);
    EXPECT_FALSE(m_dlg->Core().State().m_mapDurations.Lookup(QStringLiteral("LOOPER")).has_value());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LoopWindowTest, RenameDialogKeysAndTheEmptyName)
{
    // Each case gives the text to type, how the dialog is closed, whether it must be accepted, and
    // the message box texts expected.
    struct Case {
        const char* what;
        QString typed;
        std::function<void(CRenameDlg*)> finish;
        bool accepted;
        QStringList boxes;
    };
    // The first case also checks that an empty name raises a box and keeps the dialog open, rather
    // than closing it.
    const Case cases[] = {
        {"OK with nothing typed, then Cancel", QString(),
         [](CRenameDlg* dlg) {
             QTest::mouseClick(dlg->m_btnOK, Qt::LeftButton);
             EXPECT_TRUE(dlg->isVisible());
             QTest::mouseClick(dlg->m_btnCancel, Qt::LeftButton);
         },
         false, {QStringLiteral("The name cannot be empty.")}},
        {"Enter in the edit box", QStringLiteral("Solo"),
         [](CRenameDlg* dlg) { QTest::keyClick(dlg->m_editName, Qt::Key_Return); }, true, {}},
        {"Enter on a button does nothing, Escape closes", QStringLiteral("Solo"),
         [](CRenameDlg* dlg) {
             // Focus is given to the Cancel button first, so that Return goes to the button and
             // not to the edit box.
             dlg->m_btnCancel->setFocus();
             QTest::keyClick(dlg->m_btnCancel, Qt::Key_Return);
             EXPECT_TRUE(dlg->isVisible());
             QTest::keyClick(dlg->m_editName, Qt::Key_Escape);
         },
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        // Each case runs a fresh dialog through exec, so nothing typed carries over from one case
        // to the next.
        CRenameDlg dlg;
        // The -1 start value cannot equal Accepted, so a run where exec never returns fails the
        // check below.
        int result = -1;
        ASSERT_TRUE(WithModal<CRenameDlg>([&] { result = dlg.exec(); },
                                          [&](CRenameDlg* shown) {
                                              QTest::keyClicks(shown->m_editName, c.typed);
                                              c.finish(shown);
                                          }));
        EXPECT_EQ(result == QDialog::Accepted, c.accepted);
        // A dialog that was not accepted reports an empty name, even when text was typed.
        EXPECT_EQ(dlg.GetName(), c.accepted ? c.typed : QString());
        QStringList texts;
        for (const MessageBoxRequest& box : m_boxes)
            texts << box.text;
        EXPECT_EQ(texts, c.boxes);
    }
}

TEST_F(LoopWindowTest, ARenameThatCannotBeWrittenSaysSoAndKeepsTheName)
{
    Connect({0, 1});
    // A folder where the name file goes: it cannot be replaced.
    QFile::remove(LoopNamePath(Root(), 1));
    ASSERT_TRUE(QDir().mkpath(LoopNamePath(Root(), 1)));
    // The bank is selected through the core state, so OnRename works on bank 1 without a row
    // click.
    m_dlg->Core().State().m_nSelectedBank = 1;
    ASSERT_TRUE(WithModal<CRenameDlg>([&] { m_dlg->OnRename(); },
                                      [&](CRenameDlg* dlg) {
                                          QTest::keyClicks(dlg->m_editName, QStringLiteral("Solo"));
                                          QTest::keyClick(dlg->m_editName, Qt::Key_Return);
                                      }));
    ASSERT_TRUE(Settle());
    // After the failed write, the row and the durations map still carry the old name.
    EXPECT_EQ(Name(1), QStringLiteral("LOOPER"));
    EXPECT_EQ(m_dlg->Core().State().m_mapDurations.Lookup(QStringLiteral("LOOPER")), 1);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("Rename failed: the new name could not be written to the device."));
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Warning);
}

// ---- delete ----

TEST_F(LoopWindowTest, DeleteAsksThenStopsThePreviewAndEmptiesTheBank)
{
    Connect({0, 0, 0, 0, 0, 2});
    // Bank 5 is playing when Delete is chosen, so the delete has to stop it.
    m_dlg->PlayBankAt(5);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetCurrentPosition() > 0.1; }, 10000));

    // m_answer is the reply the recorded message box gives; IDNO declines the delete.
    m_answer = IDNO;
    ChooseFromMenu(5, QStringLiteral("Delete"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("Are you sure delete 'LOOPER' from your device?"));
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Question"));
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Question);
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNo);
    // After No, the loop keeps playing and its file stays.
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 0);
    EXPECT_TRUE(QFile::exists(LoopWavPath(Root(), 5)));

    m_answer = IDYES;
    ChooseFromMenu(5, QStringLiteral("Delete"));
    ASSERT_TRUE(Settle());   // the removal runs on a worker
    // m_boxes was not cleared, so the two boxes are the two questions. A successful delete adds no
    // box of its own.
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState, 2);
    EXPECT_EQ(PlayImage(), IDB_PLAY);
    EXPECT_TRUE(Player().GetURL().isEmpty());   // the file was let go before it went
    EXPECT_TRUE(Name(5).isEmpty());
    EXPECT_TRUE(Duration(5).isEmpty());
    // The bank folder itself remains but is left with no entries at all, hidden ones included.
    EXPECT_TRUE(QFileInfo(BankFolderPath(Root(), 5)).isDir());
    EXPECT_TRUE(QDir(BankFolderPath(Root(), 5)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The test expects the durations map still to give 2 for the deleted loop's name.
    EXPECT_EQ(m_dlg->Core().State().m_mapDurations.Lookup(QStringLiteral("LOOPER")), 2);
}

// A bank folder that cannot be made again (a file stands in its place): the
// user is told, and the row shows what the catalogue finds there.
TEST_F(LoopWindowTest, ADeleteThatFailsSaysSo)
{
    Connect({0, 1});
    // The folder is replaced by a plain file of the same name, so the bank cannot be emptied and
    // made again.
    ASSERT_TRUE(QDir(BankFolderPath(Root(), 1)).removeRecursively());
    ASSERT_TRUE(WriteBytes(BankFolderPath(Root(), 1), QByteArray("not a folder")));
    m_answer = IDYES;
    m_dlg->Core().State().m_nSelectedBank = 1;
    m_dlg->OnDelete();
    ASSERT_TRUE(Settle());
    // The boxes are the confirmation and then the failure warning, in that order.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, QStringLiteral("Delete failed: some files of bank 1 could not be removed."));
    EXPECT_EQ(m_boxes[1].icon, ENoticeIcon::Warning);
    EXPECT_TRUE(Name(1).isEmpty());
    // The file standing in the folder's place is left as it was.
    EXPECT_EQ(ReadBytes(BankFolderPath(Root(), 1)), QByteArray("not a folder"));
}

// While the firmware is updated the pedal may restart and take its volume
// along: rename and delete are refused and say why.
TEST_F(LoopWindowTest, RenameAndDeleteWaitForTheUpdate)
{
    Connect({0, 1});
    // The update flag is set straight in the core state, without a real update.
    m_dlg->Core().State().m_bUpdating = 1;
    // The answer is Yes so that a delete would go ahead if it were asked for. The single box
    // proves the refusal comes before any question.
    m_answer = IDYES;
    for (const QString& command : {QStringLiteral("Rename"), QStringLiteral("Delete")}) {
        SCOPED_TRACE(command.toStdString());
        m_boxes.clear();
        ChooseFromMenu(1, command);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, CLoopLibrary::UpdateRunningText());
        EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Warning);
    }
    m_dlg->Core().State().m_bUpdating = 0;
    EXPECT_EQ(Name(1), QStringLiteral("LOOPER"));
    // With the flag cleared again, name and loop are unchanged.
    EXPECT_TRUE(QFileInfo(LoopWavPath(Root(), 1)).isFile());
}

// ---- export ----

TEST_F(LoopWindowTest, ExportGuardsAndResults)
{
    // Only bank 3 holds a loop (1 s), and it is the one exported.
    Connect({0, 0, 0, 1});
    const QString folder = m_volume.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* what;
        // This value is written into the core's connected flag before the click.
        int connected;
        int selected;
        bool playing;
        MsgResult answer;
        QString typed;   // empty: the chooser is cancelled; null: it does not open
        QStringList boxes;
        QString written;
    };
    // Each case sets connection, selection, preview and answer itself, so order matters only for
    // the message box list, which is cleared each time.
    const Case cases[] = {
        {"not connected", 0, 3, false, IDOK, QString(), {QStringLiteral("Device not connected.")}, {}},
        {"nothing selected", 1, -1, false, IDOK, QString(), {QStringLiteral("You are not select any item.")}, {}},
        {"playing, cancelled", 1, 3, true, IDCANCEL, QString(),
         {QStringLiteral("You selected is playing, Import file will stop it. Continue?")}, {}},
        {"chooser cancelled", 1, 3, false, IDOK, QStringLiteral(""), {}, {}},
        {"no extension gets .wav", 1, 3, false, IDOK, QStringLiteral("take1"),
         {ExportResultText({}, folder + QStringLiteral("/take1.wav"))}, QStringLiteral("take1.wav")},
        {"playing, continued", 1, 3, true, IDOK, QStringLiteral("take2.wav"),
         {QStringLiteral("You selected is playing, Import file will stop it. Continue?"),
          ExportResultText({}, folder + QStringLiteral("/take2.wav"))},
         QStringLiteral("take2.wav")},
        {"mp3 refused", 1, 3, false, IDOK, QStringLiteral("take1.mp3"),
         {QStringLiteral("Export failed: the file name must end in .wav.")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        m_answer = c.answer;
        m_dlg->Core().State().m_bConnected = c.connected;
        // The preview is put in the case's state: bank 3 playing, or stopped.
        if (c.playing)
            m_dlg->PlayBankAt(c.selected);
        else
            m_dlg->StopPlayback();
        m_dlg->Core().State().m_nSelectedBank = c.selected;
        bool chooserSeen = false;
        // WithModal's result is not asserted because some cases must refuse before any chooser
        // opens.
        WithModal<QFileDialog>([&] { QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_EXPORT), Qt::LeftButton); },
                               [&](QFileDialog* chooser) {
                                   chooserSeen = true;
                                   EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Save to"));
                                   EXPECT_EQ(chooser->nameFilters(), QStringList{QStringLiteral("wav File(*.wav)")});
                                   EXPECT_EQ(chooser->defaultSuffix(), QStringLiteral("wav"));
                                   // An empty typed string cancels the chooser; a null one never
                                   // gets here because the chooser must not open.
                                   if (c.typed.isEmpty()) {
                                       chooser->reject();
                                       return;
                                   }
                                   // The user goes to the folder and types the name.
                                   chooser->setDirectory(folder);
                                   // The name is typed into the chooser's own line edit, which it
                                   // names "fileNameEdit".
                                   auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                   ASSERT_NE(name, nullptr);
                                   name->setText(c.typed);
                                   static_cast<QDialog*>(chooser)->accept();
                               });
        // The chooser must open exactly when typed is not null. For example, "chooser cancelled"
        // uses an empty, non-null string and opens it; "not connected" uses null and does not.
        EXPECT_EQ(chooserSeen, !c.typed.isNull());
        // The copy, when there is one, finishes on a worker, so the boxes are read only after
        // Settle.
        ASSERT_TRUE(Settle());   // the copy runs on a worker
        QStringList texts;
        for (const MessageBoxRequest& box : m_boxes)
            texts << box.text;
        EXPECT_EQ(texts, c.boxes);
        // The preview keeps playing only if it played and the question was answered with something
        // other than OK. In "playing, continued", OK stops it; in "playing, cancelled", it keeps
        // going.
        EXPECT_EQ(m_dlg->Core().PreviewState().m_nPlayState == 0, c.playing && c.answer != IDOK);
        if (!c.written.isEmpty()) {
            // The exported file must be a byte-for-byte copy of bank 3's loop.
            EXPECT_EQ(ReadBytes(folder + u'/' + c.written), ReadBytes(LoopWavPath(Root(), 3)));
        }
    }
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/take1.mp3")));
}

// Qt's own chooser reads text in double quotes as a list of names: typed as
// the file name, `Song "A"` would write "A.wav", and the second name
// "live.wav" (in another folder when the offered name made the chooser leave
// the one shown). A path that is not the name typed in the folder shown
// writes nothing, here or in the home folder, and the user is told.
TEST_F(LoopWindowTest, ExportWritesNothingButTheNameTypedInTheFolderShown)
{
    Connect({0, 0, 0, 1});
    const QString folder = m_volume.path() + QStringLiteral("/out");
    // A separate home folder catches any file the chooser might write outside the folder it shows.
    const QString home = m_volume.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(home));
    // HOME is saved and pointed at the temporary home, so a write to the home folder lands where
    // the test can see it.
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    const QString kNotTyped = QStringLiteral("Nothing was exported: the chooser gave another file than the name typed. "
                                             "Text in double quotes is read as a list of names; type the name without them.");
    // Both names contain double quotes. The second also has characters that can act as path or
    // pattern characters.
    for (const QString& name : {QStringLiteral("Song \"A\""), QStringLiteral("AC/DC: take 2 \"live\" <x>?*")}) {
        SCOPED_TRACE(name.toStdString());
        // The name is written to bank 3 and the volume is connected again, so the row, and with it
        // the name the chooser is offered, carries it.
        ASSERT_TRUE(WriteLoopName(Root(), 3, name).Succeeded());
        ConnectVolume(Root());
        ASSERT_EQ(Name(3), name);
        m_dlg->Core().State().m_nSelectedBank = 3;
        m_boxes.clear();
        const bool chooserSeen =
            WithModal<QFileDialog>([&] { QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_EXPORT), Qt::LeftButton); },
                                   [&](QFileDialog* chooser) {
                                       chooser->setDirectory(folder);
                                       auto* typed = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                       ASSERT_NE(typed, nullptr);
                                       typed->setText(name);
                                       static_cast<QDialog*>(chooser)->accept();
                                   });
        ASSERT_TRUE(chooserSeen);
        ASSERT_TRUE(Settle());
        // Only the warning appears, with no success box.
        EXPECT_EQ(BoxTexts(), QStringList{kNotTyped});
        EXPECT_EQ(m_boxes.at(0).icon, ENoticeIcon::Warning);
        // The details include the folder that was shown, so the user can tell where the export was
        // meant to go.
        EXPECT_TRUE(m_boxes.at(0).details.contains(folder)) << m_boxes.at(0).details.toStdString();
        // Neither the folder shown nor the home folder gets a file.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        EXPECT_EQ(QDir(home).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // HOME goes back to its value from before the test.
    qputenv("HOME", realHome);
}

// Export with its chooser answered by the test: the settings and the music
// folder are the test's own.
class LoopExportTest : public LoopWindowTest {
protected:
    // The settings and the music folder are placed in a temporary home, and the chooser is
    // replaced by a hook that records requests.
    void SetUp() override
    {
        LoopWindowTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        m_strMusic = m_home.path() + QStringLiteral("/Music");
        ASSERT_TRUE(QDir().mkpath(m_strMusic));
        // XDG_CONFIG_HOME points at the temporary home, so the user-dirs.dirs written there is the
        // one read for the music folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        QFile dirs(m_home.path() + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        // XDG_MUSIC_DIR in user-dirs.dirs names the music folder, which becomes the first start
        // folder the chooser is offered.
        dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(m_strMusic) + "\"\n");
        dirs.close();
        // The hook stores each request and answers with m_strAnswer. An empty answer gives an
        // empty list, which the export takes as cancelled.
        SetFileChooserHookForTesting([this](QWidget*, const CChooserRequest& request) {
            m_requests.push_back(request);
            return m_strAnswer.isEmpty() ? QStringList() : QStringList{m_strAnswer};
        });
    }
    void TearDown() override
    {
        // The hook is removed before the base teardown closes the window.
        SetFileChooserHookForTesting({});
        LoopWindowTest::TearDown();
    }
    // The row is selected and old boxes are cleared before the click, so BoxTexts holds only what
    // this export raised.
    void ClickExport(int row)
    {
        Click(row);
        m_boxes.clear();
        QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_EXPORT), Qt::LeftButton);
    }
    // This returns nullptr while no progress dialog is a child of the window.
    QDialog* CopyProgress() const { return m_dlg->findChild<QDialog*>(QStringLiteral("CopyProgress")); }

    QTemporaryDir m_home;
    QString m_strMusic;
    QString m_strAnswer;
    std::vector<CChooserRequest> m_requests;
};

TEST_F(LoopExportTest, AnEmptyBankIsRefusedBeforeTheChooser)
{
    // Bank 0 is empty and bank 1 exists, so row 0 is a valid selection with no loop in it.
    Connect({0, 1});
    ClickExport(0);
    // The chooser is never asked and no copy starts, so no progress window appears.
    EXPECT_TRUE(m_requests.empty());
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Export failed: the selected bank holds no loop.")});
    EXPECT_EQ(CopyProgress(), nullptr);
}

// The chooser offers "<loop name>.wav" in the music folder, then in the
// folder the last export went to.
TEST_F(LoopExportTest, TheChooserOffersTheLoopNameInTheLastFolder)
{
    Connect({1, 1});
    const QString out = m_volume.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    // The same answer serves both exports, so the second one writes bank 1 over first.wav.
    m_strAnswer = out + QStringLiteral("/first.wav");
    ClickExport(0);
    ASSERT_TRUE(Settle());
    ClickExport(1);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_requests[0].startFolder, m_strMusic);
    EXPECT_EQ(m_requests[0].suggestedName, Name(0) + QStringLiteral(".wav"));
    EXPECT_EQ(m_requests[0].kind, EChooserKind::SaveFile);
    // The chooser asks before it replaces a file (the user's original among them).
    EXPECT_TRUE(m_requests[0].confirmOverwrite);
    // The second request starts in the folder of the first export's file, not the music folder.
    EXPECT_EQ(m_requests[1].startFolder, out);
    EXPECT_EQ(m_requests[1].suggestedName, Name(1) + QStringLiteral(".wav"));
    // The file holds bank 1's bytes because the second export wrote it last.
    EXPECT_EQ(ReadBytes(m_strAnswer), ReadBytes(LoopWavPath(Root(), 1)));
}

// The copy runs on a worker: the click returns before the result is told,
// the window's event loop runs the copy's end, and the progress window is
// there meanwhile and gone afterwards. A second export waits for the first.
TEST_F(LoopExportTest, TheCopyRunsOnAWorkerWhileTheWindowRuns)
{
    // A 3 s loop gives the copy something to do while the test looks at the window.
    Connect({3});
    m_strAnswer = m_volume.path() + QStringLiteral("/take.wav");
    ClickExport(0);
    EXPECT_TRUE(m_boxes.empty()) << "the result came before the event loop ran";
    EXPECT_NE(CopyProgress(), nullptr);
    // A second click while the first copy runs must not reach the chooser; the request count stays
    // at 1.
    QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_EXPORT), Qt::LeftButton);
    EXPECT_EQ(m_requests.size(), 1u);
    // The result comes only through the event loop, so the test pumps it for up to 30 s.
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }, 30000));
    EXPECT_EQ(BoxTexts(), QStringList{ExportResultText({}, m_strAnswer)});
    EXPECT_EQ(CopyProgress(), nullptr);
    EXPECT_EQ(ReadBytes(m_strAnswer), ReadBytes(LoopWavPath(Root(), 0)));
    // No hidden ".take.wav…" file is left beside the result once the copy ends.
    EXPECT_EQ(QDir(m_volume.path()).entryList({QStringLiteral(".take.wav*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

// A copy that fails says why, with the system's reason.
TEST_F(LoopExportTest, AFailedCopySaysTheSystemsReason)
{
    Connect({1});
    // The "gone" folder does not exist, so the system refuses to create the file.
    m_strAnswer = m_volume.path() + QStringLiteral("/gone/take.wav");
    ClickExport(0);
    ASSERT_TRUE(Settle());
    // The system's reason is added in parentheses after the target path.
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Export failed: the loop could not be copied to %1 "
                                                     "(No such file or directory).")
                                          .arg(m_strAnswer)});
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Warning);
}

// Closing the window during a copy stops it: no half-written file is left.
TEST_F(LoopExportTest, ClosingTheWindowDuringTheCopyLeavesNoFile)
{
    Connect({3});
    m_strAnswer = m_volume.path() + QStringLiteral("/take.wav");
    ClickExport(0);
    // Destroying the window closes it while the copy may still be running.
    m_dlg.reset();
    const QStringList left = QDir(m_volume.path()).entryList({QStringLiteral("*take.wav*")}, QDir::Files | QDir::Hidden);
    // Either no file is left or only the finished take.wav; no hidden or partial name may remain.
    EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("take.wav")}) << left.join(u' ').toStdString();
    if (!left.isEmpty()) {
        // If take.wav exists, it must be the whole loop.
        EXPECT_EQ(ReadBytes(m_strAnswer), ReadBytes(LoopWavPath(Root(), 0)));
    }
}

// ---- changes made outside the window ----

// Another program writes a loop into bank 1, empties bank 0 and leaves a
// pending file in bank 2, in one burst: one rescan of banks 0 and 1 follows,
// and the rows show what the banks hold.
TEST_F(LoopWindowTest, OutsideChangesRescanTheChangedBanksOnce)
{
    Connect({1, 0, 1});
    // The window owns its watcher as a child object, so findChild can reach it.
    auto* watcher = m_dlg->findChild<CBankWatcher*>();
    ASSERT_NE(watcher, nullptr);
    std::vector<QList<int>> reports;
    // Each report's bank list is stored, so the test can count reports and see which banks they
    // named.
    QObject::connect(watcher, &CBankWatcher::BanksChanged,
                     [&](const QString&, const QList<int>& banks) { reports.push_back(banks); });
    // A hidden pending file is dropped into bank 2. Bank 2 missing from the report shows that such
    // a file is not counted as a change.
    ASSERT_TRUE(WriteBytes(BankFolderPath(Root(), 2) + QStringLiteral("/.Looper.wav.1-abcdef"), "pending"));
    ASSERT_TRUE(WriteToneLoop(LoopWavPath(Root(), 1), 2));
    ASSERT_TRUE(WriteLoopName(Root(), 1, QStringLiteral("Outside")).Succeeded());
    ASSERT_TRUE(QFile::remove(LoopWavPath(Root(), 0)));
    // The test waits for the first report, then Settle lets the rescan it triggers finish.
    ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
    ASSERT_TRUE(Settle());
    // All three writes come as a single report naming banks 0 and 1.
    EXPECT_EQ(reports, (std::vector<QList<int>>{{0, 1}}));
    EXPECT_EQ(Name(0), QString());
    EXPECT_EQ(Duration(0), QString());
    EXPECT_EQ(Name(1), QStringLiteral("Outside"));
    EXPECT_EQ(Duration(1), QStringLiteral("00:00:02"));
    EXPECT_EQ(Name(2), QStringLiteral("LOOPER"));

    // A later change is a report of its own.
    ASSERT_TRUE(WriteLoopName(Root(), 2, QStringLiteral("Renamed outside")).Succeeded());
    // The second report, for bank 2 alone, arrives only after the first burst has been handled.
    ASSERT_TRUE(PumpUntil([&] { return reports.size() == 2; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(reports.back(), QList<int>{2});
    EXPECT_EQ(Name(2), QStringLiteral("Renamed outside"));
}

// A commit that another process began and did not end (it was killed after
// moving the loop aside): the watcher waits for it a while, then the rescan
// puts the old loop back, as the full scan does, and the row shows it.
TEST_F(LoopWindowTest, AnOutsideCommitLeftHalfDoneIsRecoveredByTheRescan)
{
    Connect({1});
    // The duration is kept, so it can be checked that the recovered row shows the same length.
    const QString duration = Duration(0);
    // AsideName gives the name a commit uses when it moves the loop aside, here inside bank 0's
    // folder.
    const QString aside = BankFolderPath(Root(), 0) + u'/' + AsideName(QStringLiteral("Looper.wav"));
    // Moving the loop aside, as the commit would, leaves bank 0 with no loop file.
    ASSERT_TRUE(QFile::rename(LoopWavPath(Root(), 0), aside));
    // The test waits until the loop is back at its place, which the rescan's recovery does.
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo(LoopWavPath(Root(), 0)).isFile(); }));
    ASSERT_TRUE(Settle());
    // The recovery moves the aside file back, so no copy of it stays.
    EXPECT_FALSE(QFileInfo::exists(aside));
    EXPECT_EQ(Name(0), QStringLiteral("LOOPER"));
    EXPECT_EQ(Duration(0), duration);
}

}  // namespace
