// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MessageBox.h"
#include "support/TestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every test calls TestApp() before its body builds any widget, and TearDown sets an empty hook.
// The hook set by RecordBoxes captures `this`, so it must not outlive this fixture. Once it is
// cleared, a later test that sets no hook of its own gets the real QMessageBox.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    void TearDown() override { SetMessageBoxHookForTesting({}); }

    // Records every box and answers with `answer`.
    void RecordBoxes(MsgResult answer)
    {
        // The hook stands in for the box. Each request is stored together with whether it ran on
        // the application's thread, and the fixed answer is returned with no window shown.
        SetMessageBoxHookForTesting([this, answer](const MessageBoxRequest& request) {
            m_requests.push_back(request);
            m_onGuiThread.push_back(QThread::currentThread() == TestApp().thread());
            return answer;
        });
    }

    // Both vectors grow in step, one entry per box asked for while the hook is set, so index i of
    // each describes the same box.
    std::vector<MessageBoxRequest> m_requests;
    std::vector<bool> m_onGuiThread;
};

TEST_F(MessageBoxTest, ApplicationTitleIsTheExecutableName)
{
    // The first case of the next test expects this same string as the caption when none is given.
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("message_box_tests"));
}

// ShowMessageBox must pass text, caption, icon and buttons to the hook unchanged and return the
// hook's answer. The `shown` column is the caption the box should get: std::nullopt becomes the
// application title, while an empty QString stays empty.
TEST_F(MessageBoxTest, CaptionIconAndButtonsReachTheBox)
{
    struct Case {
        std::optional<QString> caption;
        QString shown;
        ENoticeIcon icon;
        MsgButtons buttons;
        MsgResult answer;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("message_box_tests"), ENoticeIcon::None, MsgButtons::Ok, IDOK},
        {QString(), QString(), ENoticeIcon::Information, MsgButtons::OkCancel, IDCANCEL},
        {QStringLiteral("Question"), QStringLiteral("Question"), ENoticeIcon::Question, MsgButtons::YesNo,
         IDYES},
        {QStringLiteral("Warining"), QStringLiteral("Warining"), ENoticeIcon::Warning, MsgButtons::Ok, IDOK},
    };
    QWidget owner;
    for (const Case& c : cases) {
        // Cleared for each case so the size check covers only this call. RecordBoxes replaces the
        // previous case's hook with one that returns this case's answer.
        m_requests.clear();
        RecordBoxes(c.answer);
        EXPECT_EQ(ShowMessageBox(&owner, QStringLiteral("Done!"), c.caption, c.icon, c.buttons), c.answer);
        ASSERT_EQ(m_requests.size(), 1u);
        EXPECT_EQ(m_requests[0].owner, &owner);
        EXPECT_EQ(m_requests[0].text, QStringLiteral("Done!"));
        EXPECT_EQ(m_requests[0].caption, c.shown);
        EXPECT_EQ(m_requests[0].icon, c.icon);
        EXPECT_EQ(m_requests[0].buttons, c.buttons);
    }
}

// The worker's call must reach the hook on the GUI thread and bring the hook's answer back.
// `answer` starts as IDCANCEL, so an answer that never arrived cannot pass as IDYES.
TEST_F(MessageBoxTest, WorkerBoxIsShownOnTheGuiThreadAndAnswersTheWorker)
{
    RecordBoxes(IDYES);
    QWidget owner;
    std::atomic<bool> done{false};
    MsgResult answer = IDCANCEL;
    std::thread worker([&] {
        answer = ShowMessageBox(&owner, QStringLiteral("Are you sure?"), QStringLiteral("Question"),
                                ENoticeIcon::Question, MsgButtons::YesNo);
        done = true;
        // This empty queued call gives the GUI thread an event after `done` is set, so the pumping
        // below has something to wake for and checks the flag again.
        QMetaObject::invokeMethod(&TestApp(), [] {}, Qt::QueuedConnection);
    });
    // The main thread keeps processing events while the worker waits, because the box is shown on
    // this thread. It joins only after the worker has finished.
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, IDYES);
    ASSERT_EQ(m_onGuiThread.size(), 1u);
    EXPECT_TRUE(m_onGuiThread[0]);
}

