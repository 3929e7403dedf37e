#pragma once
#include "ui/CBitmapSlider.h"

// Playback position in whole seconds (unsigned). A left-button press sends
// WM_SEEK_START after the thumb has moved to the press; every release sends
// WM_SEEK_TO with the value. Keys move the thumb only.
class CWavControlSlider : public CBitmapSliderOf<std::uint32_t> {
    Q_OBJECT
public:
    explicit CWavControlSlider(QWidget* parent = nullptr);

protected:
    void OnPressed() override;
    void OnReleased() override;
};
