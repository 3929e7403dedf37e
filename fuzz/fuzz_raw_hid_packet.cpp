// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the raw-HID update packets. The first four bytes choose
// the unlock values and a packet number; the rest is a reply of any length as
// the pedal sends it. Each reply check agrees with the framing (CR LF 'p' ...
// CR LF), gives the same verdict twice and reads nothing past the reply. The
// CRC agrees with a bitwise one, and built packets give their fields back.
#include "fuzz/FuzzSupport.h"
#include "link/RawHidPacket.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

bool Framed(std::span<const std::uint8_t> r, bool withLength)
{
    return r.size() >= kRawReplySize && r[0] == '\r' && r[1] == '\n' && r[2] == 'p'
           && (!withLength || r[3] == 3) && r[7] == '\r' && r[8] == '\n';
}

bool Says(std::span<const std::uint8_t> r, std::uint8_t code, std::uint8_t v1, std::uint8_t v2)
{
    return Framed(r, true) && r[4] == code && r[5] == v1 && r[6] == v2;
}

ECheckVerdict ExpectedCheckVerdict(std::span<const std::uint8_t> r)
{
    if (!Framed(r, false) || r[4] != kRawCheckCode)
        return ECheckVerdict::Malformed;
    return r[6] == 1 ? ECheckVerdict::Accepted : ECheckVerdict::Rejected;
}

std::uint16_t BitwiseCrc(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void CheckReply(std::span<const std::uint8_t> reply, std::uint8_t u1, std::uint8_t u2, std::uint16_t number)
{
    const std::uint8_t low = number & 0xFF;
    const std::uint8_t high = number >> 8;
    const bool one = UnlockOneReplyMatches(reply, u1, u2);
    const bool two = UnlockTwoReplyMatches(reply);
    const bool ack = DataAckMatches(reply, number);
    const ECheckVerdict verdict = CheckReplyVerdict(reply);
    FuzzCheck(one == UnlockOneReplyMatches(reply, u1, u2) && two == UnlockTwoReplyMatches(reply)
                  && ack == DataAckMatches(reply, number) && verdict == CheckReplyVerdict(reply),
              "the same reply gets the same verdicts twice");
    FuzzCheck(one == (Says(reply, kRawModeCode, 0, 1) || Says(reply, kRawModeCode, u1, u2)),
              "the first unlock reply is 0x87 with 00 01 or the unlock values");
    FuzzCheck(two == Says(reply, kRawModeCode, 0, 2), "the second unlock reply is 0x87 00 02");
    FuzzCheck(ack == Says(reply, kRawDataAckCode, low, high), "a data ack names the packet, low byte first");
    FuzzCheck(verdict == ExpectedCheckVerdict(reply), "the check reply's verdict is its byte 6");
    FuzzCheck(Crc16Xmodem(reply) == BitwiseCrc(reply), "the table CRC is the bitwise CRC");
}

void CheckBuilders(std::span<const std::uint8_t> bytes, std::uint8_t u1, std::uint8_t u2, std::uint16_t number)
{
    const std::uint8_t low = number & 0xFF;
    const std::uint8_t high = number >> 8;
    // Commands built here, read back as replies.
    const std::uint8_t code = bytes.empty() ? kRawModeCode : bytes[0];
    const CRawCommand command = BuildRawCommand(code, u1, u2);
    FuzzCheck(Says(command, code, u1, u2), "a command is framed around its code and arguments");
    FuzzCheck(UnlockOneReplyMatches(command, u1, u2) == (code == kRawModeCode), "an unlock echo matches");
    FuzzCheck(DataAckMatches(BuildRawCommand(kRawDataAckCode, low, high), number), "an ack of the number matches");
    FuzzCheck(CheckReplyVerdict(command) == (code != kRawCheckCode ? ECheckVerdict::Malformed
                                             : u2 == 1 ? ECheckVerdict::Accepted
                                                       : ECheckVerdict::Rejected),
              "a command read as a check reply");

    const CRawCheckPacket check = BuildCheckPacket(number);
    FuzzCheck(Says(std::span(check).first<kRawReplySize>(), kRawCheckCode, low, high) && check[9] == 0,
              "the check packet carries the CRC low byte first, then a zero");

    const std::span<const std::uint8_t> data = bytes.first(std::min(bytes.size(), kRawPacketData + 4));
    const std::vector<std::uint8_t> packet = BuildDataPacket(number, data);
    const std::size_t n = std::min(data.size(), kRawPacketData);
    FuzzCheck(packet.size() == n + 8 && packet[0] == '\r' && packet[1] == '\n' && packet[2] == 't'
                  && packet[3] == n + 2 && packet[4] == low && packet[5] == high
                  && std::equal(data.begin(), data.begin() + std::ptrdiff_t(n), packet.begin() + 6)
                  && packet[6 + n] == '\r' && packet[7 + n] == '\n',
              "a data packet gives back its number and up to 32 bytes");

    // The CRC of the bytes followed by their CRC, high byte first, is zero.
    std::vector<std::uint8_t> sealed(bytes.begin(), bytes.end());
    const std::uint16_t crc = Crc16Xmodem(bytes);
    sealed.push_back(static_cast<std::uint8_t>(crc >> 8));
    sealed.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    FuzzCheck(Crc16Xmodem(sealed) == 0, "bytes followed by their CRC check to zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t u1 = data[0];
    const std::uint8_t u2 = data[1];
    const std::uint16_t number = static_cast<std::uint16_t>(data[2] | data[3] << 8);
    // The reply ends where the input ends, so a read past it is caught.
    const std::span<const std::uint8_t> reply(data + 4, size - 4);
    CheckReply(reply, u1, u2, number);
    CheckBuilders(reply, u1, u2, number);
    return 0;
}
