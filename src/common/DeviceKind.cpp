// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DeviceKind.h"

#include <cstdio>

std::string UsbIdText(const CUsbId& id)
{
    // Ten bytes hold the nine characters of "vvvv:pppp" and the terminating null.
    char text[10];
    std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
    return text;
}
