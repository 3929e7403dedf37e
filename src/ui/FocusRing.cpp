// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FocusRing.h"

#include <QFocusEvent>
#include <QPainter>

namespace {
// Focus that returns with the window or after a menu keeps the way it first came.
bool KeepsHowItCame(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

bool ByKeyboard(Qt::FocusReason reason)
{
    // Focus by the mouse, by a menu bar or for any other reason counts as not by the keyboard.
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}
} // namespace

void CFocusRing::FocusIn(const QFocusEvent& event)
{
    m_bFocused = true;
    // When focus comes back with the window or after a popup, the earlier flag stays, so a ring
    // shown before comes back.
    if (!KeepsHowItCame(event.reason()))
        m_bByKeyboard = ByKeyboard(event.reason());
}

void CFocusRing::FocusOut(const QFocusEvent& event)
{
    m_bFocused = false;
    // Losing focus to another window or a popup keeps the flag for the return. Any other loss
    // clears it.
    if (!KeepsHowItCame(event.reason()))
        m_bByKeyboard = false;
}

void CFocusRing::Draw(QPainter& painter, const QRect& area)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Colour(), 1));
    // The rectangle is inset by half a pixel, so the unantialiased 1-px pen covers the area's
    // outermost pixels instead of straddling its edge.
    painter.drawRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}
