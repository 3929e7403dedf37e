// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PedalFrame.h"

#include <algorithm>
#include <numeric>

namespace {

void PutLe32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value)
{
    // Writes least significant byte first: 0x08008000 at offset 0 becomes 00 80 00 08.
    for (std::size_t i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies text into out and leaves the byte after it zero; text longer than
// out.size() - 1 is cut so the terminator always fits.
void PutTerminatedText(std::span<std::uint8_t> out, std::string_view text)
{
    // out needs at least one byte. Because n is at most out.size() - 1, out[n] always exists. A
    // 19-character text in a 20-byte field fills bytes 0..18 and puts its zero at byte 19.
    const std::size_t n = std::min(text.size(), out.size() - 1);
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    out[n] = 0;
}

}  // namespace

std::uint16_t FrameChecksum(std::span<const std::uint8_t, kFrameSize> bytes)
{
    // Only bytes 0..61 are summed, leaving the checksum bytes out. The largest sum is 62 × 255 =
    // 15810, which already fits below 65536.
    const unsigned sum = std::accumulate(bytes.begin(), bytes.begin() + kChecksumOffset, 0u);
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void SetChecksum(CPedalFrame& frame)
{
    const std::uint16_t sum = FrameChecksum(frame);
    // The checksum is stored low byte first, the order ChecksumHolds reads it back in.
    frame[kChecksumOffset] = static_cast<std::uint8_t>(sum & 0xFF);
    frame[kChecksumOffset + 1] = static_cast<std::uint8_t>(sum >> 8);
}

bool ChecksumHolds(std::span<const std::uint8_t, kFrameSize> bytes)
{
    const unsigned stored = bytes[kChecksumOffset] | (bytes[kChecksumOffset + 1] << 8);
    return stored == FrameChecksum(bytes);
}

CPedalFrame BuildFrame(const CPedalCommand& command, std::span<const std::uint8_t> payload)
{
    // Zero-initialisation leaves every byte the payload does not cover at zero before the checksum
    // is taken.
    CPedalFrame frame{};
    frame[0] = command.code;
    frame[1] = command.lengthByte;
    std::copy_n(payload.begin(), std::min(payload.size(), kPayloadSize),
                frame.begin() + kPayloadOffset);
    SetChecksum(frame);
    return frame;
}

CPedalFrame BuildRequestChallengeFrame(const CHandshakeToken& token)
{
    return BuildFrame(PedalCommands::kRequestChallenge, token);
}

CPedalFrame BuildAnswerChallengeFrame(std::uint32_t answer)
{
    // Unlike the little-endian fields, the answer goes most significant byte first: 0x11223344
    // becomes 11 22 33 44.
    const std::array<std::uint8_t, 4> payload{
        static_cast<std::uint8_t>(answer >> 24), static_cast<std::uint8_t>(answer >> 16),
        static_cast<std::uint8_t>(answer >> 8), static_cast<std::uint8_t>(answer)};
    return BuildFrame(PedalCommands::kAnswerChallenge, payload);
}

CPedalFrame BuildEnterUpdateModeFrame(std::string_view updateAccessToken)
{
    // Payload offsets are frame offsets minus 2: size byte at 2, model field
    // at 3..22, access token with its zero byte at 23..52.
    std::array<std::uint8_t, kPayloadSize> payload{};
    payload[0] = kModelFieldSize;
    PutTerminatedText(std::span(payload).subspan(1, kModelFieldSize), kModelField);
    // The token field holds 30 bytes: 29 characters and their zero. A longer token is cut to 29.
    PutTerminatedText(std::span(payload).subspan(1 + kModelFieldSize, kUpdateAccessTokenLength + 1),
                      updateAccessToken);
    return BuildFrame(PedalCommands::kEnterUpdateMode, payload);
}

CPedalFrame BuildEraseApplicationAreaFrame()
{
    std::array<std::uint8_t, 6> payload{};
    // The address comes first, then the 16-bit erase count, low byte first: 10 becomes 0A 00.
    PutLe32(payload, 0, kApplicationAddress);
    payload[4] = static_cast<std::uint8_t>(kEraseCount & 0xFF);
    payload[5] = static_cast<std::uint8_t>(kEraseCount >> 8);
    return BuildFrame(PedalCommands::kEraseApplicationArea, payload);
}

CPedalFrame BuildWriteChunkFrame(std::uint32_t chunkIndex,
                                 std::span<const std::uint8_t, kChunkSize> data)
{
    std::array<std::uint8_t, 4 + kChunkSize> payload{};
    // Each chunk's address follows from its index: chunk 3 goes to 0x08008000 + 20 × 3 =
    // 0x0800803C.
    PutLe32(payload, 0, kApplicationAddress + static_cast<std::uint32_t>(kChunkSize) * chunkIndex);
    std::copy(data.begin(), data.end(), payload.begin() + 4);
    return BuildFrame(PedalCommands::kWriteChunk, payload);
}

CPedalFrame BuildClosingTokenFrame(const CPedalCommand& command, std::string_view token)
{
    std::array<std::uint8_t, kPayloadSize> payload{};
    // The whole 60-byte payload is the field, so a 59-character closing token fits exactly with
    // its zero.
    PutTerminatedText(payload, token);
    return BuildFrame(command, payload);
}

CPedalFrame BuildEchoDeviceValueFrame(std::span<const std::uint8_t, kDeviceValueSize> value)
{
    return BuildFrame(PedalCommands::kEchoDeviceValue, value);
}

std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}
