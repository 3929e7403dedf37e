// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/LoopAnalysis.h"

#include "audio/LoopSamples.h"
#include "audio/PedalFormat.h"
#include "audio/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Positions checked at a time in a silence search.
constexpr std::int64_t kSilenceChunk = 64 * 1024;

// Converts a linear amplitude to dB. For example, 0.5 gives about -6.02, and 0 or below gives
// -infinity rather than a log error.
double AmplitudeDb(double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -kInfinity;
}

// The sum of the squared differences between neighbours of `samples`.
double SquaredDifferences(const float* samples, std::size_t count, std::size_t& pairs)
{
    double sum = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const double d = double(samples[i]) - double(samples[i - 1]);
        sum += d * d;
    }
    // Adds count - 1 neighbour pairs to the running total across calls, and none for 0 or 1
    // samples, so callers can average over several arrays.
    pairs += count > 1 ? count - 1 : 0;
    return sum;
}

// ReadFailed is kept apart from None so a failed read is never taken as silence.
enum class ESearch { Found, None, ReadFailed };

// Looks through positions [from, to) of the range [start, end) for the first
// (or, backwards, the last) whose centred window's mean square reaches `level`.
ESearch FindLoudIn(CLoopSamples& samples, std::int64_t start, std::int64_t end, std::int64_t from, std::int64_t to,
                   double level, bool forwards, std::int64_t& found)
{
    constexpr std::int64_t half = kSilenceWindowSamples / 2;
    // The buffer reaches half a window past [from, to) on each side, limited to [start, end), so
    // windows centred near a chunk's edge see their neighbours in the next chunk.
    const std::int64_t bufferFrom = std::max(start, from - half);
    const std::int64_t bufferTo = std::min(end, to + half + 1);
    const std::vector<float> v = samples.ReadFloats(bufferFrom, bufferTo - bufferFrom);
    if (std::int64_t(v.size()) != bufferTo - bufferFrom)
        return ESearch::ReadFailed;
    // prefix[k] holds the sum of squares of the first k samples, so any window's sum is one
    // subtraction.
    std::vector<double> prefix(v.size() + 1, 0.0);
    for (std::size_t i = 0; i < v.size(); ++i)
        prefix[i + 1] = prefix[i] + double(v[i]) * double(v[i]);
    // The window spans p - half to p + half, cut at the range ends. At p = start it holds only
    // half + 1 samples, and the mean divides by that shorter length.
    const auto loud = [&](std::int64_t p) {
        const std::int64_t a = std::max(bufferFrom, p - half) - bufferFrom;
        const std::int64_t b = std::min(bufferTo, p + half + 1) - bufferFrom;
        return (prefix[std::size_t(b)] - prefix[std::size_t(a)]) / double(b - a) >= level;
    };
    for (std::int64_t i = 0; i < to - from; ++i) {
        const std::int64_t p = forwards ? from + i : to - 1 - i;
        if (loud(p)) {
            found = p;
            return ESearch::Found;
        }
    }
    return ESearch::None;
}

// Walks the range in kSilenceChunk pieces, from the start forwards or from the end backwards, and
// stops at the first chunk that finds a position or fails to read.
ESearch FindLoud(CLoopSamples& samples, std::int64_t start, std::int64_t end, double level, bool forwards,
                 std::int64_t& found)
{
    for (std::int64_t done = 0; done < end - start; done += kSilenceChunk) {
        const std::int64_t n = std::min(kSilenceChunk, end - start - done);
        const std::int64_t from = forwards ? start + done : end - done - n;
        const ESearch result = FindLoudIn(samples, start, end, from, from + n, level, forwards, found);
        if (result != ESearch::None)
            return result;
    }
    return ESearch::None;
}

