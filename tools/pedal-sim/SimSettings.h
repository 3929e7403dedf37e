// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings of the virtual pedal and their text forms (see PedalSim.h).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace PedalSimDetail {

struct CSimId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool operator==(const CSimId&) const = default;
    bool operator<(const CSimId& o) const { return vendor != o.vendor ? vendor < o.vendor : product < o.product; }
};
inline constexpr CSimId kSimRawHidId{0x0416, 0x5020};
std::string IdText(CSimId id);

// The values the pedal's firmware shares with the program, as the pedal
// keeps them.
struct CSimKeys {
    std::string accessToken;
    std::string closing1;
    std::string closing2;
    std::uint32_t k0 = 0, k1 = 0, k2 = 0;
    std::uint8_t unlockHigh = 0, unlockLow = 0;
};
// Reads name = value lines; false with a reason that names no value.
bool ReadSimKeys(const std::string& path, CSimKeys& keys, std::string& error);
// The pedal's answer to its own challenge fields.
std::uint32_t ExpectedAnswer(const CSimKeys& keys, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2);

// What a fault is aimed at: a command code of the command channel, or one
// request kind of the raw-HID update.
enum class ETarget { Code, Wake, Unlock1, Unlock2, Data, Check };

enum class EFaultKind {
    Silent,       // never answered
    WrongCode,    // reply code (raw HID: byte 4) replaced
    Short,        // 8-byte reply
    ReadError,    // the read of the reply fails
    WriteError,   // the write is refused
    BadChecksum,  // reply checksum spoilt
    Delay,        // reply comes `value` ms late
    Unplug,       // the pedal goes away at this request: it and everything after fails
    WrongAck,     // data acknowledgement carries the next packet number
    MatchOn,      // unlock: the reply matches only on read `value` (1-based)
    NeverMatch,   // unlock: no reply ever matches
    Reject,       // check packet: verdict 0x00 whatever the CRC
};

struct CFault {
    ETarget target = ETarget::Code;
    std::uint8_t code = 0;   // ETarget::Code
    int ordinal = 0;         // 0: every request of the target; N: only the Nth
    EFaultKind kind = EFaultKind::Silent;
    int value = 0;
};

struct CConfig {
    std::vector<CSimId> ids{{0x84FE, 0x0017}};
    std::vector<CSimId> denied;   // present ids whose node this user may not open
    std::optional<CSimKeys> keys;
    std::string keysError;  // why keys is empty
    std::array<std::uint8_t, 3> version{1, 0, 12};
    std::array<std::uint32_t, 3> challenge{0x1A2B3C4D, 0x5E6F7081, 0x92A3B4C5};
    std::vector<CFault> faults;
    bool virtualClock = false;
    long latencyUs = 0;     // every reply comes this long after its request
};

bool ParseIds(const std::string& text, std::vector<CSimId>& ids);
bool ParseVersion(const std::string& text, std::array<std::uint8_t, 3>& version);
bool ParseChallenge(const std::string& text, std::array<std::uint32_t, 3>& challenge);
bool ParseFaults(const std::string& text, std::vector<CFault>& faults);
// "MS" or "Nus".
bool ParseLatency(const std::string& text, long& microseconds);

}  // namespace PedalSimDetail
