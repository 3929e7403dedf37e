#pragma once
#include <QPixmap>
#include <QPushButton>

// Push button that shows one bitmap resource (no transparent colour) and an
// optional cursor resource while the mouse is over it. On a screen of device
// pixel ratio above 1 it shows the bitmap's @2x picture at the same size.
class CButtonST : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // Shows bitmap `bitmapId`, centred. Returns false (and shows no picture)
    // when the bitmap does not exist.
    bool SetBitmaps(int bitmapId);
    int GetBitmapId() const { return m_nBitmapId; }

    // Shows cursor `cursorId` (IDC_HAND) over the button. False for an unknown id.
    bool SetBtnCursor(int cursorId);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bmpImage;      // 1x
    QPixmap m_bmpImageSharp; // 2x
    int m_nBitmapId = 0;
};