// The sound's own first (or last) sample near a loud window's centre p: the
// first sample of the window's later half (the last of its earlier half)
// that reaches `amplitude`; p when none does (the level comes from many
// quiet samples).
std::int64_t SoundEdge(CLoopSamples& samples, std::int64_t p, std::int64_t start, std::int64_t end,
                       double amplitude, bool forwards)
{
    constexpr std::int64_t half = kSilenceWindowSamples / 2;
    // Forwards it looks from p over the window's later half; backwards, over its earlier half up
    // to p.
    const std::int64_t from = forwards ? p : std::max(start, p - half);
    const std::int64_t to = forwards ? std::min(end, p + half + 1) : p + 1;
    const std::vector<float> v = samples.ReadFloats(from, to - from);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t at = forwards ? i : v.size() - 1 - i;
        if (std::abs(double(v[at])) >= amplitude)
            return from + std::int64_t(at);
    }
    return p;
}

std::vector<std::int32_t> ReadInts(CLoopSamples& samples, std::int64_t first, std::int64_t count)
{
    std::vector<std::int32_t> out;
    const bool read = samples.ReadBlocks(first, count, [&out](const std::int32_t* s, std::size_t n) {
        out.insert(out.end(), s, s + n);
        return true;
    });
    // Any failed block discards the partial read, so callers get all the samples or none.
    if (!read)
        out.clear();
    return out;
}

}  // namespace

QString SeamVerdictText(ESeamVerdict verdict)
{
    switch (verdict) {
    case ESeamVerdict::NoClick:
        return QStringLiteral("no click");
    case ESeamVerdict::SlightClick:
        return QStringLiteral("a slight click");
    case ESeamVerdict::Click:
        break;
    }
    // Click, and any value the switch does not name, reads "a click".
    return QStringLiteral("a click");
}

ESeamVerdict SeamVerdict(double stepDb, double stepOverSlopeDb)
{
    // A jump that is quiet in itself, or small next to the signal's usual step, is no click.
    // Otherwise a ratio below the click level, or a jump below the tick level, is only slight.
    if (stepDb <= kSeamInaudibleDb || stepOverSlopeDb <= kSeamSmoothDb)
        return ESeamVerdict::NoClick;
    if (stepOverSlopeDb < kSeamClickDb || stepDb <= kSeamTickDb)
        return ESeamVerdict::SlightClick;
    return ESeamVerdict::Click;
}

CSeamMeasure MeasureSeam(const float* tail, std::size_t tailCount, const float* head, std::size_t headCount)
{
    CSeamMeasure seam;
    // An empty side has no seam, and both levels at -infinity make the verdict NoClick.
    if (tailCount == 0 || headCount == 0) {
        seam.stepDb = seam.stepOverSlopeDb = -kInfinity;
        return seam;
    }
    // The step is the jump from the loop's last sample to its first; the slope is the RMS of
    // neighbour differences inside the tail and the head.
    const double step = std::abs(double(head[0]) - double(tail[tailCount - 1]));
    std::size_t pairs = 0;
    const double squares = SquaredDifferences(tail, tailCount, pairs) + SquaredDifferences(head, headCount, pairs);
    const double slope = pairs > 0 ? std::sqrt(squares / double(pairs)) : 0.0;
    seam.stepDb = AmplitudeDb(step);
    // Step over slope in dB: a step of 0.1 with a slope of 0.01 gives 20 dB. A zero step is
    // -infinity, and a step on a flat signal (zero slope) is +infinity.
    seam.stepOverSlopeDb = step == 0 ? -kInfinity : slope == 0 ? kInfinity : 20.0 * std::log10(step / slope);
    seam.verdict = SeamVerdict(seam.stepDb, seam.stepOverSlopeDb);
    return seam;
}

