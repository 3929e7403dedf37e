// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CBitmapSlider.h"

#include "ui/Accessibility.h"
#include "ui/CMemDC_.h"
#include "ui/Resources.h"
#include "ui/WindowMessage.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>
#include <limits>

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent)
{
    // StrongFocus lets both Tab and clicks give the control focus, which keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking delivers mouseMoveEvent with no button held, so TakeHover can run on every
    // move.
    setMouseTracking(true); // hovering takes the focus
    setCursor(Qt::PointingHandCursor);
    InstallAccessibleFactories();
}

CBitmapSlider::KeyedImage CBitmapSlider::Keyed(const QImage& plain)
{
    // The plain copy stays as loaded for unkeyed drawing. The keyed copy is premultiplied ARGB32,
    // so every pixel is one QRgb that can be compared and cleared.
    KeyedImage out{plain, plain.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    for (int y = 0; y < out.keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.keyed.scanLine(y));
        for (int x = 0; x < out.keyed.width(); ++x) {
            // Only exact opaque white matches; a pixel of RGB(254,255,255), for example, stays
            // visible.
            if (line[x] == qRgb(255, 255, 255))
                line[x] = 0; // see-through
        }
    }
    return out;
}

bool CBitmapSlider::LoadKeyed(int id, KeyedArt& out)
{
    const QImage base = LoadBitmapImage(id, 1.0);
    if (base.isNull())
        return false;
    out.id = id;
    out.base = Keyed(base);
    // `out` may hold a 2x image of an earlier id; clearing it makes For decode the new id's.
    out.sharp.reset();
    return true;
}

const CBitmapSlider::KeyedImage& CBitmapSlider::KeyedArt::For(qreal dpr) const
{
    // Any ratio above 1, 1.25 included, takes the 2x picture.
    if (dpr <= 1.0)
        return base;
    // The 2x image is decoded on first use and cached in the mutable optional, so a const paint
    // can fill it.
    if (!sharp)
        sharp = Keyed(LoadBitmapImage(id, 2.0));
    return *sharp;
}

bool CBitmapSlider::SetChannelBitmaps(int channelId, int filledId)
{
    KeyedArt channel, filled;
    // Both images load into locals first, so a failure on either one leaves the stored images and
    // sizes as they were.
    if (!LoadKeyed(channelId, channel) || !LoadKeyed(filledId, filled))
        return false;
    m_bmpChannel = channel;
    m_bmpFilled = filled;
    m_cxChannel = channel.Width();
    m_cyChannel = channel.Height();
    // The union of both images' visible pixels is kept for RingArea.
    m_rcChannelShown = ShownPart(channel.base.keyed).united(ShownPart(filled.base.keyed));
    // m_rcClient is read after the resize, so it matches the new image size.
    resize(m_cxChannel, m_cyChannel);
    m_rcClient = rect();
    m_bHasFilledChannel = true;
    m_bChannelKeyed = true;
    m_bHasChannel = true;
    update();
    return true;
}

QRect CBitmapSlider::ShownPart(const QImage& keyed)
{
    // Each visible pixel grows the bounding box by union. A wholly see-through image gives an
    // empty rect, and RingArea then falls back to the whole area.
    QRect shown;
    for (int y = 0; y < keyed.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(keyed.constScanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                shown |= QRect(x, y, 1, 1);
        }
    }
    return shown;
}

QRect CBitmapSlider::RingArea(const QRect& area) const
{
    constexpr int kRingGap = 2;
    QRect shown = m_bHasChannel ? m_rcChannelShown : QRect();
    if (m_bHasThumb) {
        // The thumb's travel band: between the insets along the axis, one thumb thick across it.
        shown |= m_bVerticalLayout
                     ? QRect(m_nInsetLeft, m_nInsetTop, m_cxThumb, m_cyChannel - m_nInsetTop - m_nInsetBottom)
                     : QRect(m_nInsetLeft, m_nInsetTop, m_cxChannel - m_nInsetLeft - m_nInsetRight, m_cyThumb);
    }
    if (shown.isEmpty())
        return area;
    // For example, a shown part of (10,4) 80x6 with a gap of 2 becomes (8,2) 84x10, then is
    // clipped to the control.
    return shown.adjusted(-kRingGap, -kRingGap, kRingGap, kRingGap).intersected(area);
}

