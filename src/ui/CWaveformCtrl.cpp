// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CWaveformCtrl.h"

#include "audio/LoopAnalysis.h"
#include "audio/PedalFormat.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
std::int64_t MillisecondsToSamples(int milliseconds)
{
    // The result is rounded to the nearest whole sample, with halves away from zero.
    return std::llround(double(milliseconds) * kPedalSampleRate / 1000.0);
}
}  // namespace

CWaveformCtrl::CWaveformCtrl(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Waveform"));
    // paintEvent starts by drawing the picture, which is rendered at the widget's size, so Qt does
    // not erase the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void CWaveformCtrl::SetLoop(CWaveSummary summary, const QString& description)
{
    m_summary = std::move(summary);
    // A null picture makes the next paint render the new summary.
    m_picture = {};
    m_strDescription = description;
    ShowDescription();
    update();
}

void CWaveformCtrl::ClearLoop()
{
    SetLoop({}, {});
    // The playhead is dropped after SetLoop has already asked for a repaint. That is harmless,
    // because paintEvent skips the playhead when there is no loop.
    m_nPlayhead.reset();
}

void CWaveformCtrl::SetPlayhead(std::optional<std::int64_t> sample)
{
    // The playhead is painted over the cached picture, so a change only needs a repaint. An
    // unchanged value, including both being empty, needs nothing.
    if (sample == m_nPlayhead)
        return;
    m_nPlayhead = sample;
    update();
}

void CWaveformCtrl::SetMarks(std::optional<std::int64_t> start, std::optional<std::int64_t> end)
{
    m_marks.start = start;
    m_marks.end = end;
    // The marks are part of the cached picture, so it must be rendered again.
    m_picture = {};
    ShowDescription();
    update();
}

void CWaveformCtrl::SetMarksEditable(bool editable)
{
    m_bMarksEditable = editable;
    // The control takes focus only when its marks can be edited. The cursor then shows that a
    // press moves a mark sideways.
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(editable ? Qt::SizeHorCursor : Qt::PointingHandCursor);
    ShowDescription();
    update();
}

std::int64_t CWaveformCtrl::MarkPosition(EWaveMark mark) const
{
    // An unset start reads as sample 0, and an unset end reads as the loop's length in samples.
    return mark == EWaveMark::Start ? m_marks.start.value_or(0) : m_marks.end.value_or(m_summary.nSamples);
}

void CWaveformCtrl::SetActiveMark(EWaveMark mark)
{
    if (mark == m_eActiveMark)
        return;
    m_eActiveMark = mark;
    ShowDescription();
    update();
}

// With editable marks a screen reader hears where they are and which one
// the keys move, before the loop's own description.
void CWaveformCtrl::ShowDescription()
{
    if (!m_bMarksEditable || !HasLoop()) {
        setAccessibleDescription(m_strDescription);
        return;
    }
    // The text names the mark that has the focus first, then the other one, for example "Start
    // mark at … (the arrows move it by 10 ms, with Shift by 1 ms), end mark at …".
    const bool start = m_eActiveMark == EWaveMark::Start;
    const QString marks =
        QStringLiteral("%1 mark at %2 (the arrows move it by %3 ms, with Shift by %4 ms), %5 mark at %6.")
            .arg(start ? QStringLiteral("Start") : QStringLiteral("End"),
                 FormatLoopDuration(MarkPosition(m_eActiveMark)))
            .arg(kMarkStepMs)
            .arg(kFineMarkStepMs)
            .arg(start ? QStringLiteral("end") : QStringLiteral("start"),
                 FormatLoopDuration(MarkPosition(start ? EWaveMark::End : EWaveMark::Start)));
    setAccessibleDescription(m_strDescription.isEmpty() ? marks : marks + u' ' + m_strDescription);
}

const QImage& CWaveformCtrl::Picture()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    // The cached picture is kept while its device-pixel size and ratio match the widget. At ratio
    // 1.25, a 101x40 widget needs 126x50 pixels, since 101*1.25 = 126.25 rounds to 126.
    if (m_picture.isNull() || m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio)
        m_picture = RenderWaveform(m_summary, size(), ratio, m_marks);
    return m_picture;
}

void CWaveformCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage& picture = Picture();
    painter.drawImage(QPointF(0, 0), picture);
    const qreal ratio = picture.devicePixelRatio();
    // Layers are painted from the bottom up: the picture, the active-mark handle, the focus ring,
    // and the playhead on top.
    if (m_bMarksEditable && HasLoop())
        PaintActiveMark(painter, ratio, picture.width());
    if (m_focusRing.IsShown())
        CFocusRing::Draw(painter, rect());
    if (!m_nPlayhead || !HasLoop())
        return;
    // The playhead as RenderWaveform draws it: one device-independent pixel.
    const int column = WaveformColumnOf(*m_nPlayhead, m_summary.nSamples, picture.width());
    // The column is in device pixels. Dividing by the ratio gives its logical x.
    painter.fillRect(QRectF(column / ratio, 0, 1, height()), CWaveformColours().playhead);
}

