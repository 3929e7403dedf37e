// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowBackground.h"

#include "ui/Resources.h"

#include <QPaintDevice>
#include <QPainter>

namespace {

// The background for the device's pixel ratio, decoded on its first use: a
// window's first paint decodes only the one it shows.
const QImage& BackgroundFor(qreal dpr)
{
    if (dpr > 1.0) {
        static const QImage sharp = LoadBitmapImage(IDB_BACKGROUND, 2.0);
        return sharp;
    }
    static const QImage plain = LoadBitmapImage(IDB_BACKGROUND, 1.0);
    return plain;
}

}  // namespace

void PaintWindowBackground(QPainter& painter, const QRect& area)
{
    const QImage& image = BackgroundFor(painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (image.isNull())
        return;
    painter.drawImage(area, image, image.rect());
}