std::optional<CSeamMeasure> MeasureSeam(CLoopSamples& samples, std::int64_t start, std::int64_t end)
{
    if (end <= start)
        return std::nullopt;
    // reach samples give reach - 1 differences, so each side yields kSeamWindowSamples
    // differences; in a loop shorter than 2 × reach the tail and head overlap.
    const std::int64_t reach = std::min<std::int64_t>(kSeamWindowSamples + 1, end - start);
    const std::vector<float> tail = samples.ReadFloats(end - reach, reach);
    const std::vector<float> head = samples.ReadFloats(start, reach);
    if (std::int64_t(tail.size()) != reach || std::int64_t(head.size()) != reach)
        return std::nullopt;
    return MeasureSeam(tail.data(), tail.size(), head.data(), head.size());
}

std::optional<CSilence> FindSilence(CLoopSamples& samples, std::int64_t start, std::int64_t end, double thresholdDb)
{
    // The range is clamped into the sample count with end >= start, so an inverted range becomes
    // empty.
    start = std::clamp<std::int64_t>(start, 0, samples.Count());
    end = std::clamp<std::int64_t>(end, start, samples.Count());
    // The dB threshold becomes an amplitude and its square, the mean-square level a window must
    // reach. For example, -60 dB gives 0.001 and 1e-6.
    const double amplitude = std::pow(10.0, thresholdDb / 20.0);
    const double level = amplitude * amplitude;
    CSilence silence;
    std::int64_t first = 0;
    const ESearch forwards = FindLoud(samples, start, end, level, true, first);
    if (forwards == ESearch::ReadFailed)
        return std::nullopt;
    // With no loud window, both leading and trailing silence are the whole range.
    if (forwards == ESearch::None) {
        silence.allSilent = true;
        silence.leading = silence.trailing = end - start;
        return silence;
    }
    std::int64_t last = 0;
    // Since a forward search found sound, the backward search should too; anything else, such as a
    // failed read, gives no result.
    if (FindLoud(samples, start, end, level, false, last) != ESearch::Found)
        return std::nullopt;
    silence.leading = SoundEdge(samples, first, start, end, amplitude, true) - start;
    // The sound ends at the returned sample, so trailing silence starts one after it. With range
    // [0, 1000) and sound at samples 100..899, leading and trailing are each 100.
    silence.trailing = end - (SoundEdge(samples, last, start, end, amplitude, false) + 1);
    return silence;
}

std::int64_t NearestZeroCrossing(CLoopSamples& samples, std::int64_t position, std::int64_t low, std::int64_t high)
{
    low = std::max<std::int64_t>(low, 0);
    high = std::min(high, samples.Count());
    // Reading begins one sample before the lowest candidate, so even that candidate has a
    // predecessor to compare signs with.
    const std::int64_t from = std::max({std::int64_t(0), low - 1, position - kZeroCrossingReach - 1});
    const std::int64_t to = std::min(high, position + kZeroCrossingReach);
    if (to < from)
        return position;
    const std::vector<std::int32_t> v = ReadInts(samples, from, to - from + 1);
    const auto crossing = [&](std::int64_t p) {
        if (p < low || p > high || p < from || p - from >= std::int64_t(v.size()))
            return false;
        const std::int32_t here = v[std::size_t(p - from)];
        if (here == 0)
            return true;
        // A crossing is a sample at exactly 0, or one whose sign (negative or not) differs from
        // the sample before it.
        return p > from && (v[std::size_t(p - from - 1)] < 0) != (here < 0);
    };
    // Searches outward one step at a time, the earlier side first, so a tie goes to the lower
    // position. With no crossing within kZeroCrossingReach the position is returned unchanged.
    for (std::int64_t d = 0; d <= kZeroCrossingReach; ++d) {
        if (crossing(position - d))
            return position - d;
        if (crossing(position + d))
            return position + d;
    }
    return position;
}

std::int64_t CLoopAnalysis::DurationMs() const
{
    // Adding half the rate rounds to the nearest millisecond, with halves rounding up.
    return (nSamples * 1000 + kPedalSampleRate / 2) / kPedalSampleRate;
}

