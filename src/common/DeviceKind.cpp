// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DeviceKind.h"

#include <cstdio>

const char* DeviceKindName(int kind)
{
    switch (kind) {
    case KIND_RAW_HID: return "raw-hid";
    case KIND_CMD_HANDSHAKE: return "cmd-handshake";
    case KIND_CMD_DIRECT: return "cmd-direct";
    default: return "none";
    }
}

std::string UsbIdText(const CUsbId& id)
{
    char text[10];
    std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
    return text;
}
