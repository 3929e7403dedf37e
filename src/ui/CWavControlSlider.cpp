#include "ui/CWavControlSlider.h"

#include "ui/WindowMessage.h"

CWavControlSlider::CWavControlSlider(QWidget* parent) : CBitmapSliderOf<std::uint32_t>(parent) {}

void CWavControlSlider::OnPressed()
{
    SendToTarget(WM_SEEK_START, 0);
}

void CWavControlSlider::OnReleased()
{
    SendToTarget(WM_SEEK_TO, m_nValue);
}
