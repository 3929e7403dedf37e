// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowBackground.h"

#include "ui/Resources.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace {

struct CBackground {
    QImage image;
    std::optional<QRgb> plain;   // its one colour, when it has one
};

// The background for the device's pixel ratio, decoded on its first use: a
// window's first paint decodes only the one it shows.
const CBackground& BackgroundFor(qreal dpr)
{
    return ReadOncePerArtScale(dpr, [](qreal scale) {
        QImage image = LoadBitmapImage(IDB_BACKGROUND, scale);
        const std::optional<QRgb> plain = OnlyColourOf(image);
        return CBackground{std::move(image), plain};
    });
}

}  // namespace

std::optional<QRgb> OnlyColourOf(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb first = reinterpret_cast<const QRgb*>(image.constScanLine(0))[0];
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (!std::all_of(row, row + image.width(), [first](QRgb pixel) { return pixel == first; }))
            return std::nullopt;
    }
    return first;
}

void PaintWindowBackground(QPainter& painter, const QRect& area)
{
    const CBackground& background = BackgroundFor(painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (background.plain)   // a stretch of one colour is a fill, and far cheaper
        painter.fillRect(area, QColor::fromRgb(*background.plain));
    else if (!background.image.isNull())
        painter.drawImage(area, background.image, background.image.rect());
}
