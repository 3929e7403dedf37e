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
    return ReadOncePerArtScale(dpr, [](qreal scale) { return LoadBitmapImage(IDB_BACKGROUND, scale); });
}

}  // namespace

void PaintWindowBackground(QPainter& painter, const QRect& area)
{
    const QImage& image = BackgroundFor(painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (image.isNull())
        return;
    painter.drawImage(area, image, image.rect());
}
