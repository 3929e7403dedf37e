// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: ReadWavFile on arbitrary file contents, with and without
// loading the samples, and the header read once more with 64 MiB of zeros
// after the input: the chunk walk's time follows the chunks, not the file's
// size, so that read stays within the run's -timeout (scripts/fuzz).
#include "audio/WavReader.h"
#include "fuzz/FuzzSupport.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kZeroTail = std::size_t(64) << 20;

// The header read of the input with a long run of zeros (a hole) after it.
void ReadWithZeroTail(CFuzzFile& file, const QString& path, std::size_t size)
{
    file.Resize(size + kZeroTail);
    WavInfo info;
    const int result = ReadWavFile(path, info, false);
    FuzzCheck(!info.pData, "the header-only read never loads samples");
    FuzzCheck(result != WAV_OK || info.nDataOffset + info.dwDataLength <= size + kZeroTail,
              "only bytes the file holds are counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzFile& file = CFuzzFile::Get();
    file.Store(data, size);
    const QString path = QString::fromStdString(file.Path());
    ReadWithZeroTail(file, path, size);
    file.Store(data, size);
    WavInfo header;
    const int result = ReadWavFile(path, header, false);
    if (header.pData)
        std::abort();   // the header-only read never loads samples
    if (result != WAV_OK)
        return 0;
    // Only bytes the file holds are counted.
    if (header.nDataOffset > size || header.dwDataLength > size - header.nDataOffset)
        std::abort();
    WavInfo full;
    if (ReadWavFile(path, full, true) != WAV_OK || !full.pData ||
        full.dwDataLength != header.dwDataLength || full.nDataOffset != header.nDataOffset)
        std::abort();
    if (full.dwDataLength > 0 && std::memcmp(full.pData.get(), data + full.nDataOffset, full.dwDataLength) != 0)
        std::abort();
    return 0;
}
