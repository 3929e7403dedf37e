// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/WaveSummary.h"
#include "audio/WaveformPicture.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>

// A loop's waveform in the window's dark look (RenderWaveform, the picture
// trellanctl writes), drawn at the screen's pixel ratio, with a playhead and
// optional start and end marks. A left-button press seeks there, as a press
// on the position slider does: SeekStarted, then SeekDragged while the button
// is held and moved, and SeekTo on release (milliseconds into the loop).
// Screen readers read its name ("Waveform") and a description of the loop
// (LoopDescription).
class CWaveformCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CWaveformCtrl(QWidget* parent = nullptr);

    void SetLoop(CWaveSummary summary, const QString& description);
    void ClearLoop();
    bool HasLoop() const { return m_summary.nSamples > 0; }
    void SetPlayhead(std::optional<std::int64_t> sample);
    void SetMarks(std::optional<std::int64_t> start, std::optional<std::int64_t> end);

signals:
    void SeekStarted();
    void SeekDragged(int milliseconds);
    void SeekTo(int milliseconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Milliseconds into the loop at a point of the widget.
    int MillisecondsAt(double x) const;
    const QImage& Picture();

    CWaveSummary m_summary;
    CWaveformMarks m_marks;
    std::optional<std::int64_t> m_nPlayhead;
    QImage m_picture;     // without the playhead; made again when stale
    bool m_bSeeking = false;
};