bool AnalyseLoop(CLoopSamples& samples, CWaveSummary& summary, CLoopAnalysis& analysis)
{
    const std::int64_t n = samples.Count();
    CWaveSummaryBuilder builder(n);
    CTruePeakMeter meter;
    std::vector<float> floats;
    // One pass over the blocks feeds both the summary and the true-peak meter, reusing one float
    // buffer for each block.
    const bool read = samples.ReadBlocks(0, n, [&](const std::int32_t* s, std::size_t count) {
        builder.Add(s, count);
        floats.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            floats[i] = SampleToFloat(s[i]);
        meter.Add(floats.data(), count);
        return true;
    });
    if (!read)
        return false;
    summary = builder.Finish();
    // No sample reaches the threshold, so no window does: all of it is
    // silence, without reading it again.
    const bool quiet = summary.PeakDb() < kDefaultSilenceDb;
    // Without a sample at the default silence level, no window can reach it, so the whole loop
    // counts as silence without reading it again.
    const std::optional<CSilence> silence = quiet ? CSilence{n, n, true} : FindSilence(samples, 0, n);
    // An empty loop skips the seam read and takes a default measure.
    const std::optional<CSeamMeasure> seam = n > 0 ? MeasureSeam(samples, 0, n) : CSeamMeasure{};
    if (!silence || !seam)
        return false;
    analysis = CLoopAnalysis{};
    analysis.nSamples = n;
    analysis.samplePeakDb = summary.PeakDb();
    analysis.truePeakDb = meter.PeakDb();
    analysis.seam = *seam;
    analysis.silence = *silence;
    return true;
}

QString FormatLoopDuration(std::int64_t samples)
{
    // Rounds to the nearest millisecond; a negative count shows as zero.
    const std::int64_t ms = (std::max<std::int64_t>(samples, 0) * 1000 + kPedalSampleRate / 2) / kPedalSampleRate;
    const std::int64_t seconds = ms / 1000;
    const QString rest = QStringLiteral("%1.%2")
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                             .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    // Minutes are not padded under an hour, as in 61.5 s → "1:01.500"; from an hour on, 3725.25 s
    // → "1:02:05.250".
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:").arg(seconds / 3600).arg((seconds / 60) % 60, 2, 10, QLatin1Char('0')) + rest;
    return QStringLiteral("%1:").arg(seconds / 60) + rest;
}

namespace {

// A level to a tenth, without a trailing ".0": "-3.2", "-16", "0", "-inf".
QString ShortDb(double db)
{
    if (std::isinf(db))
        return FormatDb(db);
    // Rounds to a tenth: -3.24 becomes -3.2 and -16.04 becomes -16; adding 0.0 and the zero check
    // turn -0 into 0.
    const double tenth = std::round(db * 10) / 10 + 0.0;   // + 0.0: no "-0"
    return QString::number(tenth == 0 ? 0.0 : tenth, 'f', tenth == std::round(tenth) ? 0 : 1);
}

}  // namespace

QString LoopDescription(const CLoopAnalysis& analysis)
{
    // Rounds to whole seconds, so 59.6 s shows as "1:00".
    const std::int64_t seconds = (analysis.DurationMs() + 500) / 1000;
    QString length = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds >= 3600)
        length = QStringLiteral("%1:%2:%3")
                     .arg(seconds / 3600)
                     .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                     .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    QString text = QStringLiteral("Loop of %1, peak %2 dBFS").arg(length, ShortDb(analysis.samplePeakDb));
    // Loudness appears only when the analysis holds a value; AnalyseLoop leaves it unset.
    if (analysis.loudness)
        text += QStringLiteral(", loudness %1 LUFS").arg(ShortDb(*analysis.loudness));
    return text + QStringLiteral(", seam: ") + SeamVerdictText(analysis.seam.verdict);
}

QString FormatDb(double db)
{
    return std::isinf(db) ? (db < 0 ? QStringLiteral("-inf") : QStringLiteral("inf")) : QString::number(db, 'f', 1);
}
