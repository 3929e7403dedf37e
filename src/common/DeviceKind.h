// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

// The pedal families, by how the program speaks to them. The values are the
// ones every caller stores (m_nDeviceKind) and prints.
enum DeviceKind : int {
    KIND_RAW_HID = 1,        // 0416:5020, raw HID packets
    KIND_CMD_HANDSHAKE = 2,  // 84fe:0017, command frames after a handshake
    KIND_CMD_DIRECT = 3,     // 84fe:0018, command frames
    KIND_NONE = 4,
};

// What differs between the kinds lives in one family each (link/PedalFamily.h).

// USB ids of the pedal's HID interface, one per kind.
struct CUsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};
inline constexpr CUsbId kRawHidPedalId{0x0416, 0x5020};
inline constexpr CUsbId kHandshakePedalId{0x84FE, 0x0017};
inline constexpr CUsbId kDirectPedalId{0x84FE, 0x0018};

// "vvvv:pppp" in lower-case hex, as lsusb and udev write it.
std::string UsbIdText(const CUsbId& id);
