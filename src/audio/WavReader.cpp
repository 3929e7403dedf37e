// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/WavReader.h"

#include "audio/PedalFormat.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kMinFileSize = 40;
constexpr qint64 kFmtLengthOffset = 16;
constexpr qint64 kFmtBodyOffset = 20;
constexpr qint64 kFmtFieldsSize = 16;   // up to and including bits per sample
constexpr qint64 kChunkHeaderSize = 8;


std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Reads exactly n bytes at an absolute offset; false on a short read.
bool ReadAt(QFile& file, qint64 offset, void* buffer, qint64 n)
{
    if (!file.seek(offset))
        return false;
    auto* out = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < n) {
        const qint64 got = file.read(out + done, n - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

bool HasTagAt(QFile& file, qint64 offset, const char (&tag)[5])
{
    char bytes[4];
    return ReadAt(file, offset, bytes, 4) && std::memcmp(bytes, tag, 4) == 0;
}

int CheckSignatures(QFile& file)
{
    if (!HasTagAt(file, 0, "RIFF") || !HasTagAt(file, 8, "WAVE") || !HasTagAt(file, 12, "fmt "))
        return WAV_BAD_HEADER;
    return WAV_OK;
}

// True when the 4 bytes at offset can be a chunk id: printable ASCII.
bool HasChunkIdAt(QFile& file, qint64 offset)
{
    std::uint8_t id[4];
    if (!ReadAt(file, offset, id, 4))
        return false;
    return std::all_of(std::begin(id), std::end(id), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// How a walk steps over a body of odd length.
enum class EPadding {
    WherePresent,   // a pad byte follows, unless no chunk id sits after it
    None,           // the next chunk starts right after the body
};

// Offset of the chunk after the body that ends (unpadded) at bodyEnd.
qint64 NextChunkOffset(QFile& file, qint64 bodyEnd, std::uint64_t bodyLength, EPadding padding)
{
    if (bodyLength % 2 == 0 || padding == EPadding::None)
        return bodyEnd;
    return HasChunkIdAt(file, bodyEnd + 1) ? bodyEnd + 1 : bodyEnd;
}

// The header that kind-1 pedals are given: 24 bits, 3-byte blocks, 132300
// bytes a second, while the samples stay 32-bit.
bool IsRawHidLoopHeader(const std::uint8_t* body)
{
    return Le16(body + 14) == kRawHidHeaderBits && Le16(body + 12) == kRawHidHeaderBlockAlign &&
           Le32(body + 8) == kRawHidHeaderByteRate;
}

// Checks the fmt body and gives its length.
int CheckFormat(QFile& file, qint64 fileSize, WavInfo& info, qint64& bodyLength, WavAccept accept)
{
    std::uint8_t lengthBytes[2];
    if (!ReadAt(file, kFmtLengthOffset, lengthBytes, 2))
        return WAV_BAD_FORMAT;
    bodyLength = Le16(lengthBytes);
    if (bodyLength < kFmtFieldsSize || kFmtBodyOffset + bodyLength > fileSize)
        return WAV_BAD_FORMAT;
    std::uint8_t body[kFmtFieldsSize];
    if (!ReadAt(file, kFmtBodyOffset, body, kFmtFieldsSize))
        return WAV_BAD_FORMAT;
    info.nChannels = Le16(body + 2);
    if (info.nChannels != kPedalChannels)
        return WAV_BAD_FORMAT;
    info.nSamplesPerSec = Le32(body + 4);
    if (info.nSamplesPerSec != kPedalSampleRate)
        return WAV_BAD_FORMAT;
    info.wBitsPerSample = Le16(body + 14);
    if (info.wBitsPerSample != kPedalBitsPerSample &&
        !(accept == WavAccept::BankLoop && IsRawHidLoopHeader(body)))
        return WAV_BAD_FORMAT;
    return WAV_OK;
}

// Walks the chunks after the fmt body to the "data" chunk. The offset grows
// by at least 8 each step; the walk ends at the end of the file.
int FindDataChunk(QFile& file, qint64 fileSize, qint64 fmtBodyLength, EPadding padding,
                  std::uint32_t& length, qint64& dataOffset)
{
    qint64 offset = NextChunkOffset(file, kFmtBodyOffset + fmtBodyLength, std::uint64_t(fmtBodyLength), padding);
    while (offset + kChunkHeaderSize <= fileSize) {
        std::uint8_t header[kChunkHeaderSize];
        if (!ReadAt(file, offset, header, kChunkHeaderSize))
            return WAV_BAD_HEADER;
        length = Le32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            dataOffset = offset + kChunkHeaderSize;
            return WAV_OK;
        }
        const qint64 bodyEnd = offset + kChunkHeaderSize + qint64(length);
        if (bodyEnd > fileSize)
            break;
        offset = NextChunkOffset(file, bodyEnd, length, padding);
    }
    return WAV_BAD_HEADER;
}

// Loads the dwDataLength bytes, all of which the file holds.
int LoadData(QFile& file, WavInfo& info)
{
    WavData data(static_cast<std::uint8_t*>(std::malloc(info.dwDataLength ? info.dwDataLength : 1)));
    if (!data)
        return WAV_CANNOT_OPEN;
    if (info.dwDataLength > 0 && !ReadAt(file, qint64(info.nDataOffset), data.get(), info.dwDataLength))
        return WAV_CANNOT_OPEN;   // the file shrank meanwhile
    info.pData = std::move(data);
    return WAV_OK;
}

int ReadOpenWav(QFile& file, WavInfo& info, bool bReadData, WavAccept accept)
{
    const qint64 fileSize = file.size();
    if (fileSize < kMinFileSize)
        return WAV_BAD_FORMAT;
    if (const int result = CheckSignatures(file); result != WAV_OK)
        return result;
    qint64 fmtBodyLength = 0;
    if (const int result = CheckFormat(file, fileSize, info, fmtBodyLength, accept); result != WAV_OK)
        return result;
    std::uint32_t dataLength = 0;
    qint64 dataOffset = 0;
    // Bytes after an unpadded odd chunk can look like a chunk id ("ata0" of a
    // "data" header one byte on): then only the walk without pad bytes finds data.
    int found = FindDataChunk(file, fileSize, fmtBodyLength, EPadding::WherePresent, dataLength, dataOffset);
    if (found != WAV_OK)
        found = FindDataChunk(file, fileSize, fmtBodyLength, EPadding::None, dataLength, dataOffset);
    if (found != WAV_OK)
        return found;
    // A chunk cut short by the end of the file counts what is there.
    info.dwDataLength = std::uint32_t(std::min<qint64>(dataLength, fileSize - dataOffset));
    info.nDataOffset = std::uint64_t(dataOffset);
    return bReadData ? LoadData(file, info) : WAV_OK;
}

}  // namespace

int ReadWavFile(const QString& path, WavInfo& info, bool bReadData, WavAccept accept)
{
    // Only regular files: a FIFO or device node would block or never end.
    if (!QFileInfo(path).isFile())
        return WAV_CANNOT_OPEN;
    // Unbuffered, so that only the bytes asked for are read from the disk.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return WAV_CANNOT_OPEN;
    return ReadOpenWav(file, info, bReadData, accept);
}
