// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MessageBox.h"

#include "common/GuiThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <mutex>

namespace {
// Tests set the hook from any thread, and the GUI thread reads it, so both sides go through this
// mutex.
std::mutex g_hookMutex;
MessageBoxHook g_hook;

// Returns a copy, so the hook runs with the lock released and may itself call
// SetMessageBoxHookForTesting without deadlocking the non-recursive mutex.
MessageBoxHook CurrentHook()
{
    std::lock_guard lock(g_hookMutex);
    return g_hook;
}

QMessageBox::Icon ToQtIcon(ENoticeIcon icon)
{
    switch (icon) {
    case ENoticeIcon::Information: return QMessageBox::Information;
    case ENoticeIcon::Warning: return QMessageBox::Warning;
    case ENoticeIcon::Error: return QMessageBox::Critical;
    case ENoticeIcon::Question: return QMessageBox::Question;
    // None, and any value outside the enum, falls through to NoIcon.
    case ENoticeIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

// This is the answer when no button was pressed. YesNo boxes have no Cancel, so they get IDNO;
// every other set gets IDCANCEL.
MsgResult DismissedResult(MsgButtons buttons)
{
    return buttons == MsgButtons::YesNo ? IDNO : IDCANCEL;
}

MsgResult FromQtButton(int button, MsgButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    // Any other return value counts as a dismissal, mapped by button set.
    default: return DismissedResult(buttons);
    }
}

// Runs on the GUI thread. The box lives on the heap so that an owner closed
// while it is open takes the box with it without touching freed memory.
MsgResult ExecBox(const MessageBoxRequest& request)
{
    // The owner becomes the box's parent, so destroying the owner also destroys the box. The
    // QPointer turns null when that happens.
    QPointer<QMessageBox> box = new QMessageBox(ToQtIcon(request.icon), request.caption,
                                                request.text, ToQtButtons(request.buttons),
                                                request.owner);
    box->setPalette(DarkLookPalette());
    if (!request.details.isEmpty())
        box->setDetailedText(request.details);
    // Yes/No asks before something is destroyed or replaced: Enter must not say yes.
    if (request.buttons == MsgButtons::YesNo)
        box->setDefaultButton(QMessageBox::No);
    // exec runs a nested event loop, so the owner, and the box with it, may be destroyed before
    // exec returns.
    const int button = box->exec();
    if (!box)
        return DismissedResult(request.buttons);
    // The box is deleted explicitly: otherwise it would linger as the owner's child, or never be
    // freed when there is no owner.
    delete box.data();
    return FromQtButton(button, request.buttons);
}

MsgResult ShowOnGuiThread(const MessageBoxRequest& request)
{
    // With a hook installed, no box is shown and the hook's answer is used, still on the GUI
    // thread.
    if (const MessageBoxHook hook = CurrentHook())
        return hook(request);
    return ExecBox(request);
}
}  // namespace

QString ApplicationTitle()
{
    // Without an application object, the path of the running executable is read from
    // /proc/self/exe. completeBaseName then drops only the last suffix, so "/opt/a/tool.sh"
    // becomes "tool".
    const QString path = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(path).completeBaseName();
}

MsgResult ShowMessageBox(QWidget* owner, const QString& text, const std::optional<QString>& caption,
                         ENoticeIcon icon, MsgButtons buttons, const QString& details)
{
    // value_or evaluates ApplicationTitle even when a caption was given.
    const MessageBoxRequest request{owner, text, caption.value_or(ApplicationTitle()), icon, buttons, details};
    // With an owner, a request queued from a worker is dropped if the owner dies first. Without
    // one, the application object stands in for the GUI thread.
    QObject* context = owner ? static_cast<QObject*>(owner) : QCoreApplication::instance();
    // This preset answer stands when RunOnGuiThread drops the request, for example when the
    // context is null or already gone.
    MsgResult result = DismissedResult(buttons);
    // Capturing by reference is sound because RunOnGuiThread returns only after the request has
    // run or been dropped.
    RunOnGuiThread(context, [&] { result = ShowOnGuiThread(request); });
    return result;
}

QPalette DarkLookPalette()
{
    const QColor text = QApplication::palette().color(QPalette::HighlightedText);
    const QColor background(21, 10, 29);
    const QColor field(38, 25, 48);
    const QColor button(29, 14, 41);
    const QColor header(76, 85, 118);
    // This constructor derives the light, dark and mid shades from the button colour and uses the
    // second colour for the window.
    QPalette palette(button, background);   // derives the 3-D shades from the button colour
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                           QPalette::HighlightedText, QPalette::ToolTipText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Base, field);
    palette.setColor(QPalette::AlternateBase, field);
    palette.setColor(QPalette::ToolTipBase, field);
    palette.setColor(QPalette::Highlight, header);
    palette.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    return palette;
}

MsgResult ShowMessageBox(QWidget* owner, const CNotice& notice, MsgButtons buttons)
{
    // An empty cause leaves the box without a details section.
    return ShowMessageBox(owner, notice.text, notice.caption, notice.icon, buttons, notice.cause);
}

void SetMessageBoxHookForTesting(MessageBoxHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}
