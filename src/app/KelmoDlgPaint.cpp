// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: painting.
#include "app/KelmoDlg.h"

#include "app/FirstPaintProbe.h"
#include "ui/WindowBackground.h"

#include <QPainter>
#include <QTimer>

void CKelmoDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWindowBackground(painter, rect());
    NotifyFirstPaint(this);
    // After this paint has reached the screen.
    if (!m_bStartedUp)
        QTimer::singleShot(0, this, &CKelmoDlg::RunDeferredStartUp);
}
