// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/WaveformPicture.h"

#include "audio/WaveSummary.h"

#include <algorithm>
#include <cmath>

namespace {

// Writes straight into the RGB32 scan lines; top and bottom are clamped to the rows, but x is not
// checked, so callers pass 0 <= x < width.
void FillColumn(QImage& image, int x, int top, int bottom, QRgb colour)
{
    // Clamping catches full-scale values: at height 100, high 1.0 gives top floor(49.5 - 50) = -1,
    // which becomes row 0.
    top = std::clamp(top, 0, image.height() - 1);
    bottom = std::clamp(bottom, 0, image.height() - 1);
    for (int y = top; y <= bottom; ++y)
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
}

// A vertical line `thickness` device pixels wide from column x on.
void DrawLine(QImage& image, int x, int thickness, QRgb colour)
{
    for (int i = 0; i < thickness && x + i < image.width(); ++i)
        FillColumn(image, x + i, 0, image.height() - 1, colour);
}

}  // namespace

// Columns share the samples as PixelColumns does.
int WaveformColumnOf(std::int64_t sample, std::int64_t samples, int width)
{
    if (samples <= 0 || width <= 0)
        return 0;
    // Scales proportionally, so a sample equal to `samples` would give `width` and is clamped to
    // the last column; for example, 22050 of 44100 at width 200 gives column 100.
    return int(std::clamp<std::int64_t>(sample * width / samples, 0, width - 1));
}

QImage RenderWaveform(const CWaveSummary& summary, QSize size, qreal devicePixelRatio, const CWaveformMarks& marks,
                      const CWaveformColours& colours)
{
    // A ratio of zero or below is drawn as 1x.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int width = std::max(1, int(std::lround(size.width() * ratio)));
    const int height = std::max(1, int(std::lround(size.height() * ratio)));
    QImage image(width, height, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(colours.background);

    const std::int64_t n = summary.nSamples;
    const int inFrom = marks.start ? WaveformColumnOf(*marks.start, n, width) : 0;
    // With no end mark, or an end at or past the loop's length, nothing on the right is dimmed.
    const int inTo = marks.end && *marks.end < n ? WaveformColumnOf(*marks.end, n, width) : width;
    const auto inside = [&](int x) { return x >= inFrom && x < inTo; };
    const double middle = (height - 1) / 2.0;
    const double half = height / 2.0;
    const int thickness = std::max(1, int(std::lround(ratio)));
    // Halves the device-independent height before scaling, so the line starts on a logical pixel;
    // height 101 at 2x gives floor(50.5) * 2 = 100.
    const int centre = int(std::lround(std::floor(size.height() / 2.0) * ratio));
    // This is empty when the loop has no samples, so every column then shows only the centre line.
    const auto columns = summary.PixelColumns(width, 0, n);
    for (int x = 0; x < width; ++x) {
        if (!inside(x))
            FillColumn(image, x, 0, height - 1, colours.outsideBackground.rgb());
        FillColumn(image, x, centre, centre + thickness - 1, colours.centreLine.rgb());
        if (std::size_t(x) >= columns.size())
            continue;
        const auto [low, high] = columns[std::size_t(x)];
        if (low == 0 && high == 0)
            continue;   // silence shows the centre line
        // At height 100, high 0.5 gives floor(24.5) = 24 and low -0.5 gives ceil(74.5) = 75.
        const int top = int(std::floor(middle - double(high) * half));
        const int bottom = int(std::ceil(middle - double(low) * half));
        FillColumn(image, x, std::min(top, bottom), std::max(top, bottom),
                   (inside(x) ? colours.wave : colours.outsideWave).rgb());
    }
    if (marks.start)
        DrawLine(image, inFrom, thickness, colours.marks.rgb());
    if (marks.end)
        DrawLine(image, std::max(0, inTo - thickness), thickness, colours.marks.rgb());
    // The playhead is drawn last, so it covers the marks where they meet.
    if (marks.playhead && n > 0)
        DrawLine(image, WaveformColumnOf(*marks.playhead, n, width), thickness, colours.playhead.rgb());
    return image;
}
