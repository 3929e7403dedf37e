// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CWavControlSlider.h"

#include "ui/WindowMessage.h"

namespace {
QString MinutesAndSeconds(std::uint32_t milliseconds)
{
    // Whole seconds, rounded down; minutes never wrap into hours, so 3725999 ms gives 3725 s and
    // "62:05".
    const std::uint32_t seconds = milliseconds / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

CWavControlSlider::CWavControlSlider(QWidget* parent) : CBitmapSliderOf<std::uint32_t>(parent) {}

QString CWavControlSlider::ValueText() const
{
    // The length is the range's maximum, not the maximum minus the minimum.
    return QStringLiteral("%1 of %2").arg(MinutesAndSeconds(m_nValue), MinutesAndSeconds(m_nRangeMax));
}

void CWavControlSlider::OnPressed()
{
    // The owner hears that a seek begins before the first dragged position arrives.
    SendToTarget(WM_SEEK_START, 0);
    emit PositionDragged(static_cast<int>(m_nValue));
}

void CWavControlSlider::OnThumbMoved()
{
    emit PositionDragged(static_cast<int>(m_nValue));
}

void CWavControlSlider::OnReleased()
{
    SendToTarget(WM_SEEK_TO, m_nValue);
}

void CWavControlSlider::OnKeyMoved()
{
    // A key seeks at once, with no WM_SEEK_START before it.
    SendToTarget(WM_SEEK_TO, m_nValue);
}
