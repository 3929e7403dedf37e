// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/WavReader.h"

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The samples of a loop file as the pedal plays them: 32-bit signed mono at
// 44100 Hz, from any file ReadWavFile accepts (the kind-1 header included).
// Read in blocks of a fixed size, so that memory never grows with the length.
class CLoopSamples {
public:
    static constexpr std::size_t kBlockSamples = 256 * 1024;   // 1 MiB a read
    static constexpr double kFullScale = 2147483648.0;          // 2^31

    // A WavResult: WAV_OK when the file is a loop in the pedal's format.
    int Open(const QString& path);

    std::int64_t Count() const { return m_nCount; }
    const WavInfo& Info() const { return m_info; }
    const QString& Path() const { return m_strPath; }

    // Calls `block` with consecutive pieces of the samples [first, first +
    // count) (clamped to the file), each at most kBlockSamples long. False
    // when a read fails (the file shrank) or `block` returned false.
    using BlockFn = std::function<bool(const std::int32_t* samples, std::size_t count)>;
    bool ReadBlocks(std::int64_t first, std::int64_t count, const BlockFn& block);
    // The samples [first, first + count), clamped to the file, scaled to
    // [-1, 1); empty when the read fails.
    std::vector<float> ReadFloats(std::int64_t first, std::int64_t count);

private:
    QString m_strPath;
    QFile m_file;
    WavInfo m_info;
    std::int64_t m_nCount = 0;
    std::vector<std::int32_t> m_aBlock;
};

inline float SampleToFloat(std::int32_t sample)
{
    return float(double(sample) / CLoopSamples::kFullScale);
}
