// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of the command channel: the builders' bytes and the checksum rule.
#include "link/PedalFrame.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace {

// A 64-byte frame from a few runs of bytes at given offsets; the rest zero.
CPedalFrame Bytes(std::map<std::size_t, std::vector<std::uint8_t>> runs)
{
    // frame{} zeroes all 64 bytes, so only the given runs are non-zero. The map visits offsets in
    // increasing order.
    CPedalFrame frame{};
    for (const auto& [offset, bytes] : runs)
        std::copy(bytes.begin(), bytes.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset));
    return frame;
}

std::vector<std::uint8_t> Text(const std::string& s)
{
    return {s.begin(), s.end()};
}

std::array<std::uint8_t, kChunkSize> Chunk(std::uint8_t first)
{
    std::array<std::uint8_t, kChunkSize> data{};
    // The bytes wrap at 256 because they are uint8. For example, Chunk(0xF0) gives 0xF0..0xFF and
    // then 0x00..0x03 across its 20 bytes.
    std::iota(data.begin(), data.end(), first);
    return data;
}

struct FrameCase {
    const char* name;
    CPedalFrame built;
    CPedalFrame expected;  // checksum included, computed by hand
};

// Test names come from the case names; parameters print as their name.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, BuildsTheExactBytes)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(c.built, c.expected);
}

// These 29 characters are the most the access field holds: it runs from byte 23 and keeps byte 52
// for the terminator.
const std::string kAccess = "Abcdefghijklmnopqrstuvwxyz012";
const std::string kClosing(59, 'a');
// Checksum of the enter-update-mode frame: code, length, size byte, model, token.
constexpr unsigned kModelSum = 1374;   // byte sum of "QUERTAN LOOPER MINI"
constexpr unsigned kAccessSum = 2962;  // byte sum of kAccess

// std::iota fills all but the last position, so that one keeps the zero from t{}. The request
// frame below carries the 59 filled bytes at offsets 2..60.
CHandshakeToken CountingToken()
{
    CHandshakeToken t{};
    std::iota(t.begin(), t.end() - 1, 1);  // 1..59, position 59 zero
    return t;
}

