// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command frames of the pedal's HID command channel: the command table, the
// one frame builder and the checksum. Pure byte code, no I/O.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::size_t kFrameSize = 64;       // request frame and reply report
inline constexpr std::size_t kReportSize = 65;      // output report: report id 0, then the frame
inline constexpr std::size_t kPayloadOffset = 2;
inline constexpr std::size_t kPayloadSize = 60;     // bytes 2..61
inline constexpr std::size_t kChecksumOffset = 62;  // bytes 62..63, little-endian

using CPedalFrame = std::array<std::uint8_t, kFrameSize>;
using CPedalReply = std::array<std::uint8_t, kFrameSize>;

// One row of the command table.
struct CPedalCommand {
    std::uint8_t code;
    std::uint8_t lengthByte;
    bool expectsReply;        // false: send only, nothing is read
    std::uint8_t replyCode;   // meaningful when expectsReply
    int waitMs;               // longest wait for the reply
    const char* step;         // the step's name in a failure's cause
};

inline constexpr int kReplyWaitMs = 500;
inline constexpr int kEraseWaitMs = 5000;

namespace PedalCommands {
inline constexpr CPedalCommand kRequestChallenge{0x01, 0x3C, true, 0x05, kReplyWaitMs, "request challenge"};
inline constexpr CPedalCommand kAnswerChallenge{0x03, 0x04, true, 0x04, kReplyWaitMs, "answer challenge"};
inline constexpr CPedalCommand kQueryFirmwareVersion{0x07, 0x09, true, 0x08, kReplyWaitMs, "version query"};
inline constexpr CPedalCommand kPrepareUpdate{0x09, 0x00, false, 0, 0, "prepare update"};
inline constexpr CPedalCommand kEnterUpdateMode{0x13, 0x33, true, 0x14, kReplyWaitMs, "enter update mode"};
inline constexpr CPedalCommand kEraseApplicationArea{0x06, 0x06, true, 0x09, kEraseWaitMs, "erase"};
inline constexpr CPedalCommand kWriteChunk{0x03, 0x18, true, 0x0B, kReplyWaitMs, "chunk"};
inline constexpr CPedalCommand kClosingTokenOne{0x0E, 0x3C, false, 0, 0, "closing token 1"};
inline constexpr CPedalCommand kClosingTokenTwo{0x0F, 0x3C, false, 0, 0, "closing token 2"};
inline constexpr CPedalCommand kFetchDeviceValue{0x11, 0x00, true, 0x12, kReplyWaitMs, "fetch device value"};
inline constexpr CPedalCommand kEchoDeviceValue{0x0D, 0x0C, true, 0x10, kReplyWaitMs, "echo device value"};
inline constexpr CPedalCommand kFinishUpdate{0x0C, 0x00, false, 0, 0, "finish update"};
}  // namespace PedalCommands

inline constexpr std::uint32_t kApplicationAddress = 0x08008000;
inline constexpr std::uint16_t kEraseCount = 10;
inline constexpr std::size_t kChunkSize = 20;
inline constexpr std::size_t kDeviceValueSize = 12;
inline constexpr std::size_t kHandshakeTokenSize = 60;
inline constexpr std::size_t kUpdateAccessTokenLength = 29;
inline constexpr std::size_t kClosingTokenLength = 59;
inline constexpr std::string_view kModelField = "QUERTAN LOOPER MINI";
inline constexpr std::uint8_t kModelFieldSize = 20;

using CHandshakeToken = std::array<std::uint8_t, kHandshakeTokenSize>;

// Sum of bytes 0..61 modulo 65536.
std::uint16_t FrameChecksum(std::span<const std::uint8_t, kFrameSize> bytes);
// Writes the checksum of bytes 0..61 into bytes 62..63.
void SetChecksum(CPedalFrame& frame);
// True when bytes 62..63 hold the checksum of bytes 0..61.
bool ChecksumHolds(std::span<const std::uint8_t, kFrameSize> bytes);

// The one frame builder: zeroes, code, length byte, payload from byte 2
// (at most 60 bytes; longer payloads are cut), checksum.
CPedalFrame BuildFrame(const CPedalCommand& command, std::span<const std::uint8_t> payload = {});

// Builders of the commands that carry a payload; the others are
// BuildFrame(PedalCommands::k...).
CPedalFrame BuildRequestChallengeFrame(const CHandshakeToken& token);
CPedalFrame BuildAnswerChallengeFrame(std::uint32_t answer);  // big-endian in bytes 2..5
CPedalFrame BuildEnterUpdateModeFrame(std::string_view updateAccessToken);
CPedalFrame BuildEraseApplicationAreaFrame();
CPedalFrame BuildWriteChunkFrame(std::uint32_t chunkIndex,
                                 std::span<const std::uint8_t, kChunkSize> data);
// command is kClosingTokenOne or kClosingTokenTwo.
CPedalFrame BuildClosingTokenFrame(const CPedalCommand& command, std::string_view token);
CPedalFrame BuildEchoDeviceValueFrame(std::span<const std::uint8_t, kDeviceValueSize> value);

// Little-endian reads from a reply.
std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t offset);
