// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keys shared with the pedal's firmware, read from the keys file
// (pedal-keys.conf). Values never appear in messages or logs.
#include "link/PedalFrame.h"

#include <cstdint>
#include <string>
#include <string_view>

struct CPedalKeys {
    std::string updateAccessToken;  // 29 ASCII letters and digits
    std::string closingToken1;      // 59 ASCII letters and digits
    std::string closingToken2;      // 59 ASCII letters and digits
    std::uint32_t handshakeK0 = 0;
    std::uint32_t handshakeK1 = 0;
    std::uint32_t handshakeK2 = 0;
    std::uint16_t unlockValue = 0;  // high byte first on the wire

    std::uint8_t UnlockHigh() const { return static_cast<std::uint8_t>(unlockValue >> 8); }
    std::uint8_t UnlockLow() const { return static_cast<std::uint8_t>(unlockValue & 0xFF); }
};

// Parses the text of a keys file: lines "name = value", '#' starts a comment.
// On failure, error names the line and the key, never a value.
bool ParsePedalKeys(std::string_view text, CPedalKeys& keys, std::string& error);

// Reads and parses a keys file; error starts with the path.
bool LoadPedalKeys(const std::string& path, CPedalKeys& keys, std::string& error);

// The 60-byte handshake token: closing token 1 XOR closing token 2, each with
// its terminating zero byte.
CHandshakeToken HandshakeToken(const CPedalKeys& keys);

// The handshake answer to the challenge fields c0, c1, c2 (32-bit wrapping).
std::uint32_t HandshakeAnswer(const CPedalKeys& keys, std::uint32_t c0, std::uint32_t c1,
                              std::uint32_t c2);
