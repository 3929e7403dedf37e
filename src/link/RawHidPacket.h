// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Packets of the kind-1 pedal's raw-HID update: CR LF framed commands ('p')
// and numbered data packets ('t'), their replies and the CRC. Pure bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t kRawPacketData = 32;   // image bytes per data packet
inline constexpr std::size_t kRawReplySize = 9;     // bytes of a reply that are judged
inline constexpr std::size_t kRawMaxPackets = 0x10000;   // packet numbers are 16-bit
inline constexpr std::size_t kRawMaxImageSize = kRawMaxPackets * kRawPacketData;
inline constexpr std::uint8_t kRawModeCode = 0x87;
inline constexpr std::uint8_t kRawCheckCode = 0x88;
inline constexpr std::uint8_t kRawDataAckCode = 0x90;

using CRawCommand = std::array<std::uint8_t, 9>;
using CRawCheckPacket = std::array<std::uint8_t, 10>;

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection), by table.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes);

CRawCommand BuildRawCommand(std::uint8_t code, std::uint8_t arg1, std::uint8_t arg2);
// The CRC low byte first, then one 0x00 byte.
CRawCheckPacket BuildCheckPacket(std::uint16_t crc);
// n + 8 bytes for n = data.size() (1 to 32).
std::vector<std::uint8_t> BuildDataPacket(std::uint16_t number, std::span<const std::uint8_t> data);

// Reply checks; reply holds at least kRawReplySize bytes.
// Unlock step 1 with (u1, u2): 0x87 then 0x00 0x01 or u1 u2.
bool UnlockOneReplyMatches(std::span<const std::uint8_t> reply, std::uint8_t u1, std::uint8_t u2);
// Unlock step 2: 0x87 0x00 0x02.
bool UnlockTwoReplyMatches(std::span<const std::uint8_t> reply);
bool DataAckMatches(std::span<const std::uint8_t> reply, std::uint16_t number);
enum class ECheckVerdict { Accepted, Rejected, Malformed };
ECheckVerdict CheckReplyVerdict(std::span<const std::uint8_t> reply);
