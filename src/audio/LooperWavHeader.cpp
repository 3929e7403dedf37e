// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/LooperWavHeader.h"

#include "audio/PedalFormat.h"

#include <QtEndian>

namespace {

// The data chunk's length field follows the "data" tag at offset 36.
constexpr int kDataLengthOffset = 40;

void PutLe32(QByteArray& bytes, int offset, std::uint32_t value)
{
    qToLittleEndian<quint32>(value, bytes.data() + offset);
}

void PutLe16(QByteArray& bytes, int offset, std::uint16_t value)
{
    qToLittleEndian<quint16>(value, bytes.data() + offset);
}

void PutTag(QByteArray& bytes, int offset, const char (&tag)[5])
{
    bytes.replace(offset, 4, tag, 4);
}

CResult HeaderFailure(const QString& reason)
{
    return CResult::Fail(QStringLiteral("Looper.wav header"), reason);
}

}  // namespace

// Builds a canonical RIFF/WAVE header: a 16-byte PCM fmt chunk (format 1) followed directly by the
// data chunk. The RIFF size is dataLength + 36, the header bytes after that field plus the data.
// Stated24 differs only in the byte-rate, block-align and bit-depth fields.
QByteArray LooperWavHeader(std::uint32_t dataLength, ELoopHeader variant)
{
    const bool b24Bit = variant == ELoopHeader::Stated24;
    QByteArray header(kLooperWavHeaderSize, '\0');
    PutTag(header, 0, "RIFF");
    PutLe32(header, 4, dataLength + 36u);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    PutLe32(header, 16, 16);
    PutLe16(header, 20, 1);
    PutLe16(header, 22, kPedalChannels);
    PutLe32(header, 24, kPedalSampleRate);
    PutLe32(header, 28, b24Bit ? kRawHidHeaderByteRate : kPedalBytesPerSecond);
    PutLe16(header, 32, b24Bit ? kRawHidHeaderBlockAlign : kPedalBytesPerSample);
    PutLe16(header, 34, b24Bit ? kRawHidHeaderBits : kPedalBitsPerSample);
    PutTag(header, 36, "data");
    PutLe32(header, kDataLengthOffset, dataLength);
    return header;
}

CResult ReadLooperWavHeader(const QByteArray& bytes, CLooperWavHeader& header)
{
    if (bytes.size() < kLooperWavHeaderSize)
        return HeaderFailure(QStringLiteral("%1 bytes, not %2").arg(bytes.size()).arg(kLooperWavHeaderSize));
    const QByteArray read = bytes.left(kLooperWavHeaderSize);
    // The data length is taken from the bytes themselves, so both variants can be rebuilt with it
    // and compared. A header is accepted only on an exact byte-for-byte match, so any other field
    // that differs rejects it.
    const auto dataLength = qFromLittleEndian<std::uint32_t>(read.constData() + kDataLengthOffset);
    for (const ELoopHeader variant : {ELoopHeader::Pcm32, ELoopHeader::Stated24}) {
        if (read == LooperWavHeader(dataLength, variant)) {
            header = {dataLength, variant};
            return CResult::Ok();
        }
    }
    // Named against the plain header: the variants differ only in the format fields.
    const QByteArray plain = LooperWavHeader(dataLength, ELoopHeader::Pcm32);
    int first = 0;
    // This scan always stops, since the comparison above already found `read` unequal to the Pcm32
    // header; `first` is the first byte that differs.
    while (read[first] == plain[first])
        ++first;
    return HeaderFailure(QStringLiteral("byte %1 is not the pedal's header").arg(first));
}
