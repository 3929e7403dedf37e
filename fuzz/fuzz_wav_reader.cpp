// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: ReadWavFile on arbitrary file contents, with and without
// loading the samples.
#include "audio/WavReader.h"
#include "fuzz/FuzzSupport.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzFile& file = CFuzzFile::Get();
    file.Store(data, size);
    const QString path = QString::fromStdString(file.Path());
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
