// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/LooperWavHeader.h"

#include "audio/PedalFormat.h"

#include <QtEndian>

namespace {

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

}  // namespace

QByteArray LooperWavHeader(std::uint32_t dataLength, DeviceKind deviceKind)
{
    const bool b24Bit = deviceKind == KIND_RAW_HID;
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
    PutLe32(header, 40, dataLength);
    return header;
}
