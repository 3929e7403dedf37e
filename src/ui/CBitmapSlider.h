// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/FocusRing.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

// Slider drawn from two images, a channel and a thumb, in which pure white
// RGB(255,255,255) is see-through, laid over whatever the window behind shows.
// On a screen of device pixel ratio above 1 it draws their @2x pictures.
// The left button takes the thumb (keeping the offset at which it was taken,
// or jumping its centre to the mouse), the mouse is held until release, keys
// move the thumb (and tell the target, as the mouse does), and hovering shows
// the hand cursor and takes the focus. A ring shows keyboard focus. Screen
// readers see a slider with the name, value text and range (ui/Accessibility).
//
// The value type (unsigned for the position slider, signed for the volume
// slider) lives in CBitmapSliderOf<T>; the messages each slider sends to its
// target window live in the two final classes.
class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapSlider(QWidget* parent = nullptr);

    // Loads the channel image and the image for the part left of the thumb,
    // builds their masks and resizes the control to the image size (its
    // position is kept). False when an image does not load: nothing changes.
    bool SetChannelBitmaps(int channelId, int filledId);
    // Loads the thumb image and the image shown while the button is held.
    bool SetThumbBitmaps(int thumbId, int pressedId);
    // Both pairs, each with one image for both states.
    bool SetBitmaps(int channelId, int thumbId);

    // Window that receives the slider's CWindowMessage events; by default the
    // slider's top-level window.
    void SetMessageTarget(QObject* target);

    void SetVerticalLayout(bool vertical);
    void SetShowFocus(bool show);
    // Arrow keys move the value by the line step, PageUp/PageDown by the page step.
    void SetLineStep(int step) { m_nLineStep = step; }
    void SetPageStep(int step) { m_nPageStep = step; }
    int GetLineStep() const { return m_nLineStep; }
    int GetPageStep() const { return m_nPageStep; }
    // Moves the thumb to `value` (clamped) as a key does, telling the target
    // when it moved.
    void MoveByUser(std::int64_t value);
    // The value as a person reads it (screen readers); the number by default.
    virtual QString ValueText() const;
    bool ShowsFocusRing() const { return m_focusRing.IsShown(); }

    virtual void SetRange(int minimum, int maximum) = 0;
    // Stores the value clamped to the range (as the slider's value type) and repaints.
    virtual void SetPos(int pos) = 0;
    virtual int GetPos() const = 0;
    virtual int GetRangeMin() const = 0;
    virtual int GetRangeMax() const = 0;
    // Centre of the thumb (x, or y in the vertical layout) for the current value.
    virtual int GetThumbCentre() const = 0;

    bool IsDragging() const { return m_bDragging; }
    bool HasChannel() const { return m_bHasChannel; }
    QSize ChannelSize() const { return {m_cxChannel, m_cyChannel}; }
    QSize ThumbSize() const { return {m_cxThumb, m_cyThumb}; }

    QSize sizeHint() const override;

protected:
    // Geometry along the travel axis, for the value mappings.
    int HalfThumb() const;
    int TravelStart() const;  // inset + half thumb: centre at the minimum
    int TravelLength() const; // channel - insets - thumb
    int ClampCentre(int centre) const;

    // Sets the value for a thumb centre; false when the thumb is already there.
    virtual bool MoveThumbToPixel(int centre) = 0;
    virtual void SetKeyValue(std::int64_t value) = 0;       // clamped to the range
    virtual std::int64_t CurrentValue() const = 0;
    virtual void OnPressed() {}    // after the press has moved the thumb
    virtual void OnThumbMoved() {} // a drag put the thumb on another pixel
    virtual void OnReleased() {}
    virtual void OnKeyMoved() {}   // a key (or a screen reader) moved the thumb
    // The value changed: screen readers are told.
    void ValueChanged();

    void SendToTarget(int message, std::uintptr_t wParam);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

    int m_nLineStep = 1;
    int m_nPageStep = 20;

