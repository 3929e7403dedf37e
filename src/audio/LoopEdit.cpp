// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/LoopEdit.h"

#include "audio/LoopAnalysis.h"
#include "audio/LoopSamples.h"
#include "audio/PedalFormat.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Every failure while placing the marks carries the same "loop marks" label, so only the reason
// differs.
CResult Failure(const QString& reason)
{
    return CResult::Fail(QStringLiteral("loop marks"), reason);
}

// Samples over the pedal's rate, to two decimals: at 44100 Hz, 18522 samples give "0.42 s".
QString Seconds(std::int64_t samples)
{
    return QString::number(double(samples) / kPedalSampleRate, 'f', 2) + QStringLiteral(" s");
}

// A mark moved to a zero crossing within [low, high]; the file's own edges stay.
std::int64_t SnapMark(CLoopSamples& source, std::int64_t mark, std::int64_t low, std::int64_t high)
{
    // A mark at or beyond either edge of the file comes back unchanged, so 0 and Count() are never
    // pulled inward by a crossing search.
    if (mark <= 0 || mark >= source.Count())
        return mark;
    return NearestZeroCrossing(source, mark, low, high);
}

// Scales by 2^31 and rounds, then clamps to the int32 range: a mixed value of exactly 1.0 gives
// 2147483648, which would overflow, and becomes 2147483647.
std::int32_t ToSample(double value)
{
    const double scaled = std::round(value * CLoopSamples::kFullScale);
    return std::int32_t(std::clamp(scaled, double(std::numeric_limits<std::int32_t>::min()),
                                   double(std::numeric_limits<std::int32_t>::max())));
}

CResult ApplyMarks(CLoopSamples& source, const CLoopEditOptions& options, CLoopCut& cut)
{
    const std::int64_t n = source.Count();
    std::int64_t start = options.start.value_or(0);
    std::int64_t end = std::min(options.end.value_or(n), n);
    if (start >= n)
        return Failure(QStringLiteral("the start (%1) is at or after the end of the audio (%2)")
                           .arg(FormatLoopDuration(start), FormatLoopDuration(n)));
    if (end <= start)
        return Failure(QStringLiteral("the end (%1) is not after the start (%2)")
                           .arg(FormatLoopDuration(end), FormatLoopDuration(start)));
    // The start is snapped first, within [0, end - 1], so that the end's search can start at the
    // snapped start + 1. Because the unsnapped start is below the end, the snapped start stays
    // below it, and the part never goes empty.
    start = SnapMark(source, start, 0, end - 1);
    end = SnapMark(source, end, start + 1, n);
    cut.start = start;
    cut.end = end;
    return CResult::Ok();
}

CResult TrimSilence(CLoopSamples& source, double thresholdDb, CLoopCut& cut)
{
    // The silence is measured only inside the marked part, so trimming can shrink the cut but
    // never widen it past the marks.
    const std::optional<CSilence> silence = FindSilence(source, cut.start, cut.end, thresholdDb);
    if (!silence)
        return CResult::Fail(QStringLiteral("trim silence"), QStringLiteral("the audio could not be read"));
    if (silence->allSilent) {
        cut.allSilent = true;
        return CResult::Ok();
    }
    const std::int64_t start = cut.start + silence->leading;
    const std::int64_t end = cut.end - silence->trailing;
    // Only an end that actually moved is snapped again; an untouched end keeps the crossing or
    // file edge that ApplyMarks already chose. The bounds keep the new start in [cut.start, end -
    // 1] and the new end in [snappedStart + 1, cut.end].
    const std::int64_t snappedStart =
        silence->leading > 0 ? NearestZeroCrossing(source, start, cut.start, end - 1) : start;
    const std::int64_t snappedEnd =
        silence->trailing > 0 ? NearestZeroCrossing(source, end, snappedStart + 1, cut.end) : end;
    cut.start = snappedStart;
    cut.end = snappedEnd;
    return CResult::Ok();
}

// The samples that lead into the loop's first: the file's own before the
// start, else the start's first ones mirrored about it.
std::vector<float> LeadIn(CLoopSamples& source, const CLoopCut& cut, std::int64_t fade)
{
    // With at least `fade` samples before the start, the lead-in is the file's own samples [start
    // - fade, start), so its last value is the start's real neighbour. Otherwise it reads [start +
    // 1, start + fade] and reverses it: for start 10 and fade 441, samples 451 down to 11,
    // mirrored about the start.
    if (cut.start >= fade)
        return source.ReadFloats(cut.start - fade, fade);
    std::vector<float> head = source.ReadFloats(cut.start + 1, fade);
    std::reverse(head.begin(), head.end());
    return head;
}

