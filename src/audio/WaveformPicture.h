// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>

struct CWaveSummary;

// What is drawn over the waveform, in samples of the loop.
struct CWaveformMarks {
    std::optional<std::int64_t> playhead;
    std::optional<std::int64_t> start;   // the part outside [start, end) is dimmed
    std::optional<std::int64_t> end;
};

// The window's dark look: the bank list's background, the waveform in the
// status label's blue, the part outside the marks in the window's background.
struct CWaveformColours {
    QColor background{38, 25, 48};
    QColor wave{84, 96, 150};
    QColor outsideBackground{21, 10, 29};
    QColor outsideWave{56, 52, 84};
    QColor centreLine{76, 85, 118};
    QColor marks{200, 205, 230};
    QColor playhead{255, 255, 255};
};

// The device pixel column of `sample` in a picture `width` device pixels wide
// of a loop of `samples`.
int WaveformColumnOf(std::int64_t sample, std::int64_t samples, int width);

// The waveform of a loop as the window draws it, without widgets (trellanctl
// writes the same picture): `size` in device-independent pixels, drawn at
// `devicePixelRatio` (the image is size x ratio pixels and carries the
// ratio), one column of the summary per device pixel, so it is sharp at 2x.
// Marks, playhead and the centre line are lines one device-independent pixel
// wide.
QImage RenderWaveform(const CWaveSummary& summary, QSize size, qreal devicePixelRatio,
                      const CWaveformMarks& marks = {}, const CWaveformColours& colours = {});
