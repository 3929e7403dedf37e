// Main window: painting.
#include "KelmoDlg.h"

#include "FirstPaintProbe.h"
#include "WindowBackground.h"

#include <QPainter>

void CKelmoDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWindowBackground(painter, rect());
    NotifyFirstPaint(this);
}
