// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CPng.h"

#include "ui/Resources.h"
#include "ui/WindowBackground.h"

#include <QFileInfo>

#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

CPng::CPng(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // every paint covers the whole panel
}

// The path is stored even when it fails; the result only reports whether it is non-empty and
// decodes, and paint decodes it again.
bool CPng::LoadImage(const QString& path)
{
    m_szImagePath = path;
    return !path.isEmpty() && !QImage(path).isNull();
}

void CPng::ShowImage(const QString& path)
{
    LoadImage(path);
    show();
    repaint();
}

QImage CPng::PremultiplyAlpha(const QImage& straight)
{
    QImage pixels = straight.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Scales each colour by alpha over 255 with integer division: (200, 100, 50) at alpha
            // 128 becomes (100, 50, 25).
            line[x] = qRgba(qRed(line[x]) * a / 255, qGreen(line[x]) * a / 255, qBlue(line[x]) * a / 255, a);
        }
    }
    // The pixels already hold premultiplied values, so only the format tag changes; no second
    // conversion happens.
    pixels.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return pixels;
}

// The @2x file beside the path on a surface above 1x, when there is one.
QImage CPng::Decode(const QString& path, qreal dpr)
{
    if (path.isEmpty())
        return {};
    const QString sharp = ScaledArtPath(path, dpr);
    // Falls back to the path itself when there is no scaled file or it fails to decode.
    if (sharp != path && QFileInfo::exists(sharp)) {
        const QImage image(sharp);
        if (!image.isNull())
            return image;
    }
    return QImage(path);
}

QImage CPng::Compose(const QString& path, const QSize& size, qreal dpr)
{
    // Rounds up to whole device pixels: 101 logical pixels at 1.25 gives 127. RGB32 has no alpha,
    // so the panel is always opaque.
    QImage canvas(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)), QImage::Format_RGB32);
    canvas.setDevicePixelRatio(dpr);
    const QRect area(QPoint(0, 0), size);
    QPainter painter(&canvas);
    PaintWindowBackground(painter, area);
    const QImage decoded = Decode(path, dpr);
    if (decoded.isNull())
        return canvas; // the plain background
    // Pictures with alpha blend over the background painted before them.
    if (decoded.hasAlphaChannel()) {
        painter.drawImage(area, PremultiplyAlpha(decoded)); // source over the background
    } else {
        // Pictures without alpha simply replace the background under them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area, decoded);
    }
    return canvas;
}

void CPng::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The picture is decoded and composed again at every paint, at the widget's current size and
    // pixel ratio.
    painter.drawImage(0, 0, Compose(m_szImagePath, size(), devicePixelRatioF()));
}

void CPng::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept(); // neither key may close the panel or its window
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
