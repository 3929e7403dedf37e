// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CHeaderCtrlEx.h"

#include "ui/CMemDC_.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"

#include <QPaintEvent>

namespace {

constexpr int kBandRows = 12;     // rows of bitmap 132 stretched into the band
constexpr int kBandHeight = 20;   // height of the band and of every edge piece
constexpr int kTitleFontPx = 14;

// Colour of `source`'s column 0, logical rows 0..rows-1, shrunk into one
// pixel with the AND rule: the merged pixels' colour bits are ANDed together.
QColor ShrinkByAnd(const QImage& source, int rows)
{
    const int deviceRows = qRound(rows * source.devicePixelRatio());
    QRgb merged = 0xffffffff;
    for (int y = 0; y < deviceRows && y < source.height(); ++y)
        merged &= source.pixel(0, y);
    return QColor::fromRgb(merged);
}

// Draws the part `from` (logical pixels of the picture) of `piece` into `to`.
void DrawPiece(QPainter& painter, const QRect& to, const QImage& piece, const QRect& from)
{
    const qreal scale = piece.devicePixelRatio();
    painter.drawImage(QRectF(to), piece,
                      QRectF(from.x() * scale, from.y() * scale, from.width() * scale, from.height() * scale));
}

void DrawColumnTitle(QPainter& painter, const QRect& column, const QString& text)
{
    painter.setFont(ConsolasFont(kTitleFontPx));
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QRect box = column.adjusted(2, 2, -2, -2);
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
}

// The band and edge pictures for a surface of device pixel ratio `dpr`,
// read on their first paint there rather than at every paint.
struct HeaderArt {
    QImage band, leftEdge, rightEdge;
};

const HeaderArt& HeaderArtFor(qreal dpr)
{
    return ReadOncePerArtScale(dpr, [](qreal scale) {
        return HeaderArt{LoadBitmapImage(IDB_HEADER_BAND, scale), LoadBitmapImage(IDB_HEADER_LEFT_EDGE, scale),
                         LoadBitmapImage(IDB_HEADER_RIGHT_EDGE, scale)};
    });
}

} // namespace

CHeaderCtrlEx::CHeaderCtrlEx(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignCenter);
    setFixedHeight(kHeight);
}

void CHeaderCtrlEx::paintEvent(QPaintEvent*)
{
    QPainter screen(viewport());
    const QRect r = viewport()->rect();
    CMemDC_ memDC(screen, r, false, FillColour());
    QPainter& painter = memDC.Painter();

    painter.fillRect(r, FillColour());
    const auto& [band, leftEdge, rightEdge] = HeaderArtFor(viewport()->devicePixelRatioF());
    DrawPiece(painter, QRect(r.left() + 2, 0, r.width(), kBandHeight), band, QRect(0, 0, 1, kBandRows));
    const QColor topLine = ShrinkByAnd(band, kBandHeight);

    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i))
            continue;
        const QRect column(sectionViewportPosition(i), 0, sectionSize(i), height());
        if (visualIndex(i) == 0)
            DrawPiece(painter, QRect(column.topLeft(), QSize(2, kBandHeight)), leftEdge, QRect(0, 0, 2, kBandHeight));
        else
            DrawPiece(painter, QRect(column.topLeft() + QPoint(1, 0), QSize(1, kBandHeight)), band,
                      QRect(0, 0, 1, kBandHeight));
        if (column.width() > 4)
            painter.fillRect(QRect(column.left() + 2, 0, column.width() - 4, 1), topLine);
        DrawPiece(painter, QRect(column.left() + column.width() - 2, 0, 2, kBandHeight), rightEdge,
                  QRect(0, 0, 2, kBandHeight));
        const QString title = model() ? model()->headerData(i, orientation(), Qt::DisplayRole).toString() : QString();
        DrawColumnTitle(painter, column, title);
    }
}
