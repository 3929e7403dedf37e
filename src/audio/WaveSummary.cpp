// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/WaveSummary.h"

#include "audio/LoopSamples.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t kMaxSample = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinSample = std::numeric_limits<std::int32_t>::min();

// First sample of column c of `columns` over n samples.
std::int64_t ColumnStart(std::int64_t c, std::int64_t n, int columns)
{
    return c * n / columns;
}

// The column of `columns` over n samples that holds sample s: the largest c
// with ColumnStart(c) <= s.
int ColumnOf(std::int64_t s, std::int64_t n, int columns)
{
    const std::int64_t c = ((s + 1) * columns + n - 1) / n - 1;
    return int(std::clamp<std::int64_t>(c, 0, columns - 1));
}

std::int16_t Top16(std::int32_t sample)
{
    return std::int16_t(sample >> 16);
}

std::int32_t Magnitude(std::int32_t sample)
{
    return sample == kMinSample ? kMaxSample : std::abs(sample);
}

// Widens [lo, hi] to the samples. Branch-free, so that the compiler
// vectorises it; built for AVX2 as well (32-bit minimum and maximum in one
// instruction, which the baseline's SSE2 lacks), chosen when the processor has it.
// ThreadSanitizer instruments the clones' resolver, which the loader runs
// before the sanitizer's runtime is up, so that build keeps the baseline only.
#if defined(__SANITIZE_THREAD__)
#define TRELLAN_AVX2_CLONES
#else
#define TRELLAN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
TRELLAN_AVX2_CLONES void Extremes(const std::int32_t* samples, std::size_t n, std::int32_t& low,
                                  std::int32_t& high)
{
    std::int32_t lo = low;
    std::int32_t hi = high;
    for (std::size_t i = 0; i < n; ++i) {
        lo = samples[i] < lo ? samples[i] : lo;
        hi = samples[i] > hi ? samples[i] : hi;
    }
    low = lo;
    high = hi;
}

// Column counts for n samples: the fixed levels, none finer than a sample.
std::vector<int> LevelColumns(std::int64_t n)
{
    std::vector<int> counts;
    for (const int columns : kWaveLevelColumns) {
        const int c = int(std::min<std::int64_t>(columns, n));
        if (c > 0 && (counts.empty() || counts.back() != c))
            counts.push_back(c);
    }
    return counts;
}

// A coarser level from the finest: level boundaries fall on the finest
// level's (their column counts divide each other, or the finest has one
// column a sample).
void FoldLevel(const std::vector<std::int32_t>& low, const std::vector<std::int32_t>& high, std::int64_t n,
               int columns, CWaveLevel& level)
{
    const int fine = int(low.size());
    level.aMin.assign(std::size_t(columns), 0);
    level.aMax.assign(std::size_t(columns), 0);
    int f = 0;
    for (int c = 0; c < columns; ++c) {
        const std::int64_t end = ColumnStart(c + 1, n, columns);
        std::int32_t lo = kMaxSample;
        std::int32_t hi = kMinSample;
        for (; f < fine && ColumnStart(f, n, fine) < end; ++f) {
            lo = std::min(lo, low[std::size_t(f)]);
            hi = std::max(hi, high[std::size_t(f)]);
        }
        level.aMin[std::size_t(c)] = Top16(lo);
        level.aMax[std::size_t(c)] = Top16(hi);
    }
}

}  // namespace

std::size_t CWaveSummary::Bytes() const
{
    std::size_t bytes = 0;
    for (const CWaveLevel& level : aLevels)
        bytes += (level.aMin.size() + level.aMax.size()) * sizeof(std::int16_t);
    return bytes;
}

