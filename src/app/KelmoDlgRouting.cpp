// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the message map, custom messages, key filter and the routed
// command handlers.
#include "app/KelmoDlg.h"

#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CWavControlSlider.h"
#include "app/ControlIds.h"
#include "common/Notice.h"
#include "platform/DeviceWatcher.h"
#include "ui/Resources.h"
#include "ui/WindowMessage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

// Every connection of the window is made here.
void CKelmoDlg::MessageMap()
{
    // Every sender must already exist. The constructor runs MessageMap after CreateControls,
    // CreateConnection, CreateUpdate and CreatePreview, and before OnInitDialog.
    connect(m_btnImport, &QPushButton::clicked, this, &CKelmoDlg::OnImport);
    connect(m_btnExport, &QPushButton::clicked, this, &CKelmoDlg::OnExport);
    connect(m_btnUpdate, &QPushButton::clicked, this, &CKelmoDlg::OnUpdateFirmware);
    connect(m_btnPlay, &QPushButton::clicked, this, &CKelmoDlg::OnPlay);
    connect(m_btnStop, &QPushButton::clicked, this, &CKelmoDlg::OnStop);
    connect(m_btnMute, &QPushButton::clicked, this, &CKelmoDlg::OnMute);
    connect(m_listBanks, &CListEx::itemClicked, this, &CKelmoDlg::OnClickBankList);
    connect(m_listBanks, &CListEx::itemDoubleClicked, this, &CKelmoDlg::OnDblclkBankList);
    connect(m_listBanks, &CListEx::itemRightClicked, this, &CKelmoDlg::OnRclickBankList);
    connect(m_sliderPosition, &CWavControlSlider::PositionDragged, this, &CKelmoDlg::ShowDraggedPosition);
    connect(m_pDeviceWatcher, &CDeviceWatcher::DeviceChange, this, &CKelmoDlg::OnDeviceChange);
    // Key-downs reach PreTranslateMessage before any control sees them.
    qApp->installEventFilter(this);
}

bool CKelmoDlg::event(QEvent* event)
{
    // A CWindowMessage is answered at once. The handler's return value goes into message->result
    // for whoever sent it, and the event is consumed.
    if (event->type() == CWindowMessage::EventType()) {
        auto* message = static_cast<CWindowMessage*>(event);
        message->result = OnWindowMessage(*message);
        return true;
    }
    return QDialog::event(event);
}

std::intptr_t CKelmoDlg::OnWindowMessage(const CWindowMessage& message)
{
    using Handler = std::intptr_t (CKelmoDlg::*)(std::uintptr_t, std::intptr_t);
    // The table is built once, on the first message. An id with no entry is answered with 0 and
    // calls nothing; WM_SEEK_TO, for example, calls OnSeekTo with the message's wParam and lParam.
    static const std::map<int, Handler> handlers = {
        {WM_SEEK_START, &CKelmoDlg::OnSeekStart}, {WM_SEEK_TO, &CKelmoDlg::OnSeekTo},
        {WM_SET_VOLUME, &CKelmoDlg::OnSetVolume}, {WM_BUSY_BEGIN, &CKelmoDlg::OnBusyBegin},
        {WM_BUSY_END, &CKelmoDlg::OnBusyEnd},
    };
    const auto it = handlers.find(message.msg);
    return it == handlers.end() ? 0 : (this->*(it->second))(message.wParam, message.lParam);
}

bool CKelmoDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter sits on the whole application, so it sees every object's events. Drag events on
    // the list's viewport are decided entirely by OnBankListDrag. Resize and font changes are not
    // consumed; they only queue PlaceWaveform for the next turn of the event loop, when the list
    // has laid out its rows again.
    if (watched == m_listBanks->viewport() &&
        (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop))
        return OnBankListDrag(event);
    // The waveform keeps to the room below the rows.
    if ((watched == m_listBanks->viewport() && type == QEvent::Resize) ||
        (watched == m_listBanks && type == QEvent::FontChange))
        QTimer::singleShot(0, this, &CKelmoDlg::PlaceWaveform);
    return PreTranslateMessage(watched, event) || QDialog::eventFilter(watched, event);
}

bool CKelmoDlg::PreTranslateMessage(QObject* receiver, QEvent* event)
{
    // Only key presses on widgets inside this window are taken; other windows, such as the rename
    // dialog, keep their keys.
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(receiver);
    if (widget->window() != this)
        return false;
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    // Return, Enter and Escape are swallowed, so QDialog's default-button and Escape-to-close
    // handling never sees them.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        return true;
    // A held key acts once.
    return !keyEvent->isAutoRepeat() && OnKeyDown(widget, *keyEvent);
}

void CKelmoDlg::done(int result)
{
    // A transfer stopped half way can leave the pedal without firmware.
    if (m_state.m_bUpdating) {
        MessageBox(UpdateRunningText(), std::nullopt, ENoticeIcon::Warning);
        return;
    }
    QDialog::done(result);
    OnDestroy();
}

void CKelmoDlg::OnDestroy()
{
    // A busy state still open at close gives back its cursor and mouse grab; when the window is
    // not busy, OnBusyEnd changes nothing.
    OnBusyEnd(0, 0);
    CloseImportWindows();
    // A closed window plays nothing and tracks nothing.
    m_core->Preview()->StopPlayback();
}

bool CKelmoDlg::RunOnWindow(const std::function<void()>& request)
{
    return m_core->RunOnFrontEnd(request);
}

MsgResult CKelmoDlg::MessageBox(const QString& text, const std::optional<QString>& caption,
                                ENoticeIcon icon, MsgButtons buttons)
{
    // If the box is not shown, the caller gets No for a Yes/No question and Cancel for anything
    // else.
    MsgResult result = buttons == MsgButtons::YesNo ? IDNO : IDCANCEL;
    RunOnWindow([&] { result = ShowMessageBox(this, text, caption, icon, buttons); });
    return result;
}

bool CKelmoDlg::StartWorker(std::function<void(std::stop_token)> work)
{
    return m_core->StartWorker(std::move(work));
}

void CKelmoDlg::Shutdown()
{
    // The guard lets Shutdown run early and again from the destructor while the core shuts down
    // only once.
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_core->Shutdown();
}

void CKelmoDlg::OnImport()
{
    OpenImportDialog();
}

void CKelmoDlg::OnCommand(int commandId)
{
    // The ids come from the actions' data in ShowBankListMenu; any other id does nothing.
    if (commandId == ID_LOOP_RENAME)
        OnRename();
    else if (commandId == ID_LOOP_DELETE)
        OnDelete();
    else if (commandId == ID_BACKUP_ALL)
        OnBackupAll();
    else if (commandId == ID_RESTORE_BACKUP)
        OnRestoreBackup();
}

std::intptr_t CKelmoDlg::OnBusyBegin(std::uintptr_t, std::intptr_t)
{
    // m_bBusy keeps begin and end paired without counting them. Begin, Begin, End leaves the
    // window not busy, because the second Begin changed nothing.
    if (!m_bBusy) {
        m_bBusy = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        grabMouse();
    }
    return kMessageHandled;
}

std::intptr_t CKelmoDlg::OnBusyEnd(std::uintptr_t, std::intptr_t)
{
    if (m_bBusy) {
        m_bBusy = false;
        QApplication::restoreOverrideCursor();
        releaseMouse();
    }
    return kMessageHandled;
}
