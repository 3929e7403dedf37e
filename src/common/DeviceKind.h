#pragma once

// The pedal families, by how the program speaks to them. The values are the
// ones every caller stores (m_nDeviceKind) and prints.
enum DeviceKind : int {
    KIND_RAW_HID = 1,        // 0416:5020, raw HID packets
    KIND_CMD_HANDSHAKE = 2,  // 84fe:0017, command frames after a handshake
    KIND_CMD_DIRECT = 3,     // 84fe:0018, command frames
    KIND_NONE = 4,
};

// "raw-hid", "cmd-handshake", "cmd-direct" or "none".
const char* DeviceKindName(int kind);
