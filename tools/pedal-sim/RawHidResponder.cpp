// SPDX-License-Identifier: GPL-3.0-or-later
// The raw-HID update of a kind-1 pedal, from the packet layout alone:
// CR LF, 'p' command or 't' data, CR LF.
#include "pedal-sim/Responders.h"

#include <algorithm>

namespace PedalSimDetail {

namespace {

// Code byte of the wake and unlock commands and of their replies.
constexpr std::uint8_t kModeCode = 0x87;
// Code byte of the check command and of its reply.
constexpr std::uint8_t kCheckCode = 0x88;
// Code byte of the reply to a data packet.
constexpr std::uint8_t kDataAckCode = 0x90;

bool IsCommand(const std::uint8_t* b)
{
    // A command packet is 9 bytes: CR LF 'p', the count 3 (the code and two values), code, v1, v2,
    // CR LF.
    return b[2] == 'p' && b[3] == 0x03 && b[7] == 0x0D && b[8] == 0x0A;
}

// A data packet: its payload length, or 0 when it is not one.
std::size_t DataLength(const std::uint8_t* b)
{
    // Byte 3 counts the 2-byte packet number plus the payload, so 3 to 34 means 1 to 32 payload
    // bytes. With b[3] = 10, n is 8, the payload fills bytes 6 to 13, and CR LF must sit at bytes
    // 14 and 15.
    if (b[2] != 't' || b[3] < 3 || b[3] > 34)
        return 0;
    const std::size_t n = b[3] - 2u;
    return b[6 + n] == 0x0D && b[7 + n] == 0x0A ? n : 0;
}

CAnswer Packet(std::uint8_t code, std::uint8_t v1, std::uint8_t v2)
{
    CAnswer answer;
    answer.reply = true;
    const std::uint8_t bytes[9] = {0x0D, 0x0A, 'p', 0x03, code, v1, v2, 0x0D, 0x0A};
    std::copy(std::begin(bytes), std::end(bytes), answer.bytes.begin());
    return answer;
}

bool Has(const std::vector<CFault>& faults, EFaultKind kind, int* value = nullptr)
{
    for (const CFault& f : faults)
        if (f.kind == kind) {
            if (value)
                *value = f.value;
            return true;
        }
    return false;
}

CAnswer Unlock(CSimPedal& pedal, int step, const std::vector<CFault>& faults)
{
    // Still starting after the wake command: nothing answers.
    if (pedal.wokenAtUs < 0 || NowUsLocked() - pedal.wokenAtUs < kWakeUpUs) {
        TraceLocked("note not awake");
        return {};
    }
    // A second step before the first is rejected, and unlockStep stays unchanged.
    if (step == 2 && pedal.unlockStep < 1)
        return Packet(kModeCode, kRejectCode, kRejectCode);
    pedal.unlockStep = step;
    CAnswer answer = Packet(kModeCode, 0x00, static_cast<std::uint8_t>(step));
    // Without a MatchOn fault no extra replies are queued; match-on=K puts K-1 non-matching
    // replies ahead of the matching one. NeverMatch answers with zero values and keeps answering
    // that way.
    int matchOn = 1;
    if (Has(faults, EFaultKind::NeverMatch)) {
        answer = Packet(kModeCode, 0x00, 0x00);
        answer.endless = true;
    } else if (Has(faults, EFaultKind::MatchOn, &matchOn)) {
        answer.extraReplies = matchOn - 1;
    }
    // The second step starts a new transfer: numbering restarts at 0 and the image is emptied.
    if (step == 2) {
        pedal.nextPacket = 0;
        pedal.rawImage.clear();
    }
    return answer;
}

CAnswer Data(CSimPedal& pedal, const std::uint8_t* b, const std::vector<CFault>& faults)
{
    const std::size_t n = DataLength(b);
    // The packet number is little-endian in bytes 4 and 5; a repeated or skipped number is
    // rejected and its payload is not stored.
    const std::uint16_t number = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
    if (pedal.unlockStep != 2 || number != pedal.nextPacket)
        return Packet(kDataAckCode, kRejectCode, kRejectCode);
    pedal.rawImage.insert(pedal.rawImage.end(), b + 6, b + 6 + n);
    ++pedal.nextPacket;
    // A WrongAck fault acknowledges one number too high, though the packet itself was stored.
    const std::uint16_t ack = Has(faults, EFaultKind::WrongAck) ? number + 1 : number;
    return Packet(kDataAckCode, static_cast<std::uint8_t>(ack), static_cast<std::uint8_t>(ack >> 8));
}

CAnswer Check(CSimPedal& pedal, const std::uint8_t* b, const std::vector<CFault>& faults)
{
    // The CRC covers every stored payload byte and must appear low byte first in bytes 5 and 6;
    // byte 9 must be zero.
    const std::uint16_t crc = BitwiseCrc16(pedal.rawImage.data(), pedal.rawImage.size());
    const bool right = pedal.unlockStep == 2 && b[5] == (crc & 0xFF) && b[6] == (crc >> 8) && b[9] == 0x00
                       && !Has(faults, EFaultKind::Reject);
    // The image is kept whether the check passes or not, and afterwards the pedal needs a new wake
    // and unlock.
    State().lastImage = pedal.rawImage;
    TraceLocked("note check of " + std::to_string(pedal.rawImage.size()) + " bytes " + (right ? "accepted" : "rejected"));
    if (right)
        AdoptImageVersionLocked();
    pedal.unlockStep = 0;
    pedal.wokenAtUs = -1;
    return Packet(kCheckCode, 0x00, right ? 0x01 : 0x00);
}

}  // namespace

bool IsRawPacket(const CSimPedal& pedal, const std::uint8_t* bytes)
{
    // Only the raw-HID pedal speaks packets; on any other pedal a report starting with CR LF is
    // read as a frame.
    return pedal.id == kSimRawHidId && bytes[0] == 0x0D && bytes[1] == 0x0A;
}

bool RawTarget(const CSimPedal& pedal, const std::uint8_t* b, ETarget& target)
{
    const auto& keys = State().config.keys;
    // Data is recognised first. Wake has both values zero, the first unlock has the unlock value
    // high byte first, and the second has it swapped and counts only after the first step.
    if (DataLength(b)) {
        target = ETarget::Data;
        return true;
    }
    if (!IsCommand(b))
        return false;
    if (b[4] == kCheckCode) {
        target = ETarget::Check;
        return true;
    }
    if (b[4] != kModeCode)
        return false;
    if (b[5] == 0 && b[6] == 0)
        target = ETarget::Wake;
    else if (keys && b[5] == keys->unlockHigh && b[6] == keys->unlockLow)
        target = ETarget::Unlock1;
    else if (keys && b[5] == keys->unlockLow && b[6] == keys->unlockHigh && pedal.unlockStep >= 1)
        target = ETarget::Unlock2;
    else
        return false;
    return true;
}

CAnswer RespondToPacket(CSimPedal& pedal, const std::uint8_t* bytes, const std::vector<CFault>& faults)
{
    ETarget target{};
    if (!RawTarget(pedal, bytes, target))
        return Packet(kModeCode, kRejectCode, kRejectCode);
    switch (target) {
    case ETarget::Wake:
        // A wake gets no reply and restarts the unlock sequence.
        TraceLocked("note waking");
        pedal.wokenAtUs = NowUsLocked();
        pedal.unlockStep = 0;
        return {};
    case ETarget::Unlock1: return Unlock(pedal, 1, faults);
    case ETarget::Unlock2: return Unlock(pedal, 2, faults);
    case ETarget::Data: return Data(pedal, bytes, faults);
    case ETarget::Check: return Check(pedal, bytes, faults);
    case ETarget::Code: break;
    }
    return {};
}

std::array<std::uint8_t, kFrameBytes> NonMatchingUnlockReply()
{
    // The unlock reply with both values zero, which matches neither step 1 nor step 2.
    return Packet(kModeCode, 0x00, 0x00).bytes;
}

}  // namespace PedalSimDetail
