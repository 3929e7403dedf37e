// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the waveform benchmarks share: a 10-minute loop in the pedal's format
// (106 MB: 600 s of 176400 bytes a second), a chord over noise, and medians.
#include "audio/LooperWavHeader.h"
#include "audio/PedalFormat.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace bench {

inline constexpr std::int64_t kTenMinuteSamples = 600 * std::int64_t(kPedalSampleRate);

// Writes a header giving 4 bytes per sample as the data length, then the samples in blocks of
// 65536. It returns false when the file does not open or any write comes up short.
inline bool WriteTenMinuteLoop(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(LooperWavHeader(std::uint32_t(kTenMinuteSamples * 4), ELoopHeader::Pcm32)) != kLooperWavHeaderSize)
        return false;
    // The fixed seed makes every run write the same noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    std::vector<std::int32_t> block(1 << 16);
    for (std::int64_t at = 0; at < kTenMinuteSamples; at += std::int64_t(block.size())) {
        // Only the final block can be shorter, holding just the samples left before
        // kTenMinuteSamples.
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(block.size()), kTenMinuteSamples - at));
        for (std::size_t i = 0; i < n; ++i) {
            const double t = double(at + std::int64_t(i)) / kPedalSampleRate;
            // Three sines at 0.2 each plus noise within ±0.1 keep |v| at or below 0.7, so the
            // scaled value stays inside the int32 range.
            const double v = 0.2 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277 * t) +
                                    std::sin(2 * std::numbers::pi * 330 * t)) +
                             noise(random);
            block[i] = std::int32_t(v * 2147483647.0);
        }
        if (file.write(reinterpret_cast<const char*>(block.data()), qint64(n * 4)) != qint64(n * 4))
            return false;
    }
    return true;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle: {3,1,2,4} sorts to {1,2,3,4} and gives 3. It
    // returns 0 when there are no values.
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace bench
