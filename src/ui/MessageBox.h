// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Notice.h"

#include <QString>
#include <functional>
#include <optional>

class QPalette;
class QWidget;

// The one way the program tells the user something: a modal message box with
// a fixed text, caption, icon and buttons, and the cause of a failure in the
// box's details (the toolkit's "Show Details..."), below the program's text.

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };

// The button that closed the box (the platform's numbering).
enum MsgResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;
    QString caption;  // already resolved: the application title when none was given
    ENoticeIcon icon = ENoticeIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    QString details;  // the cause behind the text; none when empty
};

// The executable's file name without its extension.
QString ApplicationTitle();

// Shows the box and returns the button pressed. A caption of std::nullopt
// shows the application title; an empty caption stays empty. Callable from
// any thread: a worker's box is shown on the GUI thread and the worker waits
// for the answer. Yes/No boxes have No as their default button. When the owner is gone before the box could be shown, the
// box is dropped and the answer is IDCANCEL (IDNO for Yes/No boxes).
MsgResult ShowMessageBox(QWidget* owner, const QString& text,
                         const std::optional<QString>& caption = std::nullopt,
                         ENoticeIcon icon = ENoticeIcon::None, MsgButtons buttons = MsgButtons::Ok,
                         const QString& details = {});

// The notice's text, caption and icon, its cause in the details.
MsgResult ShowMessageBox(QWidget* owner, const CNotice& notice, MsgButtons buttons = MsgButtons::Ok);
// The window's dark look as a palette, for what the toolkit draws itself on
// top of it (the message boxes): background RGB(21,10,29), fields
// RGB(38,25,48), buttons RGB(29,14,41), text in the highlight-text colour.
QPalette DarkLookPalette();


// Tests: every box goes to the hook (on the GUI thread) instead of the screen;
// the hook's answer is returned. An empty hook restores the real boxes.
using MessageBoxHook = std::function<MsgResult(const MessageBoxRequest&)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);
