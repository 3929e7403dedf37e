// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowBackground.h"

#include "ui/Resources.h"

#include <QPaintDevice>
#include <QPainter>

void PaintWindowBackground(QPainter& painter, const QRect& area)
{
    static const QImage background = LoadBitmapImage(IDB_BACKGROUND, 1.0);
    static const QImage background2x = LoadBitmapImage(IDB_BACKGROUND, 2.0);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage& image = dpr > 1.0 ? background2x : background;
    if (image.isNull())
        return;
    painter.drawImage(area, image, image.rect());
}