// A handle at the top of the mark the keys move while the control has focus.
void CWaveformCtrl::PaintActiveMark(QPainter& painter, qreal ratio, int pictureWidth)
{
    // The handle shows on any focus, but the ring shows only on focus that came by the keyboard.
    if (!hasFocus())
        return;
    // The column's device pixel is converted to a logical x, plus half a pixel. The handle is then
    // a triangle 8 px wide at the top edge and 6 px deep.
    const qreal x = WaveformColumnOf(MarkPosition(m_eActiveMark), m_summary.nSamples, pictureWidth) / ratio + 0.5;
    constexpr qreal kHalf = 4;
    QPainterPath handle;
    handle.moveTo(x - kHalf, 0);
    handle.lineTo(x + kHalf, 0);
    handle.lineTo(x, kHalf * 1.5);
    handle.closeSubpath();
    // Saving and restoring keeps antialiasing off for the focus ring and the playhead painted
    // after the handle.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(handle, CWaveformColours().playhead);
    painter.restore();
}

std::int64_t CWaveformCtrl::SampleAt(double x) const
{
    const std::int64_t n = m_summary.nSamples;
    // The loop is mapped linearly onto the widget's width, and a zero width is treated as 1.
    // Results are clamped to 0..n, so the right edge gives n, the end of the loop, which is a
    // valid end mark. With width 200 and n 48000, x 50 gives sample 12000.
    return std::clamp<std::int64_t>(std::llround(x * double(n) / std::max(1, width())), 0, n);
}

int CWaveformCtrl::MillisecondsAt(double x) const
{
    // The sample is capped at the last one, so a seek never lands past the loop. It is then
    // truncated to whole milliseconds.
    const std::int64_t sample = std::min(SampleAt(x), m_summary.nSamples - 1);
    return int(sample * 1000 / kPedalSampleRate);
}

void CWaveformCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !HasLoop())
        return QWidget::mousePressEvent(event);
    if (m_bMarksEditable) {
        const std::int64_t sample = SampleAt(event->position().x());
        const std::int64_t toStart = std::llabs(sample - MarkPosition(EWaveMark::Start));
        const std::int64_t toEnd = std::llabs(sample - MarkPosition(EWaveMark::End));
        // Marks on one spot: the press's side of them decides.
        const bool start = toStart < toEnd || (toStart == toEnd && sample <= MarkPosition(EWaveMark::Start));
        SetActiveMark(start ? EWaveMark::Start : EWaveMark::End);
        m_bDraggingMark = true;
        // The press itself is already a request, so the mark jumps to where the press landed.
        emit MarkRequested(m_eActiveMark, sample, 0);
        return;
    }
    m_bSeeking = true;
    emit SeekStarted();
    emit SeekDragged(MillisecondsAt(event->position().x()));
}

void CWaveformCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // Qt sends moves here only while a button is held, unless mouse tracking is on.
    if (m_bDraggingMark)
        emit MarkRequested(m_eActiveMark, SampleAt(event->position().x()), 0);
    else if (m_bSeeking)
        emit SeekDragged(MillisecondsAt(event->position().x()));
}

void CWaveformCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bDraggingMark) {
        m_bDraggingMark = false;
        // The release sends one last request at its own position.
        emit MarkRequested(m_eActiveMark, SampleAt(event->position().x()), 0);
        return;
    }
    if (!m_bSeeking || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_bSeeking = false;
    emit SeekTo(MillisecondsAt(event->position().x()));
}

void CWaveformCtrl::keyPressEvent(QKeyEvent* event)
{
    const bool left = event->key() == Qt::Key_Left;
    // Only Left and Right are handled, and only with editable marks and a loop. Every other key
    // goes to QWidget, so Tab still reaches focusNextPrevChild.
    if (!m_bMarksEditable || !HasLoop() || (!left && event->key() != Qt::Key_Right))
        return QWidget::keyPressEvent(event);
    const int direction = left ? -1 : 1;
    const int milliseconds = event->modifiers() & Qt::ShiftModifier ? kFineMarkStepMs : kMarkStepMs;
    const std::int64_t to = std::clamp<std::int64_t>(
        MarkPosition(m_eActiveMark) + direction * MillisecondsToSamples(milliseconds), 0, m_summary.nSamples);
    emit MarkRequested(m_eActiveMark, to, direction);
}

void CWaveformCtrl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_focusRing.FocusIn(*event);
    // Tab enters at the start mark and Backtab at the end mark, matching the order
    // focusNextPrevChild walks. Other reasons keep the mark that was active.
    if (event->reason() == Qt::TabFocusReason)
        SetActiveMark(EWaveMark::Start);
    else if (event->reason() == Qt::BacktabFocusReason)
        SetActiveMark(EWaveMark::End);
    // The repaint shows or hides the ring and the handle.
    update();
}

void CWaveformCtrl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_focusRing.FocusOut(*event);
    update();
}

// The two marks are two stops of the Tab chain.
bool CWaveformCtrl::focusNextPrevChild(bool next)
{
    // Returning true keeps the focus here while it moves from one mark to the other. From the end
    // mark forward, or the start mark back, Qt moves the focus to the next widget.
    if (m_bMarksEditable && hasFocus() && HasLoop()) {
        if (next && m_eActiveMark == EWaveMark::Start) {
            SetActiveMark(EWaveMark::End);
            return true;
        }
        if (!next && m_eActiveMark == EWaveMark::End) {
            SetActiveMark(EWaveMark::Start);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}
