// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QRect>

class QFocusEvent;
class QPainter;

// Keyboard focus in the dark look. A control shows a ring only while it has
// focus that came by the keyboard (Tab, Backtab, a shortcut); focus taken by
// the mouse shows nothing, so the look under the mouse never changes. A window
// that is deactivated and activated again keeps what its control showed.
class CFocusRing {
public:
    void FocusIn(const QFocusEvent& event);
    void FocusOut(const QFocusEvent& event);
    // The control has focus now and it came by the keyboard.
    bool IsShown() const { return m_bFocused && m_bByKeyboard; }

    // A one-pixel ring just inside `area`, in the look's lilac.
    static void Draw(QPainter& painter, const QRect& area);
    static QColor Colour() { return {150, 140, 175}; }

private:
    bool m_bFocused = false;
    bool m_bByKeyboard = false;
};
