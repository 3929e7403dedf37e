#include "ui/CWavVolSlider.h"

#include "ui/WindowMessage.h"

CWavVolSlider::CWavVolSlider(QWidget* parent) : CBitmapSliderOf<std::int32_t>(parent) {}

void CWavVolSlider::OnThumbMoved()
{
    SendToTarget(WM_SET_VOLUME, static_cast<std::uintptr_t>(m_nValue));
}