// The real box: its look, and the button pressed becomes the answer.
TEST_F(MessageBoxTest, RealBoxShowsTextCaptionIconAndReturnsThePressedButton)
{
    // Each case presses one standard button in a real QMessageBox and expects the matching
    // MsgResult.
    struct Case {
        MsgButtons buttons;
        QMessageBox::StandardButton press;
        MsgResult expected;
        QMessageBox::StandardButton defaultButton;   // NoButton: not checked
    };
    // Yes/No questions are the destructive ones: No is their default.
    const Case cases[] = {
        {MsgButtons::Ok, QMessageBox::Ok, IDOK, QMessageBox::NoButton},
        {MsgButtons::OkCancel, QMessageBox::Cancel, IDCANCEL, QMessageBox::NoButton},
        {MsgButtons::OkCancel, QMessageBox::Ok, IDOK, QMessageBox::NoButton},
        {MsgButtons::YesNo, QMessageBox::Yes, IDYES, QMessageBox::No},
        {MsgButtons::YesNo, QMessageBox::No, IDNO, QMessageBox::No},
    };
    for (const Case& c : cases) {
        QWidget owner;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QColor background, textColour;
        // This zero-delay timer fires inside the modal box's own loop, while ShowMessageBox is
        // still blocked. It reads the box's state and then clicks c.press, which ends the box. The
        // locals it captures by reference therefore outlive it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            background = box->grab().toImage().pixelColor(1, 1);
            // If the label is not found, textColour stays invalid and the colour check below
            // fails.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                textColour = label->palette().color(QPalette::WindowText);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // defaultButton() may be null; in that case defaultButton keeps NoButton.
            if (box->defaultButton())
                defaultButton = box->standardButton(box->defaultButton());
            box->button(c.press)->click();
        });
        const MsgResult result = ShowMessageBox(&owner, QStringLiteral("Device has been removed."),
                                                QStringLiteral("Notice"), ENoticeIcon::Warning, c.buttons);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(title, QStringLiteral("Notice"));
        EXPECT_EQ(text, QStringLiteral("Device has been removed."));
        EXPECT_EQ(icon, QMessageBox::Warning);
        // The window's dark look, not the toolkit's light one.
        EXPECT_EQ(background, QColor(21, 10, 29));
        EXPECT_EQ(textColour, QApplication::palette().color(QPalette::HighlightedText));
        if (c.defaultButton != QMessageBox::NoButton) {
            EXPECT_EQ(defaultButton, c.defaultButton);
        }
    }
}

// A notice's cause shows in the real box's details, the program's text
// staying the box's text; a notice without a cause has no details.
TEST_F(MessageBoxTest, NoticeCauseShowsInTheBoxDetails)
{
    const QString text = QStringLiteral("The backup failed; no backup was made.");
    const QString cause = QStringLiteral("make folder: /backups/x: Permission denied");
    // This runs once with a cause and once with an empty one. An empty cause must give no detailed
    // text and no details button.
    for (const QString& given : {cause, QString()}) {
        QWidget owner;
        QString shownText, shownDetails;
        bool detailsButton = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            shownDetails = box->detailedText();
            // Finding any button with ActionRole is taken to mean that the box offers its details
            // button.
            for (QAbstractButton* button : box->buttons())
                detailsButton = detailsButton || box->buttonRole(button) == QMessageBox::ActionRole;
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(ShowMessageBox(&owner, CNotice{text, std::nullopt, ENoticeIcon::Error, given}), IDOK);
        EXPECT_EQ(shownText, text);
        EXPECT_EQ(shownDetails, given);
        EXPECT_EQ(detailsButton, !given.isEmpty());
    }
    // Through the hook, as the window's tests see it.
    RecordBoxes(IDOK);
    // A null owner is accepted. The request carries the cause in `details`, apart from `text`.
    ShowMessageBox(nullptr, CNotice{text, std::nullopt, ENoticeIcon::Error, cause});
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].text, text);
    EXPECT_EQ(m_requests[0].details, cause);
}

// The owner is deleted from inside the box's loop. ShowMessageBox must then end the box and return
// IDNO, the same answer as pressing No.
TEST_F(MessageBoxTest, OwnerClosedWhileTheBoxIsOpenDismissesTheBox)
{
    auto* owner = new QWidget;
    QTimer::singleShot(0, [&] { delete owner; });
    EXPECT_EQ(ShowMessageBox(owner, QStringLiteral("Delete?"), QStringLiteral("Question"),
                             ENoticeIcon::Question, MsgButtons::YesNo),
              IDNO);
}

}  // namespace
