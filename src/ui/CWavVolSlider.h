// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/CBitmapSlider.h"

// Preview volume 0..100 (signed). Every drag move that puts the thumb on
// another pixel, the one at the press included, and every move by a key sends
// WM_SET_VOLUME with the new value. Press and release send nothing.
class CWavVolSlider : public CBitmapSliderOf<std::int32_t> {
    Q_OBJECT
public:
    explicit CWavVolSlider(QWidget* parent = nullptr);

    // The value as a percentage of the range ("75%").
    QString ValueText() const override;

protected:
    void OnThumbMoved() override;
    void OnKeyMoved() override { OnThumbMoved(); }
};