bool CBitmapSlider::SetThumbBitmaps(int thumbId, int pressedId)
{
    KeyedArt thumb, pressed;
    if (!LoadKeyed(thumbId, thumb) || !LoadKeyed(pressedId, pressed))
        return false;
    m_bmpThumb = thumb;
    m_bmpThumbPressed = pressed;
    m_cxThumb = thumb.Width();
    m_cyThumb = thumb.Height();
    // With no channel image, the control's current size serves as the channel, so the travel
    // geometry still has a length.
    if (!m_bHasChannel) {
        m_rcClient = rect();
        m_cxChannel = m_rcClient.width();
        m_cyChannel = m_rcClient.height();
    }
    m_bHasPressedThumb = true;
    m_bThumbKeyed = true;
    m_bHasThumb = true;
    update();
    return true;
}

bool CBitmapSlider::SetBitmaps(int channelId, int thumbId)
{
    // Both calls always run, with no short-circuit, so a channel that fails to load does not stop
    // the thumb from loading.
    const bool channel = SetChannelBitmaps(channelId, channelId);
    const bool thumb = SetThumbBitmaps(thumbId, thumbId);
    return channel && thumb;
}

void CBitmapSlider::SetMessageTarget(QObject* target)
{
    // QPointer becomes null if the target is destroyed; SendToTarget then falls back to window().
    m_pTarget = target;
}

void CBitmapSlider::SetVerticalLayout(bool vertical)
{
    m_bVerticalLayout = vertical;
    update();
}

void CBitmapSlider::SetShowFocus(bool show)
{
    m_bShowFocus = show;
    update();
}

QSize CBitmapSlider::sizeHint() const
{
    return m_bHasChannel ? QSize(m_cxChannel, m_cyChannel) : QWidget::sizeHint();
}

int CBitmapSlider::HalfThumb() const
{
    // Integer halving: an 11-pixel thumb gives 5.
    return (m_bVerticalLayout ? m_cyThumb : m_cxThumb) / 2;
}

int CBitmapSlider::TravelStart() const
{
    // For example, a left inset of 3 with an 11-pixel thumb puts the centre at the minimum at 8.
    return HalfThumb() + (m_bVerticalLayout ? m_nInsetTop : m_nInsetLeft);
}

int CBitmapSlider::TravelLength() const
{
    if (m_bVerticalLayout)
        return m_cyChannel - m_nInsetBottom - m_cyThumb - m_nInsetTop;
    // For example, a 100-pixel channel with insets of 3 and an 11-pixel thumb gives 83.
    return m_cxChannel - m_nInsetRight - m_cxThumb - m_nInsetLeft;
}

int CBitmapSlider::ClampCentre(int centre) const
{
    const int low = TravelStart();
    // In that example the highest centre is 100 - 3 - 5 = 92, so centres are clamped to 8..92.
    const int high = m_bVerticalLayout ? m_cyChannel - m_nInsetBottom - HalfThumb()
                                       : m_cxChannel - m_nInsetRight - HalfThumb();
    if (centre < low)
        centre = low;
    if (centre > high)
        centre = high;
    return centre;
}

void CBitmapSlider::SendToTarget(int message, std::uintptr_t wParam)
{
    QObject* target = m_pTarget ? m_pTarget.data() : window();
    CWindowMessage event(message, wParam, 0);
    // sendEvent is synchronous: the target handles the message before this returns.
    QCoreApplication::sendEvent(target, &event);
}

