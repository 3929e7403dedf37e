// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CMemDC_.h"

#include <QPaintDevice>
#include <cmath>

namespace {

qreal TargetPixelRatio(const QPainter& target)
{
    const QPaintDevice* device = target.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

// Device pixels that cover `size` logical pixels at `dpr`.
QSize DeviceSize(const QSize& size, qreal dpr)
{
    return QSize(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
}

} // namespace

CMemDC_::CMemDC_(QPainter& target, const QRect& rect, bool copyFirst, const QColor& background)
    : m_target(target),
      m_rect(rect),
      m_bCopyFirst(copyFirst),
      m_image(DeviceSize(rect.size(), TargetPixelRatio(target)).expandedTo(QSize(1, 1)),
              QImage::Format_ARGB32_Premultiplied)
{
    m_image.setDevicePixelRatio(TargetPixelRatio(target));
    m_image.fill(copyFirst ? QColor(Qt::transparent) : background);
    m_painter.begin(&m_image);
    m_painter.translate(-rect.topLeft());
    m_painter.setFont(target.font());
}

CMemDC_::~CMemDC_()
{
    m_painter.end();
    const auto previous = m_target.compositionMode();
    m_target.setCompositionMode(m_bCopyFirst ? QPainter::CompositionMode_SourceOver
                                             : QPainter::CompositionMode_Source);
    const qreal dpr = m_image.devicePixelRatio();
    m_target.drawImage(QRectF(m_rect), m_image,
                       QRectF(0, 0, m_rect.width() * dpr, m_rect.height() * dpr));
    m_target.setCompositionMode(previous);
}
