// SPDX-License-Identifier: GPL-3.0-or-later
// Kind 3, 84fe:0018: command frames from the start; its update begins at once.
#include "link/PedalFamily.h"

namespace {

// Kind 3 answers each family question with a constant: no handshake, no restart into a loader
// before an update, every image accepted by CheckImage, the update sent over the command channel
// and loops read with a Pcm32 header.
class CDirectFamily final : public IPedalFamily {
public:
    DeviceKind Kind() const override { return KIND_CMD_DIRECT; }
    const char* Name() const override { return "cmd-direct"; }
    CUsbId UsbId() const override { return kDirectPedalId; }
    bool NeedsHandshake() const override { return false; }
    CResult CheckImage(std::span<const std::uint8_t>) const override { return CResult::Ok(); }
    ETransfer Transfer() const override { return ETransfer::CommandChannel; }
    bool RestartsForUpdate() const override { return false; }
    ELoopHeader LoopHeader() const override { return ELoopHeader::Pcm32; }
};

}  // namespace

const IPedalFamily& DirectFamily()
{
    // A function-local static: one instance is built on the first call, its initialisation is
    // thread-safe, and the returned reference stays valid for the rest of the program.
    static const CDirectFamily family;
    return family;
}
