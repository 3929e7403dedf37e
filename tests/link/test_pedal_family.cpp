// SPDX-License-Identifier: GPL-3.0-or-later
// The pedal families: what each kind is, in detection order, and what it
// refuses before an update.
#include "link/PedalFamily.h"
#include "link/RawHidPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row of expected matches PedalFamilies() at the same index. The loop therefore checks every
// family's own answers and also that the list runs in detection order: raw-hid, then
// cmd-handshake, then cmd-direct.
TEST(PedalFamily, EachKindHasItsFamilyInDetectionOrder)
{
    const struct {
        int kind;
        std::string name;
        CUsbId id;
        ELoopHeader header;
        bool handshake;
        ETransfer transfer;
        bool restartsForUpdate;
    } expected[] = {
        {KIND_RAW_HID, "raw-hid", {0x0416, 0x5020}, ELoopHeader::Stated24, false, ETransfer::RawHid, false},
        {KIND_CMD_HANDSHAKE, "cmd-handshake", {0x84FE, 0x0017}, ELoopHeader::Pcm32, true, ETransfer::CommandChannel, true},
        {KIND_CMD_DIRECT, "cmd-direct", {0x84FE, 0x0018}, ELoopHeader::Pcm32, false, ETransfer::CommandChannel, false},
    };
    // The count is asserted first, so the loop's index into PedalFamilies() and PedalFamilyIds()
    // stays within both lists.
    ASSERT_EQ(PedalFamilies().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        const IPedalFamily* family = PedalFamilies()[i];
        // This is a pointer comparison, so PedalFamilyOf must return the very object the list
        // holds.
        EXPECT_EQ(PedalFamilyOf(e.kind), family);
        EXPECT_EQ(family->Kind(), e.kind);
        EXPECT_EQ(family->Name(), e.name);
        EXPECT_EQ(PedalKindName(e.kind), e.name);
        // The ids are compared through their UsbIdText form, the same way for the family and for
        // the id list.
        EXPECT_EQ(UsbIdText(family->UsbId()), UsbIdText(e.id));
        EXPECT_EQ(UsbIdText(PedalFamilyIds()[i]), UsbIdText(e.id));
        EXPECT_EQ(family->LoopHeader(), e.header);
        EXPECT_EQ(LoopHeaderOf(e.kind), e.header);
        EXPECT_EQ(family->NeedsHandshake(), e.handshake);
        EXPECT_EQ(family->Transfer(), e.transfer);
        EXPECT_EQ(family->RestartsForUpdate(), e.restartsForUpdate);
    }
}

TEST(PedalFamily, NoFamilyForNoPedal)
{
    // None of 0, KIND_NONE, 5 or -1 maps to a family. For each, the name falls back to "none" and
    // the loop header falls back to Pcm32.
    for (const int kind : {0, int(KIND_NONE), 5, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(PedalFamilyOf(kind), nullptr);
        EXPECT_EQ(PedalKindName(kind), std::string("none"));
        EXPECT_EQ(LoopHeaderOf(kind), ELoopHeader::Pcm32);
    }
}

TEST(PedalFamily, OnlyTheRawHidTransferHasAnImageBound)
{
    // largest is exactly kRawMaxImageSize bytes, which every family accepts. One extra byte fails
    // only for the raw-HID family.
    const std::vector<std::uint8_t> largest(kRawMaxImageSize, 0x11);
    std::vector<std::uint8_t> tooLarge = largest;
    tooLarge.push_back(0x22);
    for (const IPedalFamily* family : PedalFamilies()) {
        SCOPED_TRACE(family->Name());
        EXPECT_TRUE(family->CheckImage(largest).Succeeded());
        EXPECT_EQ(family->CheckImage(tooLarge).Failed(), family->Kind() == KIND_RAW_HID);
    }
    // The cause names both sizes, the image's and the limit.
    EXPECT_EQ(RawHidFamily().CheckImage(tooLarge).Cause(),
              QStringLiteral("image: %1 bytes, the pedal takes at most %2").arg(tooLarge.size()).arg(kRawMaxImageSize));
}

}  // namespace
