// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

// Whether the HID device of a USB id can be opened by this user.
enum class EHidAccess {
    Absent,         // no HID node of that id
    NoPermission,   // a node is there, but none can be opened for read and write
    Accessible,     // at least one node can be opened for read and write
};

struct CHidAccess {
    EHidAccess access = EHidAccess::Absent;
    std::string node;   // NoPermission: the first node refused ("/dev/hidraw3")
};

// Looks at the HID nodes whose USB device has vendor:product.
CHidAccess QueryHidAccess(std::uint16_t vendor, std::uint16_t product);
