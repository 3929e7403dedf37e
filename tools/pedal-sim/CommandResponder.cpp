// SPDX-License-Identifier: GPL-3.0-or-later
// The command channel as a pedal of kind 2 or 3 speaks it, from the frame
// layout alone: code, length byte, payload, 16-bit sum.
#include "pedal-sim/Responders.h"

#include <algorithm>
#include <string_view>

namespace PedalSimDetail {

namespace {

// The first application address: WriteChunk accepts only addresses at or above it in 20-byte
// steps, and Erase requires it as its start address.
constexpr std::uint32_t kAppStart = 0x08008000;
// The 12 bytes that command 0x11 hands out and that command 0x0D must carry back, byte for byte,
// from frame byte 2 on.
constexpr std::uint8_t kDeviceValue[12] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                                           0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
constexpr std::string_view kModel = "QUERTAN LOOPER MINI";

// A reply with only its code set; the other bytes stay as CAnswer leaves them, and hid_write
// stores the sum afterwards.
CAnswer Reply(std::uint8_t code)
{
    CAnswer answer;
    answer.reply = true;
    answer.bytes[0] = code;
    return answer;
}

// bytes[0..size) hold text followed by zeros.
bool FieldHolds(const std::uint8_t* bytes, std::size_t size, std::string_view text)
{
    // Every one of the size bytes is compared, so a text longer than size fails, and a shorter one
    // needs zeros to the end: FieldHolds(b, 5, "AB") wants 'A', 'B', 0, 0, 0.
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != (i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0))
            return false;
    return true;
}

CAnswer Challenge(CSimPedal& pedal, const std::uint8_t* frame)
{
    // Without a keys file the challenge is refused, and the trace records the reason the keys
    // could not be loaded.
    const auto& keys = State().config.keys;
    if (!keys) {
        TraceLocked("note challenge refused: " + State().config.keysError);
        return Reply(kRejectCode);
    }
    // The 60-byte payload must be the byte-wise XOR of the two closing tokens, whose 59 characters
    // are followed by a zero in the last byte; the length byte must be 0x3C, that is 60, and a
    // wrong length rejects on the first pass.
    for (std::size_t i = 0; i < 60; ++i) {
        const std::uint8_t a = i < 59 ? static_cast<std::uint8_t>(keys->closing1[i]) : 0;
        const std::uint8_t b = i < 59 ? static_cast<std::uint8_t>(keys->closing2[i]) : 0;
        if (frame[2 + i] != (a ^ b) || frame[1] != 0x3C)
            return Reply(kRejectCode);
    }
    // Reply 0x05 carries the three configured challenge fields, written little-endian at bytes 2,
    // 6 and 10; the challenged flag lets exactly one later answer be checked.
    CAnswer answer = Reply(0x05);
    for (std::size_t f = 0; f < 3; ++f)
        PutLe32(&answer.bytes[2 + 4 * f], State().config.challenge[f]);
    pedal.challenged = true;
    return answer;
}

CAnswer Answer(CSimPedal& pedal, const std::uint8_t* frame)
{
    const auto& keys = State().config.keys;
    const auto& c = State().config.challenge;
    // The answer counts only after a challenge, and the flag is cleared whatever the outcome, so
    // each challenge allows a single attempt.
    const bool right = keys && pedal.challenged && Be32(frame + 2) == ExpectedAnswer(*keys, c[0], c[1], c[2]);
    pedal.challenged = false;
    return Reply(right ? 0x04 : kRejectCode);
}

CAnswer WriteChunk(CSimPedal& pedal, const std::uint8_t* frame)
{
    // Length 0x18 is 24: a 4-byte address, then 20 data bytes. Address 0x08008014 (offset 20) is
    // accepted, 0x08008010 (offset 16) is rejected; a chunk at an address already written replaces
    // the earlier one.
    const std::uint32_t address = Le32(frame + 2);
    if (!pedal.erased || address < kAppStart || (address - kAppStart) % 20 != 0)
        return Reply(kRejectCode);
    std::copy_n(frame + 6, 20, pedal.chunks[address].begin());
    return Reply(0x0B);
}

CAnswer EnterUpdateMode(CSimPedal& pedal, const std::uint8_t* frame)
{
    const auto& keys = State().config.keys;
    // Length 0x33 is 51: the byte 20, 20 bytes of model name and 30 bytes of access token, each
    // zero-padded.
    const bool right = keys && frame[1] == 0x33 && frame[2] == 20 && FieldHolds(frame + 3, 20, kModel)
                       && FieldHolds(frame + 23, 30, keys->accessToken);
    pedal.updateMode = right;
    return Reply(right ? 0x14 : kRejectCode);
}

CAnswer Erase(CSimPedal& pedal, const std::uint8_t* frame)
{
    // Length 6 covers the 4-byte start address and the two bytes 10 and 0; an accepted erase drops
    // every chunk, so the image starts empty.
    const bool right = pedal.updateMode && frame[1] == 0x06 && Le32(frame + 2) == kAppStart
                       && frame[6] == 10 && frame[7] == 0;
    if (right) {
        pedal.erased = true;
        pedal.chunks.clear();
    }
    return Reply(right ? 0x09 : kRejectCode);
}

void ClosingToken(const std::uint8_t* frame, int which)
{
    const auto& keys = State().config.keys;
    // A closing token draws no reply; it is only traced as right or wrong.
    const bool right = keys && frame[1] == 0x3C && FieldHolds(frame + 2, 60, which == 1 ? keys->closing1 : keys->closing2);
    TraceLocked(std::string("note closing token ") + char('0' + which) + (right ? " right" : " wrong"));
}

// The image the chunks form, from the first address up to the last chunk.
void KeepImage(const CSimPedal& pedal)
{
    // Bytes that no chunk covers stay 0xFF: chunks at offsets 0 and 40 give a 60-byte image with
    // bytes 20 to 39 at 0xFF.
    auto& image = State().lastImage;
    image.clear();
    for (const auto& [address, chunk] : pedal.chunks) {
        const std::size_t offset = address - kAppStart;
        if (image.size() < offset + 20)
            image.resize(offset + 20, 0xFF);
        std::copy(chunk.begin(), chunk.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    }
}

}  // namespace

CAnswer RespondToFrame(CSimPedal& pedal, const std::uint8_t* frame)
{
    // Codes handled here by returning {} instead of Reply, including unknown codes, leave
    // hid_write nothing to queue.
    switch (frame[0]) {
    case 0x01: return Challenge(pedal, frame);
    // Code 0x03 serves two requests, told apart by the length byte: 0x18 is a chunk write,
    // anything else is the answer to the challenge.
    case 0x03: return frame[1] == 0x18 ? WriteChunk(pedal, frame) : Answer(pedal, frame);
    case 0x07: {
        // The version reply has 0x09 in byte 1 and the configured version bytes from byte 3 on.
        CAnswer answer = Reply(0x08);
        answer.bytes[1] = 0x09;
        std::copy(State().config.version.begin(), State().config.version.end(), answer.bytes.begin() + 3);
        return answer;
    }
    case 0x09:  // prepare update: the handshake pedal restarts into its loader
        // Only product 0x0017 restarts. Until restartedUntilUs, hid_write ignores its requests and
        // Openable keeps it out of opens and listings; update mode and erase must then be done
        // again.
        if (pedal.id.product == 0x0017) {
            TraceLocked("note restarting");
            pedal.restartedUntilUs = NowUsLocked() + kRestartUs;
            pedal.updateMode = pedal.erased = false;
        }
        return {};
    case 0x13: return EnterUpdateMode(pedal, frame);
    case 0x06: return Erase(pedal, frame);
    case 0x0E: ClosingToken(frame, 1); return {};
    case 0x0F: ClosingToken(frame, 2); return {};
    case 0x11: {
        CAnswer answer = Reply(0x12);
        std::copy(std::begin(kDeviceValue), std::end(kDeviceValue), answer.bytes.begin() + 2);
        return answer;
    }
    case 0x0D: return Reply(std::equal(std::begin(kDeviceValue), std::end(kDeviceValue), frame + 2) ? 0x10 : kRejectCode);
    case 0x0C:
        // Finishing replaces the last image with the chunks, and clearing both flags makes later
        // chunks fail until a new enter-update and erase.
        KeepImage(pedal);
        TraceLocked("note finished with " + std::to_string(State().lastImage.size()) + " bytes");
        AdoptImageVersionLocked();
        pedal.updateMode = pedal.erased = false;
        return {};
    default:
        return {};
    }
}

}  // namespace PedalSimDetail