// Each built frame is compared byte for byte with one made by hand. Its checksum is the sum of
// bytes 0..61, stored low byte first at 62..63. For QueryVersion, 0x07 + 0x09 = 0x10 gives 10 00.
INSTANTIATE_TEST_SUITE_P(
    CommandTable, FrameTest,
    ::testing::Values(
        FrameCase{"QueryVersion", BuildFrame(PedalCommands::kQueryFirmwareVersion),
                  Bytes({{0, {0x07, 0x09}}, {62, {0x10, 0x00}}})},
        FrameCase{"FetchDeviceValue", BuildFrame(PedalCommands::kFetchDeviceValue),
                  Bytes({{0, {0x11, 0x00}}, {62, {0x11, 0x00}}})},
        FrameCase{"PrepareUpdate", BuildFrame(PedalCommands::kPrepareUpdate),
                  Bytes({{0, {0x09, 0x00}}, {62, {0x09, 0x00}}})},
        FrameCase{"FinishUpdate", BuildFrame(PedalCommands::kFinishUpdate),
                  Bytes({{0, {0x0C, 0x00}}, {62, {0x0C, 0x00}}})},
        FrameCase{"Erase", BuildEraseApplicationAreaFrame(),
                  Bytes({{0, {0x06, 0x06, 0x00, 0x80, 0x00, 0x08, 0x0A, 0x00}}, {62, {0x9E, 0x00}}})},
        // Chunk 1 of a 25-byte image is sent first: address 0x08008014.
        FrameCase{"WriteChunkOne", BuildWriteChunkFrame(1, Chunk(0xF0)),
                  Bytes({{0, {0x03, 0x18, 0x14, 0x80, 0x00, 0x08}},
                         {6, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
                              0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x00, 0x01, 0x02, 0x03}},
                         // 0x03+0x18+0x14+0x80+0x08 = 0xB7, plus 0xF0..0xFF and 0..3 = 3966
                         {62, {(0xB7 + 3966) & 0xFF, (0xB7 + 3966) >> 8}}})},
        FrameCase{"WriteChunkHighIndex", BuildWriteChunkFrame(0x10000, Chunk(0)),
                  // 0x08008000 + 20 * 65536 = 0x08148000
                  Bytes({{0, {0x03, 0x18, 0x00, 0x80, 0x14, 0x08}},
                         {6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
                         {62, {0x75, 0x01}}})},  // 183 + 190 = 373
        FrameCase{"AnswerIsBigEndian", BuildAnswerChallengeFrame(0x11223344),
                  Bytes({{0, {0x03, 0x04, 0x11, 0x22, 0x33, 0x44}}, {62, {0xB1, 0x00}}})},
        FrameCase{"RequestChallenge", BuildRequestChallengeFrame(CountingToken()),
                  // 0x01 + 0x3C + (1+..+59 = 1770) = 1831 = 0x0727
                  [] {
                      // Offset 61 stays zero after the 59-byte token run.
                      CPedalFrame f = Bytes({{0, {0x01, 0x3C}}, {62, {0x27, 0x07}}});
                      std::iota(f.begin() + 2, f.begin() + 61, 1);
                      return f;
                  }()},
        FrameCase{"EnterUpdateMode", BuildEnterUpdateModeFrame(kAccess),
                  Bytes({{0, {0x13, 0x33, 0x14}},
                         {3, Text("QUERTAN LOOPER MINI")},
                         {23, Text(kAccess)},
                         {62, {(0x13 + 0x33 + 0x14 + kModelSum + kAccessSum) & 0xFF,
                               (0x13 + 0x33 + 0x14 + kModelSum + kAccessSum) >> 8}}})},
        FrameCase{"ClosingTokenTwo", BuildClosingTokenFrame(PedalCommands::kClosingTokenTwo, kClosing),
                  // 0x0F + 0x3C + 59 * 'a' (97) = 5798 = 0x16A6
                  Bytes({{0, {0x0F, 0x3C}}, {2, Text(kClosing)}, {62, {0xA6, 0x16}}})},
        FrameCase{"EchoDeviceValue",
                  BuildEchoDeviceValueFrame(std::array<std::uint8_t, kDeviceValueSize>{
                      0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}),
                  Bytes({{0, {0x0D, 0x0C, 0xFF}}, {13, {0x01}}, {62, {0x19, 0x01}}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Both kAnswerChallenge and kWriteChunk use code 0x03. Their length bytes (0x04 and 0x18) and
// reply codes (0x04 and 0x0B) tell them apart. Erasing waits 5000 ms; every other replying command
// waits 500 ms.
TEST(FrameTest, CommandTableRepliesAndWaits)
{
    struct Row { CPedalCommand command; std::uint8_t code, length; bool reply; std::uint8_t replyCode; int waitMs; };
    using namespace PedalCommands;
    const Row rows[] = {
        {kRequestChallenge, 0x01, 0x3C, true, 0x05, 500},  {kAnswerChallenge, 0x03, 0x04, true, 0x04, 500},
        {kQueryFirmwareVersion, 0x07, 0x09, true, 0x08, 500}, {kPrepareUpdate, 0x09, 0x00, false, 0, 0},
        {kEnterUpdateMode, 0x13, 0x33, true, 0x14, 500},   {kEraseApplicationArea, 0x06, 0x06, true, 0x09, 5000},
        {kWriteChunk, 0x03, 0x18, true, 0x0B, 500},        {kClosingTokenOne, 0x0E, 0x3C, false, 0, 0},
        {kClosingTokenTwo, 0x0F, 0x3C, false, 0, 0},       {kFetchDeviceValue, 0x11, 0x00, true, 0x12, 500},
        {kEchoDeviceValue, 0x0D, 0x0C, true, 0x10, 500},   {kFinishUpdate, 0x0C, 0x00, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.code));
        EXPECT_EQ(r.command.code, r.code);
        EXPECT_EQ(r.command.lengthByte, r.length);
        EXPECT_EQ(r.command.expectsReply, r.reply);
        // replyCode and waitMs are checked only for commands that expect a reply.
        if (r.reply) {
            EXPECT_EQ(r.command.replyCode, r.replyCode);
            EXPECT_EQ(r.command.waitMs, r.waitMs);
        }
    }
}

// An 80-character closing token is cut to 59 bytes at 2..60, so byte 61 stays zero. A 40-character
// access token is cut to 29 bytes at 23..51, so bytes 52 and 53 stay zero.
TEST(FrameTest, TokensLongerThanTheirFieldKeepTheTerminator)
{
    const CPedalFrame closing = BuildClosingTokenFrame(PedalCommands::kClosingTokenOne, std::string(80, 'b'));
    EXPECT_EQ(closing[60], 'b');
    EXPECT_EQ(closing[61], 0);
    const CPedalFrame enter = BuildEnterUpdateModeFrame(std::string(40, 'c'));
    EXPECT_EQ(enter[51], 'c');
    EXPECT_EQ(enter[52], 0);
    EXPECT_EQ(enter[53], 0);
    // The checksum is computed over the cut bytes, so the frames still pass ChecksumHolds.
    EXPECT_TRUE(ChecksumHolds(closing));
    EXPECT_TRUE(ChecksumHolds(enter));
}

// Only 60 payload bytes fit, at offsets 2..61. The other 10 are dropped rather than spilling into
// the checksum.
TEST(FrameTest, PayloadBeyondSixtyBytesIsCut)
{
    const std::vector<std::uint8_t> payload(70, 0x01);
    const CPedalFrame frame = BuildFrame(PedalCommands::kRequestChallenge, payload);
    // 0x01 + 0x3C + 60 ones = 121; bytes 62..63 hold the checksum, not payload.
    EXPECT_EQ(frame[61], 0x01);
    EXPECT_EQ(frame[62], 121);
    EXPECT_EQ(frame[63], 0);
}

struct ChecksumCase {
    const char* name;
    CPedalFrame bytes;
    bool holds;
};

// Test names come from the case names; parameters print as their name.
void PrintTo(const ChecksumCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

// ChecksumHolds sums bytes 0..61 and compares the total with the little-endian 16-bit value at
// 62..63.
TEST_P(ChecksumTest, JudgesStoredChecksum)
{
    EXPECT_EQ(ChecksumHolds(GetParam().bytes), GetParam().holds);
}

// The sum of the first 62 bytes is 15810, which still fits in 16 bits, so no wrap is tested here.
CPedalFrame AllFF()
{
    CPedalFrame f;
    f.fill(0xFF);
    // 62 * 255 = 15810 = 0x3DC2
    f[62] = 0xC2;
    f[63] = 0x3D;
    return f;
}

// VersionReply sums 8 + 9 + 1 + 12 = 30 = 0x1E. HighByteCounts stores 0x0108 against a sum of 8,
// so the high byte takes part in the comparison. SwappedBytes stores 0x1000 against 0x10, which
// shows the byte order matters. AllZero holds because sum 0 equals stored 0. OffByOne sums to 0x11
// but stores 0x12.
INSTANTIATE_TEST_SUITE_P(
    Replies, ChecksumTest,
    ::testing::Values(
        ChecksumCase{"VersionReply", Bytes({{0, {0x08, 0x09, 0x00, 0x01, 0x00, 0x0C}}, {62, {0x1E, 0x00}}}), true},
        ChecksumCase{"HighByteCounts", Bytes({{0, {0x08}}, {62, {0x08, 0x01}}}), false},
        ChecksumCase{"SwappedBytes", Bytes({{0, {0x10}}, {62, {0x00, 0x10}}}), false},
        ChecksumCase{"AllZero", CPedalFrame{}, true},
        ChecksumCase{"AllFF", AllFF(), true},
        ChecksumCase{"OffByOne", Bytes({{0, {0x08, 0x09}}, {62, {0x12, 0x00}}}), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