// Keyed: the image's pure-white pixels leave the target as it is (the mask
// keeps it), every other pixel replaces it. Otherwise a plain copy.
void CBitmapSlider::DrawKeyed(QPainter& painter, const QRect& target, const KeyedImage& source,
                              const QPoint& from, bool keyed)
{
    if (target.isEmpty())
        return;
    // The source's ratio maps logical pixels to image pixels. At ratio 2, from (10,0) with a 20x8
    // target, it reads 40x16 image pixels starting at (20,0).
    const qreal scale = source.plain.devicePixelRatio();
    const QRectF sourceRect(from.x() * scale, from.y() * scale, target.width() * scale, target.height() * scale);
    if (keyed) {
        // SourceOver lets the cleared pixels of the keyed image leave the target as it is.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRectF(target), source.keyed, sourceRect);
    } else {
        // Source replaces the target pixels outright, alpha included.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(target), source.plain, sourceRect);
    }
    // Resetting the mode makes later drawing, such as the thumb and the ring, blend normally.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void CBitmapSlider::DrawChannel(QPainter& painter, int centre) const
{
    const qreal dpr = devicePixelRatioF();
    const QRect whole(0, 0, m_cxChannel, m_cyChannel);
    // Without a filled image, or while disabled, the whole channel is drawn in one piece.
    if (!(m_bHasFilledChannel && m_bEnabled)) {
        DrawKeyed(painter, whole, m_bmpChannel.For(dpr), QPoint(0, 0), m_bChannelKeyed);
        return;
    }
    // The channel image after the thumb's centre, the filled image before it.
    QRect before = whole, after = whole;
    if (m_bVerticalLayout) {
        // setBottom is inclusive: with a centre of 40, `before` covers 0..39 and `after` covers 40
        // onward, so the two parts never overlap.
        before.setBottom(centre - 1);
        after.setTop(centre);
    } else {
        before.setRight(centre - 1);
        after.setLeft(centre);
    }
    // Using each part's top-left as the source offset lines the image up with the widget pixel for
    // pixel.
    DrawKeyed(painter, after, m_bmpChannel.For(dpr), after.topLeft(), m_bChannelKeyed);
    DrawKeyed(painter, before, m_bmpFilled.For(dpr), before.topLeft(), m_bChannelKeyed);
}

void CBitmapSlider::DrawThumb(QPainter& painter, int centre) const
{
    // The pressed image shows only while a drag is in progress.
    const KeyedArt& art = (m_bHasPressedThumb && m_bDragging) ? m_bmpThumbPressed : m_bmpThumb;
    const KeyedImage& thumb = art.For(devicePixelRatioF());
    // The thumb is centred on `centre` along the axis and sits at the inset across it.
    const QPoint place = m_bVerticalLayout ? QPoint(m_nInsetLeft, centre - HalfThumb())
                                           : QPoint(centre - HalfThumb(), m_nInsetTop);
    DrawKeyed(painter, QRect(place, QSize(m_cxThumb, m_cyThumb)), thumb, QPoint(0, 0), m_bThumbKeyed);
}

void CBitmapSlider::paintEvent(QPaintEvent*)
{
    QPainter screen(this);
    // Before any image is set m_rcClient is empty, and the whole widget is used.
    const QRect area = m_rcClient.isEmpty() ? rect() : m_rcClient;
    // Keyed images need the window behind: start from a see-through surface.
    CMemDC_ memDC(screen, area, m_bChannelKeyed, palette().color(backgroundRole()));
    QPainter& painter = memDC.Painter();
    // The centre is computed once, so the channel split and the thumb agree.
    const int centre = GetThumbCentre();
    if (m_bHasChannel)
        DrawChannel(painter, centre);
    if (m_bHasThumb && m_bEnabled)
        DrawThumb(painter, centre);
    // The focus ring takes precedence; the dotted rectangle is drawn only when the ring is not
    // shown.
    if (m_focusRing.IsShown()) {
        CFocusRing::Draw(painter, RingArea(area));
    } else if (m_bShowFocus && hasFocus() && m_bEnabled) {
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
}

void CBitmapSlider::DragTo(int mouseAlong)
{
    // Subtracting the grab offset keeps the point that was taken under the mouse. OnThumbMoved is
    // called only when the thumb lands on a new pixel.
    if (MoveThumbToPixel(ClampCentre(mouseAlong - m_nGrabOffset)))
        OnThumbMoved();
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and any press while disabled, go to QWidget unchanged.
    if (!m_bEnabled || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The mouse stays with this control until release (Qt's implicit grab).
    setFocus(Qt::MouseFocusReason);
    m_bDragging = true;
    const int along = Along(event->position().toPoint());
    const int offset = along - GetThumbCentre();
    // With a centre of 50 and a half thumb of 5, a press at 53 keeps offset 3 and the thumb stays
    // put. A press at 70 gets offset 0, so the centre jumps to 70.
    m_nGrabOffset = std::abs(offset) <= HalfThumb() ? offset : 0;
    // A jump can call OnThumbMoved before OnPressed runs.
    DragTo(along);
    update();
    OnPressed();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a drag only take the focus.
    if (!m_bDragging) {
        TakeHover();
        return;
    }
    if (m_bEnabled)
        DragTo(Along(event->position().toPoint()));
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bEnabled || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Clearing the flag and repainting brings back the normal thumb image.
    m_bDragging = false;
    update();
    OnReleased();
}

// Right and Up raise the value, Left and Down lower it, as the desktop's
// sliders do; PageUp and PageDown by a page, Home and End to the ends.
void CBitmapSlider::keyPressEvent(QKeyEvent* event)
{
    if (!m_bEnabled) {
        QWidget::keyPressEvent(event);
        return;
    }
    // int64 arithmetic keeps out-of-range steps from wrapping. For an unsigned value of 0, Left
    // gives -1, which SetKeyValue clamps to the minimum instead of wrapping to 4294967295.
    const std::int64_t value = CurrentValue();
    std::int64_t next = 0;
    switch (event->key()) {
    case Qt::Key_PageUp: next = value + m_nPageStep; break;
    case Qt::Key_PageDown: next = value - m_nPageStep; break;
    // End and Home use the int64 extremes, which SetKeyValue clamps to the range's ends.
    case Qt::Key_End: next = std::numeric_limits<std::int64_t>::max(); break;
    case Qt::Key_Home: next = std::numeric_limits<std::int64_t>::min(); break;
    case Qt::Key_Right:
    case Qt::Key_Up: next = value + m_nLineStep; break;
    case Qt::Key_Left:
    case Qt::Key_Down: next = value - m_nLineStep; break;
    default:
        // Unhandled keys go to QWidget, so Tab and the like still work.
        QWidget::keyPressEvent(event);
        return;
    }
    MoveByUser(next);
    event->accept();
}

void CBitmapSlider::MoveByUser(std::int64_t value)
{
    const std::int64_t before = CurrentValue();
    SetKeyValue(value);
    // Nothing is sent when the value stays the same, as with Right at the maximum.
    if (CurrentValue() != before)
        OnKeyMoved();
}

QString CBitmapSlider::ValueText() const
{
    return QString::number(GetPos());
}

void CBitmapSlider::ValueChanged()
{
    // No event is built while no assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, GetPos());
    QAccessible::updateAccessibility(&event);
}

void CBitmapSlider::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The ring's state is taken from the focus event itself; update then repaints the ring or
    // removes it.
    m_focusRing.FocusIn(*event);
    update();
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_focusRing.FocusOut(*event);
    update();
}

void CBitmapSlider::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    TakeHover();
}

void CBitmapSlider::TakeHover()
{
    // Checking first avoids calling setFocus again on every mouse move.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
}
