// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CWavVolSlider.h"

#include "ui/WindowMessage.h"

CWavVolSlider::CWavVolSlider(QWidget* parent) : CBitmapSliderOf<std::int32_t>(parent) {}

QString CWavVolSlider::ValueText() const
{
    const std::int64_t span = std::int64_t(m_nRangeMax) - m_nRangeMin;
    // The sum is in 64 bits, so neither the span nor the product by 100 overflows. An empty or
    // inverted range reads 0%, and the result rounds down: range 0..200 with value 151 reads 75%.
    const std::int64_t percent = span <= 0 ? 0 : (std::int64_t(m_nValue) - m_nRangeMin) * 100 / span;
    return QStringLiteral("%1%").arg(percent);
}

void CWavVolSlider::OnThumbMoved()
{
    SendToTarget(WM_SET_VOLUME, static_cast<std::uintptr_t>(m_nValue));
}
