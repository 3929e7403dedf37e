#include "ui/CMemDC_.h"

CMemDC_::CMemDC_(QPainter& target, const QRect& rect, bool copyFirst, const QColor& background)
    : m_target(target),
      m_rect(rect),
      m_bCopyFirst(copyFirst),
      m_image(rect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied)
{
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
    m_target.drawImage(m_rect.topLeft(), m_image, QRect(QPoint(0, 0), m_rect.size()));
    m_target.setCompositionMode(previous);
}