private:
    // An image as loaded and its keyed form, in which pure white is see-through.
    struct KeyedImage {
        QImage plain;
        QImage keyed;
    };
    // A picture at 1x and at 2x (the 1x one where there is no @2x picture).
    // The 2x one is decoded when a screen first asks for it.
    struct KeyedArt {
        int id = 0;
        KeyedImage base;
        mutable std::optional<KeyedImage> sharp;
        const KeyedImage& For(qreal dpr) const;
        int Width() const { return base.plain.width(); }
        int Height() const { return base.plain.height(); }
    };
    static KeyedImage Keyed(const QImage& plain);
    static bool LoadKeyed(int id, KeyedArt& out);
    // `target` and `from` are logical pixels; the source's device pixel ratio
    // maps them to its pixels.
    static void DrawKeyed(QPainter& painter, const QRect& target, const KeyedImage& source, const QPoint& from,
                          bool keyed);
    void DrawChannel(QPainter& painter, int centre) const;
    void DrawThumb(QPainter& painter, int centre) const;
    void DragTo(int mouseAlong);
    // Where the keyboard's ring goes: around what shows of the channel and
    // the thumb's travel (the see-through rest of the channel image left
    // out), a little apart from them, within the control.
    QRect RingArea(const QRect& area) const;
    static QRect ShownPart(const QImage& keyed);
    int Along(const QPoint& pos) const { return m_bVerticalLayout ? pos.y() : pos.x(); }
    void TakeHover();

    QRect m_rcClient;
    QRect m_rcChannelShown;   // the channel image's pixels that are not see-through
    int m_cxChannel = 0, m_cyChannel = 0;
    int m_cxThumb = 0, m_cyThumb = 0;
    int m_nInsetLeft = 0, m_nInsetRight = 0, m_nInsetTop = 0, m_nInsetBottom = 0;
    int m_nGrabOffset = 0;
    bool m_bVerticalLayout = false;
    bool m_bHasFilledChannel = false;
    bool m_bHasPressedThumb = false;
    bool m_bChannelKeyed = false;
    bool m_bThumbKeyed = false;
    bool m_bHasThumb = false;
    bool m_bHasChannel = false;
    bool m_bDragging = false;
    CFocusRing m_focusRing;
    bool m_bShowFocus = true;
    bool m_bEnabled = true;
    KeyedArt m_bmpChannel, m_bmpFilled, m_bmpThumb, m_bmpThumbPressed;
    QPointer<QObject> m_pTarget;
};

// Value type, clamping and the value/pixel mappings of a CBitmapSlider.
// T = std::uint32_t: range differences and comparisons are unsigned;
// T = std::int32_t: signed.
template <typename T>
class CBitmapSliderOf : public CBitmapSlider {
public:
    using CBitmapSlider::CBitmapSlider;

    void SetRange(int minimum, int maximum) override
    {
        m_nRangeMin = static_cast<T>(minimum);
        m_nRangeMax = static_cast<T>(maximum);
        SetValue(m_nValue);
    }
    void SetPos(int pos) override { SetValue(static_cast<T>(pos)); }
    int GetPos() const override { return static_cast<int>(m_nValue); }
    int GetRangeMin() const override { return static_cast<int>(m_nRangeMin); }
    int GetRangeMax() const override { return static_cast<int>(m_nRangeMax); }
    int GetThumbCentre() const override { return ValueToPixel(m_nValue); }

    // Clamped to the maximum, then to the minimum.
    void SetValue(T value)
    {
        if (value > m_nRangeMax)
            value = m_nRangeMax;
        if (value < m_nRangeMin)
            value = m_nRangeMin;
        const bool changed = value != m_nValue;
        m_nValue = value;
        update();
        if (changed)
            ValueChanged();
    }

    // Centre of the thumb for `value`. An empty range puts it at the start.
    int ValueToPixel(T value) const
    {
        const double span = static_cast<double>(static_cast<T>(m_nRangeMax - m_nRangeMin));
        if (span == 0)
            return TravelStart();
        const double fraction = static_cast<double>(static_cast<T>(value - m_nRangeMin)) / span;
        return TravelStart() + static_cast<int>(fraction * TravelLength());
    }

    // Value for a thumb centre at `centre`. An empty travel gives the minimum.
    T PixelToValue(int centre) const
    {
        if (TravelLength() <= 0)
            return m_nRangeMin;
        const double fraction = static_cast<double>(centre - TravelStart()) / TravelLength();
        const double span = static_cast<double>(static_cast<T>(m_nRangeMax - m_nRangeMin));
        return static_cast<T>(fraction * span + static_cast<double>(m_nRangeMin));
    }

protected:
    bool MoveThumbToPixel(int centre) override
    {
        if (centre == ValueToPixel(m_nValue))
            return false;
        SetValue(PixelToValue(centre));
        return true;
    }
    void SetKeyValue(std::int64_t value) override
    {
        const auto low = static_cast<std::int64_t>(m_nRangeMin);
        const auto high = static_cast<std::int64_t>(m_nRangeMax);
        SetValue(static_cast<T>(value < low ? low : (value > high ? high : value)));
    }
    std::int64_t CurrentValue() const override { return static_cast<std::int64_t>(m_nValue); }

    T m_nRangeMax = 100;
    T m_nRangeMin = 0;
    T m_nValue = 0;
};
