#include "common/DeviceKind.h"

const char* DeviceKindName(int kind)
{
    switch (kind) {
    case KIND_RAW_HID: return "raw-hid";
    case KIND_CMD_HANDSHAKE: return "cmd-handshake";
    case KIND_CMD_DIRECT: return "cmd-direct";
    default: return "none";
    }
}
