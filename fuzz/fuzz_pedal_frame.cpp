// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the pedal's command frames. The first 64 bytes are a
// reply as the pedal sends it: its checksum is judged as the sum of bytes
// 0..61 says, the same twice, and the challenge fields read little-endian.
// The rest chooses the fields of frames the builder makes; each frame gives
// its fields back and holds its checksum.
#include "fuzz/FuzzSupport.h"
#include "link/PedalFrame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Adds bytes 0 to kChecksumOffset-1 in an unsigned and keeps the low 16 bits. This gives the tests
// their own sum, separate from FrameChecksum, to compare against.
std::uint16_t SumOfBytes(const std::uint8_t* bytes)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < kChecksumOffset; ++i)
        sum += bytes[i];
    return static_cast<std::uint16_t>(sum);
}

// Byte 0 is the lowest byte, so 01 02 03 04 reads as 0x04030201.
std::uint32_t Le32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
           | std::uint32_t(bytes[3]) << 24;
}

// Byte 0 is the highest byte, so 01 02 03 04 reads as 0x01020304. Only the challenge answer is
// read this way.
std::uint32_t Be32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8
           | std::uint32_t(bytes[3]);
}

// An empty range counts as all zero, which matters when the payload fills the whole field.
bool AllZero(const std::uint8_t* begin, const std::uint8_t* end)
{
    return std::all_of(begin, end, [](std::uint8_t b) { return b == 0; });
}

// The caller must pass at least kFrameSize bytes; only the first kFrameSize bytes are used.
void CheckReply(const std::uint8_t* data)
{
    // A heap copy of exactly one report: a read past it is caught.
    const auto copy = std::make_unique<std::uint8_t[]>(kFrameSize);
    std::memcpy(copy.get(), data, kFrameSize);
    const std::span<const std::uint8_t, kFrameSize> reply(copy.get(), kFrameSize);

    const std::uint16_t sum = SumOfBytes(copy.get());
    FuzzCheck(FrameChecksum(reply) == sum, "the checksum is the sum of bytes 0..61");
    const bool holds = ChecksumHolds(reply);
    FuzzCheck(holds == ChecksumHolds(reply), "the same reply gets the same verdict twice");
    // Both checksum bytes are promoted to int before the shift, so the high byte is not lost.
    FuzzCheck(holds == ((copy[kChecksumOffset] | copy[kChecksumOffset + 1] << 8) == sum),
              "a reply holds its checksum when bytes 62..63 carry the sum, low byte first");
    // The three fixed offsets are checked along with the last four bytes of the frame, so the read
    // at the very end stays inside the span.
    for (std::size_t offset : {std::size_t(2), std::size_t(6), std::size_t(10), kFrameSize - 4})
        FuzzCheck(ReadLe32(reply, offset) == Le32(copy.get() + offset), "fields read little-endian");

    CPedalReply fixed;
    std::copy(copy.get(), copy.get() + kFrameSize, fixed.begin());
    // SetChecksum runs on a copy, which lets the check confirm that bytes before kChecksumOffset
    // match the original.
    SetChecksum(fixed);
    FuzzCheck(ChecksumHolds(fixed) && std::equal(fixed.begin(), fixed.begin() + kChecksumOffset, copy.get()),
              "setting the checksum changes bytes 62..63 only");
    // One changed byte before the checksum is always noticed.
    const std::size_t at = copy[0] % kChecksumOffset;
    // The byte grows by 1 to 255, never 256, so it always takes a new value. The 16-bit sum then
    // moves by a nonzero amount under 256, which cannot cancel out. For example, 250 plus 10 wraps
    // to 4, and the sum drops by 246.
    fixed[at] = static_cast<std::uint8_t>(fixed[at] + 1 + copy[1] % 255);
    FuzzCheck(!ChecksumHolds(fixed), "a changed byte breaks the checksum");
}

// Byte 0 must be the command code and byte 1 its length byte, whatever the payload.
void CheckFrame(const CPedalFrame& frame, const CPedalCommand& command, const char* what)
{
    FuzzCheck(frame[0] == command.code && frame[1] == command.lengthByte, what);
    FuzzCheck(ChecksumHolds(frame), "a built frame holds its checksum");
}

// The text with its zero byte in a field of `field` bytes, cut to keep the zero.
bool HoldsText(const std::uint8_t* at, std::size_t field, const std::string& text)
{
    // At most field-1 text bytes fit, so the zero always lands inside the field. In a 60-byte
    // field, a 100-character text keeps 59 characters and has its zero at offset 59. The field
    // must be at least one byte.
    const std::size_t n = std::min(text.size(), field - 1);
    return std::memcmp(at, text.data(), n) == 0 && at[n] == 0;
}

