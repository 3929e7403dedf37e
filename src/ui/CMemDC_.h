// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

// Off-screen drawing surface for one paint request. Everything is drawn into
// an image of `rect`'s size (origin at rect's top-left, so callers keep using
// the target's coordinates); the destructor copies it to the target in one step.
// The image has the target's device pixel ratio, so a HiDPI target gets as
// many pixels as it shows, never an upscaled copy.
// A widget's paint already goes to an off-screen surface, the window's backing
// store, which reaches the screen in one step once every widget has painted:
// there the drawing goes straight to the target, clipped to `rect`, and no
// second image is made (Painter() is then the target's painter, its state put
// back at the end).
//  - copyFirst: the surface starts see-through and is laid over what the
//    target already shows there (the window behind shows in every pixel not
//    drawn).
//  - otherwise: it starts filled with `background` and replaces the target's
//    pixels.
class CMemDC_ {
public:
    CMemDC_(QPainter& target, const QRect& rect, bool copyFirst, const QColor& background = Qt::white);
    ~CMemDC_();
    CMemDC_(const CMemDC_&) = delete;
    CMemDC_& operator=(const CMemDC_&) = delete;

    QPainter& Painter() { return m_bDirect ? m_target : m_painter; }
    QPainter* operator->() { return &Painter(); }
    const QRect& Rect() const { return m_rect; }
    // Drawing goes straight to a target that is already off-screen.
    bool IsDirect() const { return m_bDirect; }
    // Pixels drawn so far (ARGB32 premultiplied, at the target's device pixel
    // ratio), for tests and saved areas; null when drawing goes straight to the target.
    const QImage& Surface() const { return m_image; }

private:
    QPainter& m_target;
    QRect m_rect;
    bool m_bCopyFirst;
    bool m_bDirect;
    QImage m_image;
    QPainter m_painter;
};
