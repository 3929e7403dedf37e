// SPDX-License-Identifier: GPL-3.0-or-later
// Kind 2, 84fe:0017: command frames after a challenge/answer handshake; the
// pedal restarts into its loader before an update.
#include "link/PedalFamily.h"

namespace {

class CHandshakeFamily final : public IPedalFamily {
public:
    DeviceKind Kind() const override { return KIND_CMD_HANDSHAKE; }
    const char* Name() const override { return "cmd-handshake"; }
    CUsbId UsbId() const override { return kHandshakePedalId; }
    bool NeedsHandshake() const override { return true; }
    CResult CheckImage(std::span<const std::uint8_t>) const override { return CResult::Ok(); }
    ETransfer Transfer() const override { return ETransfer::CommandChannel; }
    bool RestartsForUpdate() const override { return true; }
    ELoopHeader LoopHeader() const override { return ELoopHeader::Pcm32; }
};

}  // namespace

const IPedalFamily& HandshakeFamily()
{
    static const CHandshakeFamily family;
    return family;
}
