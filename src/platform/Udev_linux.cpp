// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Udev_linux.h"

#include <cstring>

// Thin lookups over libudev shared by the watcher, the HID access check and volume discovery. They
// are text readers that return an empty QString for a missing sysfs attribute or property, a bus
// test, a partition-to-disk step and USB id matching.
QString UdevSysattr(udev_device* device, const char* name)
{
    const char* value = udev_device_get_sysattr_value(device, name);
    return value ? QString::fromUtf8(value) : QString();
}

QString UdevProperty(udev_device* device, const char* name)
{
    const char* value = udev_device_get_property_value(device, name);
    return value ? QString::fromUtf8(value) : QString();
}

static bool IsOneOf(const char* text, std::initializer_list<const char*> names)
{
    if (!text)
        return false;
    for (const char* name : names) {
        if (std::strcmp(text, name) == 0)
            return true;
    }
    return false;
}

bool IsConnectedOver(udev_device* device, std::initializer_list<const char*> buses)
{
    // The device's own ID_BUS property is checked first. Then each ancestor's subsystem is
    // checked, from the nearest parent upward, so a disk behind a USB hub still counts as usb.
    if (IsOneOf(udev_device_get_property_value(device, "ID_BUS"), buses))
        return true;
    for (udev_device* parent = udev_device_get_parent(device); parent;
         parent = udev_device_get_parent(parent)) {
        if (IsOneOf(udev_device_get_subsystem(parent), buses))
            return true;
    }
    return false;
}

udev_device* WholeDisk(udev_device* device)
{
    const char* devtype = udev_device_get_devtype(device);
    // For a partition this returns the nearest block/disk ancestor, which is null when there is
    // none. Any other devtype, or none at all, returns the device itself.
    if (devtype && std::strcmp(devtype, "partition") == 0)
        return udev_device_get_parent_with_subsystem_devtype(device, "block", "disk");
    return device;
}

bool IsRemovableDisk(udev_device* disk)
{
    return UdevSysattr(disk, "removable").trimmed() == QLatin1String("1")
        || IsConnectedOver(disk, {"usb", "sdio", "ieee1394"});
}

udev_device* UsbDeviceOf(udev_device* device)
{
    return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

bool HasUsbId(udev_device* usbDevice, std::uint16_t vendor, std::uint16_t product)
{
    bool vendorOk = false;
    bool productOk = false;
    // Both ids are parsed as hexadecimal, so "046d" gives 0x046D. A missing attribute reads as
    // empty, fails to parse and makes the match false.
    const uint vendorValue = UdevSysattr(usbDevice, "idVendor").trimmed().toUInt(&vendorOk, 16);
    const uint productValue = UdevSysattr(usbDevice, "idProduct").trimmed().toUInt(&productOk, 16);
    return vendorOk && productOk && vendorValue == vendor && productValue == product;
}
