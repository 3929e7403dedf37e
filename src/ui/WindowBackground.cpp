#include "ui/WindowBackground.h"

#include "ui/Resources.h"

#include <QPainter>

void PaintWindowBackground(QPainter& painter, const QRect& area)
{
    static const QImage background = LoadBitmapImage(IDB_BACKGROUND);
    if (background.isNull())
        return;
    painter.drawImage(area, background, background.rect());
}
