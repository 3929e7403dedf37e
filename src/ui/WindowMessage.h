// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QEvent>
#include <cstdint>

// Custom window messages, numbered from the first private message (1024).
enum WindowMessageId : int {
    WM_SEEK_START = 1025,
    WM_SEEK_TO = 1026,
    WM_SET_VOLUME = 1030,
    WM_BUSY_BEGIN = 1124,
    WM_BUSY_END = 1224,
};

// One event type carries every custom message; send it synchronously with
// QCoreApplication::sendEvent to the main window, which dispatches on msg and
// stores its answer in result.
class CWindowMessage : public QEvent {
public:
    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    CWindowMessage(int message, std::uintptr_t wp = 0, std::intptr_t lp = 0)
        : QEvent(EventType()), msg(message), wParam(wp), lParam(lp)
    {
    }
    int msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::intptr_t result = 0;
};
