// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CLoopSamples;

// One zoom level of a waveform: the smallest and largest sample of each
// column, as the top 16 bits of the 32-bit sample. Column c covers the
// samples [c * n / columns, (c + 1) * n / columns), rounded down.
struct CWaveLevel {
    std::vector<std::int16_t> aMin;
    std::vector<std::int16_t> aMax;
    int Columns() const { return int(aMin.size()); }
};

// The most samples a loop holds: its data chunk's length is 32 bits.
inline constexpr std::int64_t kMaxLoopSamples = 0xFFFFFFFFLL / 4;

// Column counts of the levels, finest first; a loop shorter than a level has
// one column a sample there. Their number and size do not depend on the
// loop's length: a summary is at most kWaveSummaryMaxBytes, for a second of
// audio as for two hours.
inline constexpr int kWaveLevelColumns[] = {65536, 16384, 4096, 1024};
inline constexpr std::size_t kWaveSummaryMaxBytes = (65536 + 16384 + 4096 + 1024) * 2 * sizeof(std::int16_t);

// The waveform of a loop at several zoom levels, and its sample peak.
struct CWaveSummary {
    std::int64_t nSamples = 0;
    std::int32_t nPeak = 0;               // largest sample magnitude, saturated at 2^31 - 1
    std::vector<CWaveLevel> aLevels;      // finest first; none for an empty loop

    // Bytes the levels hold.
    std::size_t Bytes() const;
    // The sample peak in dB of full scale; -inf for silence.
    double PeakDb() const;
    // For `pixels` columns showing the samples [first, last): the smallest
    // and largest value of each in [-1, 1], taken from the coarsest level
    // that still has a column for each pixel.
    std::vector<std::pair<float, float>> PixelColumns(int pixels, std::int64_t first, std::int64_t last) const;
};

// Builds a summary in one pass: Add the samples in order, then Finish (samples
// never added count as silence). Its
// working memory is the finest level (kWaveLevelColumns[0] columns), whatever
// the length.
class CWaveSummaryBuilder {
public:
    explicit CWaveSummaryBuilder(std::int64_t samples);
    void Add(const std::int32_t* samples, std::size_t count);
    CWaveSummary Finish();

private:
    void CloseColumn();

    std::int64_t m_nSamples;
    int m_nColumns;
    int m_nColumn = 0;
    std::int64_t m_nPos = 0;
    std::int64_t m_nColumnEnd = 0;
    std::int32_t m_nLow;
    std::int32_t m_nHigh;
    std::vector<std::int32_t> m_aLow;
    std::vector<std::int32_t> m_aHigh;
};

// The whole file's summary; false when a read fails.
bool SummariseLoop(CLoopSamples& samples, CWaveSummary& summary);
