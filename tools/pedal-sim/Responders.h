// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pedal's side of the two protocols: what it answers to one request.
#include "pedal-sim/SimState.h"

#include <vector>

namespace PedalSimDetail {

inline constexpr std::uint8_t kRejectCode = 0xEE;
inline constexpr long kRestartUs = 2000 * 1000L;   // a kind-2 pedal after "prepare update"
inline constexpr long kWakeUpUs = 7000 * 1000L;    // a kind-1 pedal after the wake command

// Command channel (kinds 2 and 3; kind 1 answers the version query). frame is
// 64 bytes whose checksum holds.
CAnswer RespondToFrame(CSimPedal& pedal, const std::uint8_t* frame);

// Raw-HID packets of the kind-1 update: 64 bytes starting 0x0D 0x0A.
bool IsRawPacket(const CSimPedal& pedal, const std::uint8_t* bytes);
// The request's fault target; false for a packet the pedal does not know.
bool RawTarget(const CSimPedal& pedal, const std::uint8_t* bytes, ETarget& target);
// faults are those aimed at this request; the packet-specific ones
// (wrong-ack, match-on, never-match, reject) shape the answer.
CAnswer RespondToPacket(CSimPedal& pedal, const std::uint8_t* bytes, const std::vector<CFault>& faults);
// The reply of an unlock step that does not match.
std::array<std::uint8_t, kFrameBytes> NonMatchingUnlockReply();

}  // namespace PedalSimDetail
