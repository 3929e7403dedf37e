#pragma once
#include "ui/CBitmapSlider.h"

// Preview volume 0..100 (signed). Every drag move that puts the thumb on
// another pixel, the one at the press included, sends WM_SET_VOLUME with the
// new value. Press, release and keys send nothing.
class CWavVolSlider : public CBitmapSliderOf<std::int32_t> {
    Q_OBJECT
public:
    explicit CWavVolSlider(QWidget* parent = nullptr);

protected:
    void OnThumbMoved() override;
};
