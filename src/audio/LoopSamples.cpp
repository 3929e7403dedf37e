// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/LoopSamples.h"

#include "audio/PedalFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Samples are read from the file straight into int32 memory, which needs the host to share the
// file's little-endian order.
static_assert(std::endian::native == std::endian::little, "samples are read as stored: little-endian");

int CLoopSamples::Open(const QString& path)
{
    // The state is cleared before validation, so after a failed open Count() is 0 and no earlier
    // file stays open.
    m_strPath = path;
    m_info = WavInfo{};
    m_nCount = 0;
    m_file.close();
    const int result = ReadWavFile(path, m_info, false, WavAccept::BankLoop);
    if (result != WAV_OK)
        return result;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return WAV_CANNOT_OPEN;
    // The sample count is the data chunk's length in whole samples; any trailing partial sample is
    // dropped.
    m_nCount = std::int64_t(m_info.dwDataLength / kPedalBytesPerSample);
    return WAV_OK;
}

bool CLoopSamples::ReadBlocks(std::int64_t first, std::int64_t count, const BlockFn& block)
{
    // The range is clamped to the file, so an empty or out-of-range request succeeds without
    // calling `block` once.
    first = std::clamp<std::int64_t>(first, 0, m_nCount);
    count = std::clamp<std::int64_t>(count, 0, m_nCount - first);
    if (count == 0)
        return true;
    if (!m_file.seek(qint64(m_info.nDataOffset) + first * qint64(kPedalBytesPerSample)))
        return false;
    m_aBlock.resize(std::size_t(std::min<std::int64_t>(count, kBlockSamples)));
    while (count > 0) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(count, kBlockSamples));
        const qint64 bytes = qint64(n * sizeof(std::int32_t));
        auto* out = reinterpret_cast<char*>(m_aBlock.data());
        qint64 done = 0;
        // A read may return fewer bytes than asked, so it repeats until the block is full. A zero
        // or negative result means the file ended early or errored, and the whole call fails.
        while (done < bytes) {
            const qint64 got = m_file.read(out + done, bytes - done);
            if (got <= 0)
                return false;
            done += got;
        }
        // `m_aBlock` is reused for every block and every call, so the pointer passed to `block` is
        // valid only during that call.
        if (!block(m_aBlock.data(), n))
            return false;
        count -= std::int64_t(n);
    }
    return true;
}

std::vector<float> CLoopSamples::ReadFloats(std::int64_t first, std::int64_t count)
{
    std::vector<float> out;
    out.reserve(std::size_t(std::clamp<std::int64_t>(count, 0, m_nCount)));
    const bool read = ReadBlocks(first, count, [&out](const std::int32_t* samples, std::size_t n) {
        const std::size_t at = out.size();
        out.resize(at + n);
        for (std::size_t i = 0; i < n; ++i)
            out[at + i] = SampleToFloat(samples[i]);
        return true;
    });
    // On failure the partial result is dropped, so callers can detect failure by a size short of
    // what they asked for.
    if (!read)
        out.clear();
    return out;
}
