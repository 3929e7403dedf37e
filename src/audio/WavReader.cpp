// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/WavReader.h"

#include "audio/PedalFormat.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <memory>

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
bool ReadExactly(QFile& file, qint64 offset, void* buffer, qint64 n)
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

// The file's header bytes through a window of kWindowSize bytes: the chunk
// walk reads the headers front to back, so one read of the file serves many
// of them, and a seek happens only when the walk jumps past the window.
class CHeaderReader {
public:
    explicit CHeaderReader(QFile& file) : m_file(file) {}

    bool ReadAt(qint64 offset, void* buffer, qint64 n)
    {
        if (n > kWindowSize)
            return ReadExactly(m_file, offset, buffer, n);
        if (offset < m_nStart || offset + n > m_nStart + m_nFilled) {
            if (!Fill(offset))
                return false;
            if (offset + n > m_nStart + m_nFilled)
                return false;
        }
        std::memcpy(buffer, m_window.get() + (offset - m_nStart), std::size_t(n));
        return true;
    }

private:
    static constexpr qint64 kWindowSize = 64 * 1024;

    bool Fill(qint64 offset)
    {
        m_nStart = offset;
        m_nFilled = 0;
        if (!m_file.seek(offset))
            return false;
        while (m_nFilled < kWindowSize) {
            const qint64 got = m_file.read(m_window.get() + m_nFilled, kWindowSize - m_nFilled);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            m_nFilled += got;
        }
        return true;
    }

    QFile& m_file;
    std::unique_ptr<char[]> m_window = std::make_unique<char[]>(kWindowSize);
    qint64 m_nStart = 0;
    qint64 m_nFilled = 0;
};

bool HasTagAt(CHeaderReader& reader, qint64 offset, const char (&tag)[5])
{
    char bytes[4];
    return reader.ReadAt(offset, bytes, 4) && std::memcmp(bytes, tag, 4) == 0;
}

int CheckSignatures(CHeaderReader& reader)
{
    if (!HasTagAt(reader, 0, "RIFF") || !HasTagAt(reader, 8, "WAVE") || !HasTagAt(reader, 12, "fmt "))
        return WAV_BAD_HEADER;
    return WAV_OK;
}

// True when the 4 bytes can be a chunk id: printable ASCII.
bool IsChunkId(const std::uint8_t* id)
{
    return std::all_of(id, id + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

bool HasChunkIdAt(CHeaderReader& reader, qint64 offset)
{
    std::uint8_t id[4];
    return reader.ReadAt(offset, id, 4) && IsChunkId(id);
}

// How a walk steps over a body of odd length.
enum class EPadding {
    WherePresent,   // a pad byte follows, unless no chunk id sits after it
    None,           // the next chunk starts right after the body
};

// Offset of the chunk after the body that ends (unpadded) at bodyEnd.
qint64 NextChunkOffset(CHeaderReader& reader, qint64 bodyEnd, std::uint64_t bodyLength, EPadding padding)
{
    if (bodyLength % 2 == 0 || padding == EPadding::None)
        return bodyEnd;
    return HasChunkIdAt(reader, bodyEnd + 1) ? bodyEnd + 1 : bodyEnd;
}

// The header that kind-1 pedals are given: 24 bits, 3-byte blocks, 132300
// bytes a second, while the samples stay 32-bit.
bool IsRawHidLoopHeader(const std::uint8_t* body)
{
    return Le16(body + 14) == kRawHidHeaderBits && Le16(body + 12) == kRawHidHeaderBlockAlign &&
           Le32(body + 8) == kRawHidHeaderByteRate;
}

// Checks the fmt body and gives its length.
int CheckFormat(CHeaderReader& reader, qint64 fileSize, WavInfo& info, qint64& bodyLength, WavAccept accept)
{
    std::uint8_t lengthBytes[2];
    if (!reader.ReadAt(kFmtLengthOffset, lengthBytes, 2))
        return WAV_BAD_FORMAT;
    bodyLength = Le16(lengthBytes);
    if (bodyLength < kFmtFieldsSize || kFmtBodyOffset + bodyLength > fileSize)
        return WAV_BAD_FORMAT;
    std::uint8_t body[kFmtFieldsSize];
    if (!reader.ReadAt(kFmtBodyOffset, body, kFmtFieldsSize))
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
// by at least 8 each step; the walk ends at the end of the file and at the
// first header whose id is no chunk id (zeros, noise), so its time follows
// the number of chunks, not the file's size.
int FindDataChunk(CHeaderReader& reader, qint64 fileSize, qint64 fmtBodyLength, EPadding padding,
                  std::uint32_t& length, qint64& dataOffset)
{
    qint64 offset = NextChunkOffset(reader, kFmtBodyOffset + fmtBodyLength, std::uint64_t(fmtBodyLength), padding);
    while (offset + kChunkHeaderSize <= fileSize) {
        std::uint8_t header[kChunkHeaderSize];
        if (!reader.ReadAt(offset, header, kChunkHeaderSize))
            return WAV_BAD_HEADER;
        if (!IsChunkId(header))
            break;
        length = Le32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            dataOffset = offset + kChunkHeaderSize;
            return WAV_OK;
        }
        const qint64 bodyEnd = offset + kChunkHeaderSize + qint64(length);
        if (bodyEnd > fileSize)
            break;
        offset = NextChunkOffset(reader, bodyEnd, length, padding);
    }
    return WAV_BAD_HEADER;
}

// Loads the dwDataLength bytes, all of which the file holds.
int LoadData(QFile& file, WavInfo& info)
{
    WavData data(static_cast<std::uint8_t*>(std::malloc(info.dwDataLength ? info.dwDataLength : 1)));
    if (!data)
        return WAV_CANNOT_OPEN;
    if (info.dwDataLength > 0 && !ReadExactly(file, qint64(info.nDataOffset), data.get(), info.dwDataLength))
        return WAV_CANNOT_OPEN;   // the file shrank meanwhile
    info.pData = std::move(data);
    return WAV_OK;
}

int ReadOpenWav(QFile& file, WavInfo& info, bool bReadData, WavAccept accept)
{
    const qint64 fileSize = file.size();
    if (fileSize < kMinFileSize)
        return WAV_BAD_FORMAT;
    CHeaderReader reader(file);
    if (const int result = CheckSignatures(reader); result != WAV_OK)
        return result;
    qint64 fmtBodyLength = 0;
    if (const int result = CheckFormat(reader, fileSize, info, fmtBodyLength, accept); result != WAV_OK)
        return result;
    std::uint32_t dataLength = 0;
    qint64 dataOffset = 0;
    // Bytes after an unpadded odd chunk can look like a chunk id ("ata0" of a
    // "data" header one byte on): then only the walk without pad bytes finds data.
    int found = FindDataChunk(reader, fileSize, fmtBodyLength, EPadding::WherePresent, dataLength, dataOffset);
    if (found != WAV_OK)
        found = FindDataChunk(reader, fileSize, fmtBodyLength, EPadding::None, dataLength, dataOffset);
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

int ReadWavFile(QFile& file, WavInfo& info, bool bReadData, WavAccept accept)
{
    if (!file.isOpen() || !file.isReadable() || file.isSequential())
        return WAV_CANNOT_OPEN;
    return ReadOpenWav(file, info, bReadData, accept);
}
