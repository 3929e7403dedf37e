// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pedal families: everything that differs between the kinds of pedal,
// one implementation per family. A new kind is one more family file and
// its line in PedalFamilies().
#include "audio/LooperWavHeader.h"
#include "common/DeviceKind.h"
#include "common/Result.h"

#include <cstdint>
#include <span>
#include <vector>

// How a family's firmware travels.
enum class ETransfer {
    CommandChannel,   // command frames: erase, chunks, closing tokens
    RawHid,           // raw-HID packets after a wake command
};

// A family describes its pedals; the link, the update and the loop writers
// act on the description, so that none of them asks which kind it is.
class IPedalFamily {
public:
    virtual ~IPedalFamily() = default;

    virtual DeviceKind Kind() const = 0;
    // "raw-hid", "cmd-handshake", "cmd-direct": what trellanctl prints.
    virtual const char* Name() const = 0;

    // Identify: the id of the pedal's HID interface, and whether the pedal
    // must pass the handshake before it counts as found. Every family
    // answers the same version query once found.
    virtual CUsbId UsbId() const = 0;
    virtual bool NeedsHandshake() const = 0;

    // Update: what keeps an image from the family's transfer, found without
    // touching the pedal (success when it may start); how the firmware
    // travels; whether the pedal restarts into its loader (after the
    // handshake and "prepare update") before a command-channel transfer.
    virtual CResult CheckImage(std::span<const std::uint8_t> image) const = 0;
    virtual ETransfer Transfer() const = 0;
    virtual bool RestartsForUpdate() const = 0;

    // The loop header variant its loops are given.
    virtual ELoopHeader LoopHeader() const = 0;
};

// Every family, in the order detection tries their ids.
const std::vector<const IPedalFamily*>& PedalFamilies();
// The family of a kind; null for KIND_NONE or an unknown value.
const IPedalFamily* PedalFamilyOf(int kind);
// The families' USB ids, in detection order.
std::vector<CUsbId> PedalFamilyIds();
// The family's name, or "none".
const char* PedalKindName(int kind);
// The loop header of a kind's loops; the plain one when no family answers.
ELoopHeader LoopHeaderOf(int kind);

// The families, one per file.
const IPedalFamily& RawHidFamily();
const IPedalFamily& HandshakeFamily();
const IPedalFamily& DirectFamily();
