// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HidAccess.h"
#include "platform/Udev_linux.h"

#include <cerrno>
#include <unistd.h>

// Finds the hidraw nodes whose nearest USB device has the given vendor and product ids and tests
// each one with access() for read and write. A failed udev context or enumerator yields Absent.
CHidAccess QueryHidAccess(std::uint16_t vendor, std::uint16_t product)
{
    CUdevPtr context(udev_new());
    if (!context)
        return {};
    CUdevEnumeratePtr enumerate(udev_enumerate_new(context.get()));
    if (!enumerate)
        return {};
    udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw");
    udev_enumerate_scan_devices(enumerate.get());
    CHidAccess result;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get()))
    {
        CUdevDevicePtr node(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
        udev_device* usb = node ? UsbDeviceOf(node.get()) : nullptr;
        if (!usb || !HasUsbId(usb, vendor, product))
            continue;
        const char* devnode = udev_device_get_devnode(node.get());
        if (!devnode)
            continue;
        // The first node that passes ends the search. A refused node is kept only when it is the
        // first one refused, and errors other than EACCES or EPERM leave the result unchanged.
        if (::access(devnode, R_OK | W_OK) == 0)
            return {EHidAccess::Accessible, devnode};
        if ((errno == EACCES || errno == EPERM) && result.access == EHidAccess::Absent)
            result = {EHidAccess::NoPermission, devnode};
    }
    return result;
}
