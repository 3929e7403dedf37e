// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CLoopSamples;

inline constexpr int kDefaultSmoothSeamMs = 10;
inline constexpr int kMaxSmoothSeamMs = 1000;

// How the part of a decoded file that becomes the loop is chosen.
struct CLoopEditOptions {
    std::optional<double> trimDb;           // cut the silence at either end below this level (dBFS)
    std::optional<std::int64_t> start;      // the start mark, in samples of the file
    std::optional<std::int64_t> end;        // the end mark (the first sample not taken)
    std::optional<int> smoothSeamMs;        // crossfade the seam over this many milliseconds

    bool Any() const { return trimDb || start || end || smoothSeamMs; }
};

// The part [start, end) of the file that becomes the loop, and the samples
// that the seam's crossfade puts at [patchAt, patchAt + patch.size()) of it.
struct CLoopCut {
    std::int64_t sourceSamples = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool allSilent = false;                 // trimming found nothing but silence: taken whole
    std::int64_t patchAt = 0;
    std::vector<std::int32_t> patch;

    std::int64_t Length() const { return end - start; }
};

// Chooses the loop in `source`:
// 1. the marks, each moved to the nearest zero crossing within 5 ms (a mark
//    at the file's own start or end stays there); a start at or after the
//    file's end, or an end not after the start, fails;
// 2. trimming: the silence at either end of the marked part is cut, the cut
//    points moved to the nearest zero crossing within 5 ms; a part that is
//    all silence is kept whole (allSilent);
// 3. smoothing: an equal-power crossfade of the loop's last samples into
//    what leads to its first: the file's samples before the start when it
//    has enough, else the start's own first samples mirrored. The loop keeps
//    its length to the sample, and the last sample then leads into the first
//    as a neighbour does. The crossfade is at most half the loop.
CResult PlanLoopCut(CLoopSamples& source, const CLoopEditOptions& options, CLoopCut& cut);

// Hands the loop's samples (as stored: 32-bit little-endian) to `write` in
// pieces, with the crossfade in place; false when a read fails or `write`
// returned false.
bool CopyLoopCut(CLoopSamples& source, const CLoopCut& cut,
                 const std::function<bool(const char* bytes, std::int64_t count)>& write);

// What the cut did, for the result: "cut 0.42 s at the start, 0.18 s at the
// end", a note that a silent file was imported whole, or nothing.
QString LoopCutNote(const CLoopCut& cut);

// A time as the user writes it, in samples: "1.5" (seconds), "1:02.25"
// (minutes and seconds), "1:00:00" (hours too), "250ms". False for anything
// else or a negative time.
bool ParseLoopTime(const QString& text, std::int64_t& samples);
