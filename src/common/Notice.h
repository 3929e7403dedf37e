// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

#include <optional>

// What the program tells the user, without widgets: the text, the caption
// (std::nullopt: the application's title) and the icon. The front end shows
// it (a message box in the window, stderr in trellanctl); `cause` is the
// technical reason behind a failure, for the CLI and the log, never shown in
// place of the program's own text.
enum class ENoticeIcon { None, Information, Warning, Error, Question };

struct CNotice {
    QString text;
    std::optional<QString> caption;
    ENoticeIcon icon = ENoticeIcon::None;
    QString cause;
};