double CWaveSummary::PeakDb() const
{
    if (nPeak == 0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(double(nPeak) / CLoopSamples::kFullScale);
}

std::vector<std::pair<float, float>> CWaveSummary::PixelColumns(int pixels, std::int64_t first,
                                                                  std::int64_t last) const
{
    std::vector<std::pair<float, float>> out;
    first = std::clamp<std::int64_t>(first, 0, nSamples);
    last = std::clamp<std::int64_t>(last, first, nSamples);
    if (pixels <= 0 || aLevels.empty() || last == first)
        return out;
    const std::int64_t span = last - first;
    // The coarsest level whose columns are no longer than a pixel's samples.
    const CWaveLevel* level = &aLevels.front();
    for (const CWaveLevel& candidate : aLevels) {
        if (std::int64_t(candidate.Columns()) * span >= std::int64_t(pixels) * nSamples)
            level = &candidate;
    }
    const int columns = level->Columns();
    constexpr float kScale = 1.0f / 32768.0f;
    out.reserve(std::size_t(pixels));
    for (int p = 0; p < pixels; ++p) {
        const std::int64_t from = first + span * p / pixels;
        const std::int64_t to = std::max(from + 1, first + span * (p + 1) / pixels);
        // The columns that start within the pixel's samples, so that a
        // column straddling two pixels counts for one; when none starts there
        // (zoomed in past the finest level), the one that holds them.
        const int holding = ColumnOf(from, nSamples, columns);
        const int c1 = ColumnOf(to - 1, nSamples, columns);
        const int first = ColumnStart(holding, nSamples, columns) == from ? holding : holding + 1;
        const int c0 = first <= c1 ? first : holding;
        std::int16_t lo = level->aMin[std::size_t(c0)];
        std::int16_t hi = level->aMax[std::size_t(c0)];
        for (int c = c0 + 1; c <= c1; ++c) {
            lo = std::min(lo, level->aMin[std::size_t(c)]);
            hi = std::max(hi, level->aMax[std::size_t(c)]);
        }
        out.emplace_back(float(lo) * kScale, float(hi) * kScale);
    }
    return out;
}

CWaveSummaryBuilder::CWaveSummaryBuilder(std::int64_t samples)
    : m_nSamples(std::max<std::int64_t>(samples, 0)),
      m_nColumns(m_nSamples > 0 ? LevelColumns(m_nSamples).front() : 0),
      m_nLow(kMaxSample),
      m_nHigh(kMinSample)
{
    m_aLow.reserve(std::size_t(m_nColumns));
    m_aHigh.reserve(std::size_t(m_nColumns));
    m_nColumnEnd = m_nColumns > 0 ? ColumnStart(1, m_nSamples, m_nColumns) : 0;
}

void CWaveSummaryBuilder::CloseColumn()
{
    m_aLow.push_back(m_nLow);
    m_aHigh.push_back(m_nHigh);
    m_nLow = kMaxSample;
    m_nHigh = kMinSample;
    ++m_nColumn;
    m_nColumnEnd = ColumnStart(m_nColumn + 1, m_nSamples, m_nColumns);
}

void CWaveSummaryBuilder::Add(const std::int32_t* samples, std::size_t count)
{
    // Samples beyond the stated length are not the loop's.
    count = std::size_t(std::min<std::int64_t>(std::int64_t(count), m_nSamples - m_nPos));
    while (count > 0) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(count), m_nColumnEnd - m_nPos));
        Extremes(samples, n, m_nLow, m_nHigh);
        samples += n;
        count -= n;
        m_nPos += std::int64_t(n);
        if (m_nPos == m_nColumnEnd)
            CloseColumn();
    }
}

CWaveSummary CWaveSummaryBuilder::Finish()
{
    CWaveSummary summary;
    // Samples never added count as silence.
    while (m_nColumn < m_nColumns) {
        m_nLow = std::min(m_nLow, 0);
        m_nHigh = std::max(m_nHigh, 0);
        m_nPos = m_nColumnEnd;
        CloseColumn();
    }
    summary.nSamples = m_nSamples;
    if (m_nSamples == 0)
        return summary;
    for (std::size_t c = 0; c < m_aLow.size(); ++c)
        summary.nPeak = std::max({summary.nPeak, Magnitude(m_aLow[c]), Magnitude(m_aHigh[c])});
    for (const int columns : LevelColumns(m_nSamples)) {
        summary.aLevels.emplace_back();
        FoldLevel(m_aLow, m_aHigh, m_nSamples, columns, summary.aLevels.back());
    }
    return summary;
}

bool SummariseLoop(CLoopSamples& samples, CWaveSummary& summary)
{
    CWaveSummaryBuilder builder(samples.Count());
    const bool read = samples.ReadBlocks(0, samples.Count(), [&builder](const std::int32_t* s, std::size_t n) {
        builder.Add(s, n);
        return true;
    });
    if (!read)
        return false;
    summary = builder.Finish();
    return true;
}
