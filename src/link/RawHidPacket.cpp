// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/RawHidPacket.h"

#include <algorithm>

namespace {

// Entry i is byte i shifted into the top of a zero register and run through eight MSB-first steps
// with the polynomial 0x1021.
constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}
// Built at compile time, since MakeCrcTable is constexpr.
constexpr auto kCrcTable = MakeCrcTable();

// CR LF 'p' at 0..2 and CR LF at 7..8; byte 3 only when withLength.
bool Framed(std::span<const std::uint8_t> r, bool withLength)
{
    // The size test comes first, so a shorter reply is rejected before any byte is indexed.
    return r.size() >= kRawReplySize && r[0] == 0x0D && r[1] == 0x0A && r[2] == 'p'
           && (!withLength || r[3] == 0x03) && r[7] == 0x0D && r[8] == 0x0A;
}

bool Holds(std::span<const std::uint8_t> r, std::uint8_t code, std::uint8_t v1, std::uint8_t v2)
{
    return Framed(r, true) && r[4] == code && r[5] == v1 && r[6] == v2;
}

}  // namespace

std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    // Each byte selects a table entry by the register's high byte XOR the byte, and the register
    // shifts left by 8; empty input gives 0, and "123456789" gives 0x31C3, the standard check
    // value.
    for (std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
    return crc;
}

CRawCommand BuildRawCommand(std::uint8_t code, std::uint8_t arg1, std::uint8_t arg2)
{
    return {0x0D, 0x0A, 'p', 0x03, code, arg1, arg2, 0x0D, 0x0A};
}

CRawCheckPacket BuildCheckPacket(std::uint16_t crc)
{
    // The CRC is split low byte first into the two arguments, so 0x31C3 gives C3 then 31; the
    // tenth byte stays 0 from the value initialisation.
    const CRawCommand command = BuildRawCommand(kRawCheckCode, static_cast<std::uint8_t>(crc & 0xFF),
                                                 static_cast<std::uint8_t>(crc >> 8));
    CRawCheckPacket packet{};
    std::copy(command.begin(), command.end(), packet.begin());
    return packet;
}

std::vector<std::uint8_t> BuildDataPacket(std::uint16_t number, std::span<const std::uint8_t> data)
{
    // Data beyond 32 bytes is dropped, so the caller slices the image into packets itself.
    const std::size_t n = std::min(data.size(), kRawPacketData);
    std::vector<std::uint8_t> packet(n + 8);
    packet[0] = 0x0D;
    packet[1] = 0x0A;
    packet[2] = 't';
    // The length byte counts the two number bytes plus the data: 34 for a full packet of 32 data
    // bytes, which makes the packet 40 bytes long with CR LF at 38 and 39.
    packet[3] = static_cast<std::uint8_t>(n + 2);
    packet[4] = static_cast<std::uint8_t>(number & 0xFF);
    packet[5] = static_cast<std::uint8_t>(number >> 8);
    std::copy_n(data.begin(), n, packet.begin() + 6);
    packet[6 + n] = 0x0D;
    packet[7 + n] = 0x0A;
    return packet;
}

bool UnlockOneReplyMatches(std::span<const std::uint8_t> reply, std::uint8_t u1, std::uint8_t u2)
{
    // Either the fixed pair 00 01 or the caller's pair is accepted.
    return Holds(reply, kRawModeCode, 0x00, 0x01) || Holds(reply, kRawModeCode, u1, u2);
}

bool UnlockTwoReplyMatches(std::span<const std::uint8_t> reply)
{
    return Holds(reply, kRawModeCode, 0x00, 0x02);
}

bool DataAckMatches(std::span<const std::uint8_t> reply, std::uint16_t number)
{
    return Holds(reply, kRawDataAckCode, static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8));
}

ECheckVerdict CheckReplyVerdict(std::span<const std::uint8_t> reply)
{
    // Byte 3 is not checked here and byte 5 is ignored; a byte 6 of 1 means accepted, and any
    // other value means rejected.
    if (!Framed(reply, false) || reply[4] != kRawCheckCode)
        return ECheckVerdict::Malformed;
    return reply[6] == 0x01 ? ECheckVerdict::Accepted : ECheckVerdict::Rejected;
}
