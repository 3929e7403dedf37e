// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>

class QFile;

// Result codes of ReadWavFile; callers compare with WAV_OK.
enum WavResult : int {
    WAV_BAD_FORMAT = 1,   // too short, truncated fmt body, or not mono/44100/32-bit
    WAV_BAD_HEADER = 3,   // "RIFF", "WAVE", "fmt " or the "data" chunk missing
    WAV_OK = 4,
    WAV_CANNOT_OPEN = 5,  // not a readable regular file, or no memory for the data
};

struct WavFreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using WavData = std::unique_ptr<std::uint8_t[], WavFreeDeleter>;

// The fields are written in declaration order, each as soon as it is read, so
// after a failed check the offending value is already here. Start zeroed.
struct WavInfo {
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint32_t dwDataLength = 0;    // data bytes the file holds: the stated length, less when it ends early
    std::uint64_t nDataOffset = 0;     // file offset of the first sample byte
    WavData pData;                     // dwDataLength bytes, only when asked for
};

// What ReadWavFile accepts besides mono 44100 Hz 32-bit: BankLoop also takes
// the header that kind-1 pedals are given (24 bits, block alignment 3,
// 132300 bytes a second) over the same 32-bit samples; a bank's Looper.wav
// may hold either.
enum class WavAccept { PedalFormat, BankLoop };

// Accepts a RIFF/WAVE file with one channel, 44100 samples per second and 32
// bits per sample (the format tag is not examined). Chunks of odd length are
// followed by a pad byte; a chunk id missing there is looked for right after
// the chunk instead (writers that leave the pad out). The walk ends at the
// first header whose id is not four printable ASCII characters. When it finds no
// data chunk, the chunks are walked again without any pad byte (bytes after
// an unpadded chunk can look like an id). A data chunk that runs
// past the end of the file counts the bytes the file holds: nothing is
// allocated or read beyond the file. With bReadData false only the headers
// are read, never sample data. With bReadData true, pData receives the
// dwDataLength bytes from nDataOffset.
int ReadWavFile(const QString& path, WavInfo& info, bool bReadData,
                WavAccept accept = WavAccept::PedalFormat);
// The same on a file already open for reading (a bank file opened without
// following links, library/BankFileOpen.h); it reads from any offset.
int ReadWavFile(QFile& file, WavInfo& info, bool bReadData, WavAccept accept = WavAccept::PedalFormat);
