// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CMemDC_.h"

#include <QPaintDevice>
#include <QWidget>
#include <cmath>

namespace {

// A painter with no device counts as 1x.
qreal TargetPixelRatio(const QPainter& target)
{
    const QPaintDevice* device = target.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

// Device pixels that cover `size` logical pixels at `dpr`.
QSize DeviceSize(const QSize& size, qreal dpr)
{
    // Rounds up so partial pixels are covered: 101 by 22 logical pixels at 1.25 gives 127 by 28
    // device pixels.
    return QSize(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
}

// A widget painted by Qt draws into its window's backing store, never straight
// onto the screen (unless it asks to).
bool IsBackingStore(const QPainter& target)
{
    const QPaintDevice* device = target.device();
    if (!device || device->devType() != QInternal::Widget)
        return false;
    // A widget that paints on screen gets the separate image instead.
    return !static_cast<const QWidget*>(device)->testAttribute(Qt::WA_PaintOnScreen);
}

} // namespace

CMemDC_::CMemDC_(QPainter& target, const QRect& rect, bool copyFirst, const QColor& background)
    : m_target(target),
      m_rect(rect),
      m_bCopyFirst(copyFirst),
      m_bDirect(IsBackingStore(target))
{
    if (m_bDirect) {
        m_target.save();
        m_target.setClipRect(rect, Qt::IntersectClip);
        // Source composition makes the background replace the target's pixels, alpha included,
        // instead of blending over them.
        if (!copyFirst) {
            m_target.setCompositionMode(QPainter::CompositionMode_Source);
            m_target.fillRect(rect, background);
            m_target.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        return;
    }
    // The 1 by 1 minimum gives an empty rect a valid image that the painter can begin on.
    m_image = QImage(DeviceSize(rect.size(), TargetPixelRatio(target)).expandedTo(QSize(1, 1)),
                     QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(TargetPixelRatio(target));
    m_image.fill(copyFirst ? QColor(Qt::transparent) : background);
    m_painter.begin(&m_image);
    // Shifts the origin so a caller drawing at rect's top-left lands on the image's pixel 0,0.
    m_painter.translate(-rect.topLeft());
    m_painter.setFont(target.font());
}

CMemDC_::~CMemDC_()
{
    if (m_bDirect) {
        m_target.restore();
        return;
    }
    m_painter.end();
    const auto previous = m_target.compositionMode();
    // Source makes the image replace the target's pixels; SourceOver lays the see-through surface
    // over them. The previous mode is restored afterwards.
    m_target.setCompositionMode(m_bCopyFirst ? QPainter::CompositionMode_SourceOver
                                             : QPainter::CompositionMode_Source);
    const qreal dpr = m_image.devicePixelRatio();
    m_target.drawImage(QRectF(m_rect), m_image,
                       QRectF(0, 0, m_rect.width() * dpr, m_rect.height() * dpr));
    m_target.setCompositionMode(previous);
}
