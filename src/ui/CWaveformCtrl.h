// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/WaveSummary.h"
#include "audio/WaveformPicture.h"
#include "ui/FocusRing.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>

// The two marks that bound the part of a file an import takes.
enum class EWaveMark { Start, End };

// A loop's waveform in the window's dark look (RenderWaveform, the picture
// trellanctl writes), drawn at the screen's pixel ratio, with a playhead and
// optional start and end marks. A left-button press seeks there, as a press
// on the position slider does: SeekStarted, then SeekDragged while the button
// is held and moved, and SeekTo on release (milliseconds into the loop).
// Screen readers read its name ("Waveform") and a description of the loop
// (LoopDescription).
//
// With editable marks (the import dialog) a press moves the nearer mark
// instead and a drag carries it; the control takes the keyboard focus, Tab
// going to the start mark and then the end mark (Shift+Tab back), the arrows
// moving the mark that has the focus by 10 ms (with Shift by 1 ms). It only
// asks (MarkRequested); its owner sets the marks where they may go.
class CWaveformCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMarkStepMs = 10;
    static constexpr int kFineMarkStepMs = 1;

    explicit CWaveformCtrl(QWidget* parent = nullptr);

    void SetLoop(CWaveSummary summary, const QString& description);
    void ClearLoop();
    bool HasLoop() const { return m_summary.nSamples > 0; }
    void SetPlayhead(std::optional<std::int64_t> sample);
    void SetMarks(std::optional<std::int64_t> start, std::optional<std::int64_t> end);

    void SetMarksEditable(bool editable);
    bool MarksEditable() const { return m_bMarksEditable; }
    EWaveMark ActiveMark() const { return m_eActiveMark; }
    bool ShowsFocusRing() const { return m_focusRing.IsShown(); }

signals:
    void SeekStarted();
    void SeekDragged(int milliseconds);
    void SeekTo(int milliseconds);
    // The user moves `mark` to `sample`: by the mouse (direction 0) or by a
    // key, later (+1) or earlier (-1) than where it is.
    void MarkRequested(EWaveMark mark, std::int64_t sample, int direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Milliseconds into the loop at a point of the widget.
    int MillisecondsAt(double x) const;
    std::int64_t SampleAt(double x) const;
    std::int64_t MarkPosition(EWaveMark mark) const;
    void SetActiveMark(EWaveMark mark);
    void ShowDescription();
    void PaintActiveMark(QPainter& painter, qreal ratio, int pictureWidth);
    const QImage& Picture();

    CWaveSummary m_summary;
    CWaveformMarks m_marks;
    std::optional<std::int64_t> m_nPlayhead;
    QImage m_picture;     // without the playhead; made again when stale
    bool m_bSeeking = false;
    bool m_bMarksEditable = false;
    bool m_bDraggingMark = false;
    EWaveMark m_eActiveMark = EWaveMark::Start;
    QString m_strDescription;   // the owner's, of the loop
    CFocusRing m_focusRing;
};
