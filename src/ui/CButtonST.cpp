// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CButtonST.h"

#include "ui/Resources.h"

#include <QPainter>

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

bool CButtonST::SetBitmaps(int bitmapId)
{
    m_bmpImage = QPixmap::fromImage(LoadBitmapImage(bitmapId, 1.0));
    m_bmpImageSharp = QPixmap();
    m_nBitmapId = m_bmpImage.isNull() ? 0 : bitmapId;
    update();
    return m_nBitmapId != 0;
}

void CButtonST::ShowWholeBitmap()
{
    const QSize whole = size().expandedTo(m_bmpImage.size());
    // The same rounding as the centring in paintEvent keeps the picture in place.
    const QPoint shift((width() - whole.width()) / 2, (height() - whole.height()) / 2);
    setGeometry(QRect(pos() + shift, whole));
}

bool CButtonST::SetBtnCursor(int cursorId)
{
    if (cursorId != IDC_HAND)
        return false;
    setCursor(LoadHandCursor());
    return true;
}

QSize CButtonST::sizeHint() const
{
    return m_bmpImage.isNull() ? QPushButton::sizeHint() : m_bmpImage.size();
}

void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_bmpImage.isNull())
        return;
    // The picture is centred; a held button shows it one pixel down and right.
    QPoint topLeft((width() - m_bmpImage.width()) / 2, (height() - m_bmpImage.height()) / 2);
    if (isDown())
        topLeft += QPoint(1, 1);
    const bool hiDpi = devicePixelRatioF() > 1.0;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, hiDpi); // 2x art on 1.25 or 1.5 screens
    painter.drawPixmap(QRect(topLeft, m_bmpImage.size()), hiDpi ? SharpImage() : m_bmpImage);
    if (m_focusRing.IsShown())
        CFocusRing::Draw(painter, rect());
}

// The 2x picture, decoded when a screen first asks for it.
const QPixmap& CButtonST::SharpImage()
{
    if (m_bmpImageSharp.isNull() && m_nBitmapId != 0)
        m_bmpImageSharp = QPixmap::fromImage(LoadBitmapImage(m_nBitmapId, 2.0));
    return m_bmpImageSharp;
}

void CButtonST::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    m_focusRing.FocusIn(*event);
    update();
}

void CButtonST::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    m_focusRing.FocusOut(*event);
    update();
}
