// SPDX-License-Identifier: GPL-3.0-or-later
// Kind 1, 0416:5020: its firmware goes over raw-HID packets after a wake
// command, and its loops carry the header that states 24 bits.
#include "link/PedalFamily.h"
#include "link/RawHidPacket.h"

namespace {

// The kind-1 family: it opens without a handshake, and its images are limited only by size.
class CRawHidFamily final : public IPedalFamily {
public:
    DeviceKind Kind() const override { return KIND_RAW_HID; }
    const char* Name() const override { return "raw-hid"; }
    CUsbId UsbId() const override { return kRawHidPedalId; }
    bool NeedsHandshake() const override { return false; }

    CResult CheckImage(std::span<const std::uint8_t> image) const override
    {
        // The limit is 65536 packets of 32 bytes, which is 2,097,152 bytes, because packet numbers
        // are 16-bit; an image of 2,097,153 bytes is refused, and any smaller one, an empty one
        // included, passes this check.
        if (image.size() > kRawMaxImageSize)
            return CResult::Fail(QStringLiteral("image"), QStringLiteral("%1 bytes, the pedal takes at most %2")
                                                              .arg(image.size())
                                                              .arg(kRawMaxImageSize));
        return CResult::Ok();
    }

    ETransfer Transfer() const override { return ETransfer::RawHid; }
    bool RestartsForUpdate() const override { return false; }
    ELoopHeader LoopHeader() const override { return ELoopHeader::Stated24; }
};

}  // namespace

const IPedalFamily& RawHidFamily()
{
    // A single static instance, built on the first call.
    static const CRawHidFamily family;
    return family;
}
