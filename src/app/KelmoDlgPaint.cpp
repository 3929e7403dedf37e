// Main window: painting.
#include "app/KelmoDlg.h"

#include "app/FirstPaintProbe.h"
#include "ui/WindowBackground.h"

#include <QPainter>

void CKelmoDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWindowBackground(painter, rect());
    NotifyFirstPaint(this);
}
