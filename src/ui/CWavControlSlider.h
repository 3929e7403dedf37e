// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/CBitmapSlider.h"

// Playback position in milliseconds (unsigned), so the thumb glides. A
// left-button press sends WM_SEEK_START after the thumb has moved to the
// press; every release sends WM_SEEK_TO with the value, and so does every
// move by a key. While the thumb is dragged, PositionDragged follows it.
class CWavControlSlider : public CBitmapSliderOf<std::uint32_t> {
    Q_OBJECT
public:
    explicit CWavControlSlider(QWidget* parent = nullptr);

    // "m:ss of m:ss": the position and the length.
    QString ValueText() const override;

signals:
    void PositionDragged(int milliseconds);

protected:
    void OnPressed() override;
    void OnThumbMoved() override;
    void OnReleased() override;
    void OnKeyMoved() override;
};