void CheckBuilders(FuzzedDataProvider& input)
{
    const CPedalCommand table[] = {
        PedalCommands::kRequestChallenge, PedalCommands::kAnswerChallenge,
        PedalCommands::kQueryFirmwareVersion, PedalCommands::kPrepareUpdate,
        PedalCommands::kEnterUpdateMode, PedalCommands::kEraseApplicationArea,
        PedalCommands::kWriteChunk, PedalCommands::kClosingTokenOne,
        PedalCommands::kClosingTokenTwo, PedalCommands::kFetchDeviceValue,
        PedalCommands::kEchoDeviceValue, PedalCommands::kFinishUpdate};
    // The input picks any one of the listed commands, so every code goes through BuildFrame.
    const CPedalCommand& command = table[input.ConsumeIntegralInRange<std::size_t>(0, std::size(table) - 1)];

    // The length can run up to 8 bytes past kPayloadSize, so cutting a long payload is exercised
    // as well as zero-filling a short one.
    const std::vector<std::uint8_t> payload = input.ConsumeBytes<std::uint8_t>(
        input.ConsumeIntegralInRange<std::size_t>(0, kPayloadSize + 8));
    const CPedalFrame frame = BuildFrame(command, payload);
    CheckFrame(frame, command, "a frame carries its code and length byte");
    const std::size_t kept = std::min(payload.size(), kPayloadSize);
    FuzzCheck(std::equal(payload.begin(), payload.begin() + std::ptrdiff_t(kept), frame.begin() + kPayloadOffset)
                  && AllZero(frame.data() + kPayloadOffset + kept, frame.data() + kChecksumOffset),
              "the payload from byte 2, cut at 60 bytes, zeros after it");

    const std::uint32_t answer = input.ConsumeIntegral<std::uint32_t>();
    const CPedalFrame answerFrame = BuildAnswerChallengeFrame(answer);
    CheckFrame(answerFrame, PedalCommands::kAnswerChallenge, "the answer frame");
    FuzzCheck(Be32(answerFrame.data() + 2) == answer, "the answer reads back big-endian from byte 2");

    const std::uint32_t index = input.ConsumeIntegral<std::uint32_t>();
    // Zero-filled first, so a short input leaves the rest of the chunk as zeros.
    std::array<std::uint8_t, kChunkSize> chunk{};
    const std::vector<std::uint8_t> chunkBytes = input.ConsumeBytes<std::uint8_t>(kChunkSize);
    std::copy(chunkBytes.begin(), chunkBytes.end(), chunk.begin());
    const CPedalFrame chunkFrame = BuildWriteChunkFrame(index, chunk);
    CheckFrame(chunkFrame, PedalCommands::kWriteChunk, "the chunk frame");
    // The expected address is cut to 32 bits by the cast, so a large index wraps the same way on
    // both sides.
    FuzzCheck(ReadLe32(chunkFrame, 2) == std::uint32_t(kApplicationAddress + kChunkSize * index)
                  && std::equal(chunk.begin(), chunk.end(), chunkFrame.begin() + 6),
              "the chunk frame gives back its address and data");

    // Tokens can be up to twice the payload field, so cutting at the field edge is reached.
    const std::string token = input.ConsumeRandomLengthString(2 * kPayloadSize);
    const CPedalCommand& closing = input.ConsumeBool() ? PedalCommands::kClosingTokenOne : PedalCommands::kClosingTokenTwo;
    const CPedalFrame closingFrame = BuildClosingTokenFrame(closing, token);
    CheckFrame(closingFrame, closing, "the closing token frame");
    FuzzCheck(HoldsText(closingFrame.data() + kPayloadOffset, kPayloadSize, token),
              "the closing token frame gives back its token");

    const CPedalFrame modeFrame = BuildEnterUpdateModeFrame(token);
    CheckFrame(modeFrame, PedalCommands::kEnterUpdateMode, "the update mode frame");
    // Byte 2 holds the model field size. The model text starts at byte 3, and the access token
    // follows in a field one byte longer than the token, leaving room for its zero.
    FuzzCheck(modeFrame[2] == kModelFieldSize
                  && HoldsText(modeFrame.data() + 3, kModelFieldSize, std::string(kModelField))
                  && HoldsText(modeFrame.data() + 3 + kModelFieldSize, kUpdateAccessTokenLength + 1, token),
              "the update mode frame gives back the model and the access token");

    CHandshakeToken handshake{};
    const std::vector<std::uint8_t> handshakeBytes = input.ConsumeBytes<std::uint8_t>(handshake.size());
    // A short input leaves the tail of the zero-initialised handshake token as zeros.
    std::copy(handshakeBytes.begin(), handshakeBytes.end(), handshake.begin());
    const CPedalFrame challengeFrame = BuildRequestChallengeFrame(handshake);
    CheckFrame(challengeFrame, PedalCommands::kRequestChallenge, "the challenge request frame");
    FuzzCheck(std::equal(handshake.begin(), handshake.end(), challengeFrame.begin() + kPayloadOffset),
              "the challenge request gives back its token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reply checks and the echo frame need one whole frame.
    if (size >= kFrameSize) {
        CheckReply(data);
        // The device value of a fetch reply goes back in the echo frame.
        CPedalReply reply;
        std::copy(data, data + kFrameSize, reply.begin());
        // The device value is the kDeviceValueSize bytes of the reply starting at byte 2.
        const CPedalFrame echo = BuildEchoDeviceValueFrame(std::span(reply).subspan<2, kDeviceValueSize>());
        CheckFrame(echo, PedalCommands::kEchoDeviceValue, "the echo frame");
        FuzzCheck(std::equal(data + 2, data + 2 + kDeviceValueSize, echo.begin() + kPayloadOffset),
                  "the echo frame carries the fetched value");
    }
    // The builders get what follows the first frame. A shorter input leaves them an empty
    // provider, so they run on its default values.
    FuzzedDataProvider input(data + std::min(size, kFrameSize), size - std::min(size, kFrameSize));
    CheckBuilders(input);
    return 0;
}
