// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one base of the main window's tests: the window on the virtual pedal
// (no pedal unless the test sets one), every message box captured, a modal
// dialog acted on while it is open, clicks on the bank rows.
#include "app/CWaitDlg.h"
#include "app/ControlIds.h"
#include "app/KelmoDlg.h"
#include "app/StartOptions.h"
#include "pedal-sim/PedalSim.h"
#include "platform/DeviceWatcher.h"
#include "playback/CWMPPlayer4.h"
#include "support/TestApp.h"
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "ui/MessageBox.h"

#include <QLabel>
#include <QProgressBar>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

// Runs `act` on the first modal dialog of type T that opens while `trigger`
// runs; false when none opened.
template <typename T>
bool WithModal(const std::function<void()>& trigger, const std::function<void(T*)>& act)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (seen || !dialog || !dialog->isVisible())
            return;
        seen = true;
        act(dialog);
    });
    poll.start(10);
    trigger();
    return seen;
}

// A control of the window found by its object name, as a screen reader finds
// it by name: the template's controls are named by their dialog ids.
template <typename T>
T* FindControl(const QObject& window, const QString& name)
{
    T* control = window.findChild<T*>(name);
    EXPECT_NE(control, nullptr) << "no control named " << name.toStdString();
    return control;
}
template <typename T>
T* FindControl(const QObject& window, int id)
{
    return FindControl<T>(window, QString::number(id));
}

// The buttons a screen reader names `name` that show in any window of the program.
inline std::vector<QPushButton*> ShownButtonsNamed(const QString& name)
{
    std::vector<QPushButton*> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->window() == window && button->isVisible() && button->accessibleName() == name)
                shown.push_back(button);
    return shown;
}

template <class Base = ::testing::Test>
class CWindowTestBase : public Base {
protected:
    void SetUp() override
    {
        TestApp();
        PedalSim::Reset();   // before the base's own settings of the virtual pedal
        Base::SetUp();
        ASSERT_TRUE(PedalSim::Set("IDS", "none"));
        SetMessageBoxHookForTesting([this](const MessageBoxRequest& request) {
            if (m_onBox)
                m_onBox(request);
            m_boxes.push_back(request);
            return m_answer;
        });
    }
    void TearDown() override
    {
        m_dlg.reset();
        SetMessageBoxHookForTesting({});
        Base::TearDown();
    }

    // Opens the window and waits until its start-up has run (detection and
    // the scans it started); the boxes shown meanwhile stay in m_boxes.
    void OpenWindow(const CStartOptions& options = {})
    {
        m_dlg = std::make_unique<CKelmoDlg>(options);
        Settle();
    }
    // Waits until no connection procedure and no worker of the window runs.
    bool Settle(int timeoutMs = 60000)
    {
        return PumpUntil([&] { return !m_dlg->IsConnectionBusy() && m_dlg->RunningWorkerCount() == 0; },
                         timeoutMs);
    }
    // The window takes `root` (ending in '/') as the connected pedal's volume
    // and scans it, as the connection does.
    void ConnectVolume(const QString& root)
    {
        m_dlg->SetDriveRoot(root);
        m_dlg->Core().State().m_bConnected = 1;
        ASSERT_TRUE(m_dlg->StartScanBanksThread(root));
        ASSERT_TRUE(Settle());
    }

    CListEx& List() const { return *FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS); }
    QString Cell(int row, int column) const { return List().GetItemText(row, column); }
    QPoint RowPoint(int row) const { return List().visualRect(List().model()->index(row, 1)).center(); }
    void ClickRow(int row) { QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, RowPoint(row)); }
    void DoubleClickRow(int row) { QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowPoint(row)); }
    void RightClickRow(int row) { QTest::mouseClick(List().viewport(), Qt::RightButton, {}, RowPoint(row)); }
    // Right-clicks the row and chooses `command` from the loop menu.
    void ChooseFromMenu(int row, const QString& command)
    {
        QTimer chooser;
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            chooser.stop();
            for (QAction* action : menu->actions())
                if (action->text() == command)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        });
        chooser.start(10);
        RightClickRow(row);
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const MessageBoxRequest& box : m_boxes)
            texts << box.text;
        return texts;
    }

    std::unique_ptr<CKelmoDlg> m_dlg;
    std::vector<MessageBoxRequest> m_boxes;   // every box shown, in order
    MsgResult m_answer = IDOK;                // the button every box is closed with
    std::function<void(const MessageBoxRequest&)> m_onBox;   // sees each box before it is answered
};

using CWindowTest = CWindowTestBase<>;
