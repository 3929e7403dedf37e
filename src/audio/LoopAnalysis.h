// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/WaveSummary.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

class CLoopSamples;

// ---- The seam: where the last sample meets the first ----

enum class ESeamVerdict { NoClick, SlightClick, Click };

// "no click", "a slight click", "a click".
QString SeamVerdictText(ESeamVerdict verdict);

// Samples looked at on either side of the seam: 3 ms.
inline constexpr int kSeamWindowSamples = 132;

struct CSeamMeasure {
    double stepDb = 0;          // |first - last| in dB of full scale; -inf when they are equal
    double stepOverSlopeDb = 0; // the step against the RMS of the sample-to-sample
                                // differences within the window on either side
    ESeamVerdict verdict = ESeamVerdict::NoClick;
};

// The verdict for a step of `stepDb` that stands `stepOverSlopeDb` over the
// loop's own differences around the seam. A waveform's own steps reach about
// 3 dB over their RMS (a sine) and pass 12 dB over it once in tens of
// thousands of samples (noise): up to kSeamSmoothDb the step is one of the
// loop's own. From kSeamClickDb on it is a discontinuity heard on every pass.
// Between the two, and for a large ratio on a step too small to be more than
// a tick (at most kSeamTickDb), a slight click. At most kSeamInaudibleDb (the
// silence threshold) nothing is heard.
inline constexpr double kSeamSmoothDb = 12.0;
inline constexpr double kSeamClickDb = 24.0;
inline constexpr double kSeamTickDb = -40.0;
inline constexpr double kSeamInaudibleDb = -60.0;
ESeamVerdict SeamVerdict(double stepDb, double stepOverSlopeDb);

// The seam of a loop given its last samples (`tail`, oldest first) and its
// first (`head`); a one-sample loop is both.
CSeamMeasure MeasureSeam(const float* tail, std::size_t tailCount, const float* head, std::size_t headCount);
// The seam of the samples [start, end) of the file; nothing when a read fails
// or the range is empty.
std::optional<CSeamMeasure> MeasureSeam(CLoopSamples& samples, std::int64_t start, std::int64_t end);

// ---- Silence at either end ----

inline constexpr double kDefaultSilenceDb = -60.0;
// The level is the RMS over a window of 10 ms centred on each sample.
inline constexpr int kSilenceWindowSamples = 441;
// Cut points move to the nearest zero crossing at most 5 ms away.
inline constexpr int kZeroCrossingReach = 220;

struct CSilence {
    std::int64_t leading = 0;    // samples before the first one above the threshold
    std::int64_t trailing = 0;   // samples after the last one above it
    bool allSilent = false;      // nothing above it: leading and trailing are the whole range
};

// Silence at either end of the samples [start, end): the sound starts where
// the RMS over kSilenceWindowSamples centred on a sample first reaches
// `thresholdDb`, at the first sample of that window's later half that
// reaches it by itself (the same from the end); nothing when a read fails.
std::optional<CSilence> FindSilence(CLoopSamples& samples, std::int64_t start, std::int64_t end,
                                    double thresholdDb = kDefaultSilenceDb);

// The zero crossing nearest to `position` within kZeroCrossingReach samples
// and within [low, high]: a position p where the sample p is 0 or has the
// other sign than p - 1 (so a cut there starts or ends at the crossing).
// `position` itself when none is that near.
std::int64_t NearestZeroCrossing(CLoopSamples& samples, std::int64_t position, std::int64_t low,
                                 std::int64_t high);

// ---- What a musician reads ----

struct CLoopAnalysis {
    std::int64_t nSamples = 0;
    double samplePeakDb = 0;   // dBFS, -inf for silence
    double truePeakDb = 0;     // dBTP, -inf for silence
    CSeamMeasure seam;
    CSilence silence;          // at kDefaultSilenceDb
    // Integrated loudness in LUFS (-inf for silence): measured by the
    // import's meter, which the audio layer does not run; nothing until then.
    std::optional<double> loudness;

    std::int64_t DurationMs() const;
};

// The summary and the analysis of the whole file in one pass over the
// samples (the ends are read again for the seam and the silence); false when
// a read fails.
bool AnalyseLoop(CLoopSamples& samples, CWaveSummary& summary, CLoopAnalysis& analysis);

// What a screen reader says of a loop's waveform: "Loop of 1:30, peak -3.2
// dBFS, loudness -16 LUFS, seam: no click" (whole seconds; the loudness only
// once it is measured).
QString LoopDescription(const CLoopAnalysis& analysis);

// "1:30.250" (minutes:seconds.milliseconds; hours first when there are any).
QString FormatLoopDuration(std::int64_t samples);
// "-3.2" or "-inf".
QString FormatDb(double db);
