// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CWaveformCtrl.h"

#include "audio/PedalFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

CWaveformCtrl::CWaveformCtrl(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Waveform"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void CWaveformCtrl::SetLoop(CWaveSummary summary, const QString& description)
{
    m_summary = std::move(summary);
    m_picture = {};
    setAccessibleDescription(description);
    update();
}

void CWaveformCtrl::ClearLoop()
{
    SetLoop({}, {});
    m_nPlayhead.reset();
}

void CWaveformCtrl::SetPlayhead(std::optional<std::int64_t> sample)
{
    if (sample == m_nPlayhead)
        return;
    m_nPlayhead = sample;
    update();
}

void CWaveformCtrl::SetMarks(std::optional<std::int64_t> start, std::optional<std::int64_t> end)
{
    m_marks.start = start;
    m_marks.end = end;
    m_picture = {};
    update();
}

const QImage& CWaveformCtrl::Picture()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    if (m_picture.isNull() || m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio)
        m_picture = RenderWaveform(m_summary, size(), ratio, m_marks);
    return m_picture;
}

void CWaveformCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage& picture = Picture();
    painter.drawImage(QPointF(0, 0), picture);
    if (!m_nPlayhead || !HasLoop())
        return;
    // The playhead as RenderWaveform draws it: one device-independent pixel.
    const qreal ratio = picture.devicePixelRatio();
    const int column = WaveformColumnOf(*m_nPlayhead, m_summary.nSamples, picture.width());
    painter.fillRect(QRectF(column / ratio, 0, 1, height()), CWaveformColours().playhead);
}

int CWaveformCtrl::MillisecondsAt(double x) const
{
    const std::int64_t n = m_summary.nSamples;
    const std::int64_t sample = std::clamp<std::int64_t>(std::llround(x * double(n) / std::max(1, width())), 0, n - 1);
    return int(sample * 1000 / kPedalSampleRate);
}

void CWaveformCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !HasLoop())
        return QWidget::mousePressEvent(event);
    m_bSeeking = true;
    emit SeekStarted();
    emit SeekDragged(MillisecondsAt(event->position().x()));
}

void CWaveformCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bSeeking)
        emit SeekDragged(MillisecondsAt(event->position().x()));
}

void CWaveformCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bSeeking || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_bSeeking = false;
    emit SeekTo(MillisecondsAt(event->position().x()));
}
