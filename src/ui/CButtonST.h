// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/FocusRing.h"

#include <QPixmap>
#include <QPushButton>

// Push button that shows one bitmap resource (no transparent colour) and an
// optional cursor resource while the mouse is over it. On a screen of device
// pixel ratio above 1 it shows the bitmap's @2x picture at the same size.
// It takes focus by Tab only, acts on Space and shows a ring while focused by
// the keyboard. Screen readers read its accessible name (the window sets it).
class CButtonST : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // Shows bitmap `bitmapId`, centred. Returns false (and shows no picture)
    // when the bitmap does not exist.
    bool SetBitmaps(int bitmapId);
    int GetBitmapId() const { return m_nBitmapId; }

    // Grows the button around its centre to at least its picture's size, so
    // no edge of the picture is cut; the picture stays where it was drawn.
    void ShowWholeBitmap();

    // Shows cursor `cursorId` (IDC_HAND) over the button. False for an unknown id.
    bool SetBtnCursor(int cursorId);

    QSize sizeHint() const override;
    bool ShowsFocusRing() const { return m_focusRing.IsShown(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    const QPixmap& SharpImage();

    QPixmap m_bmpImage;      // 1x
    QPixmap m_bmpImageSharp; // 2x, decoded on first use
    int m_nBitmapId = 0;
    CFocusRing m_focusRing;
};
