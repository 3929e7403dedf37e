// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte helpers of the virtual pedal, written from the wire protocols alone:
// the pedal checks what the program sends with its own arithmetic.
#include <cstddef>
#include <cstdint>
#include <string>

namespace PedalSimDetail {

inline constexpr std::size_t kFrameBytes = 64;    // a command frame, a reply report
inline constexpr std::size_t kOutReportBytes = 65; // report id 0, then 64 bytes

// 16-bit sum of the first 62 bytes of a frame.
inline std::uint16_t Sum62(const std::uint8_t* frame)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < 62; ++i)
        sum += frame[i];
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

inline bool SumHolds(const std::uint8_t* frame)
{
    return Sum62(frame) == (frame[62] | (frame[63] << 8));
}

inline void StoreSum(std::uint8_t* frame)
{
    const std::uint16_t sum = Sum62(frame);
    frame[62] = static_cast<std::uint8_t>(sum);
    frame[63] = static_cast<std::uint8_t>(sum >> 8);
}

inline std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

inline std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

inline void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// CRC-16/XMODEM, bit by bit (the program uses a table).
inline std::uint16_t BitwiseCrc16(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string Hex(const std::uint8_t* data, std::size_t length);

}  // namespace PedalSimDetail