CResult SmoothSeam(CLoopSamples& source, int milliseconds, CLoopCut& cut)
{
    // The fade is the milliseconds in samples, capped at (Length - 1) / 2: 10 ms at 44100 Hz is
    // 441, but a 500-sample loop caps it at 249. A loop of two samples or fewer, or 0 ms, gets no
    // crossfade.
    const std::int64_t fade =
        std::min<std::int64_t>(std::int64_t(milliseconds) * kPedalSampleRate / 1000, (cut.Length() - 1) / 2);
    if (fade <= 0)
        return CResult::Ok();
    const std::vector<float> tail = source.ReadFloats(cut.end - fade, fade);
    const std::vector<float> lead = LeadIn(source, cut, fade);
    // ReadFloats returns fewer samples when the range is clamped and none when a read fails, so
    // any size short of `fade` is treated as a failed read.
    if (std::int64_t(tail.size()) != fade || std::int64_t(lead.size()) != fade)
        return CResult::Fail(QStringLiteral("smooth the seam"), QStringLiteral("the audio could not be read"));
    // The patch replaces the loop's own last `fade` samples in place, at offsets counted from the
    // loop's start, so the loop's length does not change.
    cut.patchAt = cut.Length() - fade;
    cut.patch.resize(std::size_t(fade));
    for (std::int64_t i = 0; i < fade; ++i) {
        // From the tail alone at the first to the lead-in alone at the last.
        const double angle = fade > 1 ? std::numbers::pi / 2 * double(i) / double(fade - 1) : std::numbers::pi / 2;
        const double mixed = tail[std::size_t(i)] * std::cos(angle) + lead[std::size_t(i)] * std::sin(angle);
        cut.patch[std::size_t(i)] = ToSample(mixed);
    }
    return CResult::Ok();
}

}  // namespace

CResult PlanLoopCut(CLoopSamples& source, const CLoopEditOptions& options, CLoopCut& cut)
{
    // The cut is reset first so that no patch from an earlier plan survives. The steps run in a
    // fixed order (marks, trim, smoothing) because the patch offset depends on the final length.
    cut = CLoopCut{};
    cut.sourceSamples = source.Count();
    cut.end = source.Count();
    if (source.Count() == 0)
        return CResult::Fail(QStringLiteral("loop marks"), QStringLiteral("the audio holds no samples"));
    if (const CResult marked = ApplyMarks(source, options, cut); marked.Failed())
        return marked;
    if (options.trimDb) {
        if (const CResult trimmed = TrimSilence(source, *options.trimDb, cut); trimmed.Failed())
            return trimmed;
    }
    if (options.smoothSeamMs)
        return SmoothSeam(source, std::clamp(*options.smoothSeamMs, 0, kMaxSmoothSeamMs), cut);
    return CResult::Ok();
}

bool CopyLoopCut(CLoopSamples& source, const CLoopCut& cut,
                 const std::function<bool(const char* bytes, std::int64_t count)>& write)
{
    std::int64_t position = 0;   // within the loop
    std::vector<std::int32_t> piece;
    // Each block is copied into `piece`, and `position` is the loop offset of the block's first
    // sample. Only the overlap of [position, position + count) with [patchAt, patchEnd) is
    // overwritten: a block at 0..262143 with the patch at 300000 gets none. An empty patch makes
    // `to` no greater than `from`.
    return source.ReadBlocks(cut.start, cut.Length(), [&](const std::int32_t* samples, std::size_t count) {
        piece.assign(samples, samples + count);
        const std::int64_t patchEnd = cut.patchAt + std::int64_t(cut.patch.size());
        const std::int64_t from = std::max(position, cut.patchAt);
        const std::int64_t to = std::min(position + std::int64_t(count), patchEnd);
        for (std::int64_t i = from; i < to; ++i)
            piece[std::size_t(i - position)] = cut.patch[std::size_t(i - cut.patchAt)];
        position += std::int64_t(count);
        // The int32 samples go out as raw memory; the little-endian check in LoopSamples.cpp makes
        // that the stored byte order.
        return write(reinterpret_cast<const char*>(piece.data()), std::int64_t(count * sizeof(std::int32_t)));
    });
}

QString LoopCutNote(const CLoopCut& cut)
{
    if (cut.allSilent)
        return QStringLiteral("The file is silent throughout: it was imported whole.");
    // The note reports only what the marks and trimming removed from each end; the crossfade
    // changes no length, so it adds nothing here.
    const std::int64_t atEnd = cut.sourceSamples - cut.end;
    if (cut.start == 0 && atEnd == 0)
        return {};
    return QStringLiteral("cut %1 at the start, %2 at the end").arg(Seconds(cut.start), Seconds(atEnd));
}

bool ParseLoopTime(const QString& text, std::int64_t& samples)
{
    // The groups are hours, minutes, seconds (which accept "1." and ".5") and an "ms" suffix. With
    // a single colon, the number before it falls in the minutes group, and no pattern admits a
    // sign, so negative times never match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?|\.\d+)(ms)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    const bool milliseconds = !match.captured(4).isEmpty();
    // Milliseconds are taken only on their own: "5:250ms" fills the minutes group and is rejected.
    if (milliseconds && !match.captured(2).isEmpty())
        return false;
    const double value = match.captured(3).toDouble();
    // Absent groups capture empty text, which converts to 0. "1:02.25" gives 62.25 s, and "250ms"
    // gives 0.25 s.
    const double seconds = match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 +
                           (milliseconds ? value / 1000 : value);
    // Non-finite results and anything over a day are rejected before the conversion to samples.
    if (!std::isfinite(seconds) || seconds > 24 * 3600.0)
        return false;
    samples = std::llround(seconds * kPedalSampleRate);
    return true;
}
