#include "platform/HidAccess.h"
#include "platform/Udev_linux.h"

#include <cerrno>
#include <unistd.h>

static bool HasUsbId(udev_device* hidNode, std::uint16_t vendor, std::uint16_t product)
{
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidNode, "usb", "usb_device");
    if (!usb)
        return false;
    bool vendorOk = false;
    bool productOk = false;
    const uint vendorValue = UdevSysattr(usb, "idVendor").trimmed().toUInt(&vendorOk, 16);
    const uint productValue = UdevSysattr(usb, "idProduct").trimmed().toUInt(&productOk, 16);
    return vendorOk && productOk && vendorValue == vendor && productValue == product;
}

EHidAccess QueryHidAccess(std::uint16_t vendor, std::uint16_t product)
{
    CUdevPtr context(udev_new());
    if (!context)
        return EHidAccess::Absent;
    CUdevEnumeratePtr enumerate(udev_enumerate_new(context.get()));
    if (!enumerate)
        return EHidAccess::Absent;
    udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw");
    udev_enumerate_scan_devices(enumerate.get());
    EHidAccess result = EHidAccess::Absent;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get()))
    {
        CUdevDevicePtr node(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
        if (!node || !HasUsbId(node.get(), vendor, product))
            continue;
        const char* devnode = udev_device_get_devnode(node.get());
        if (!devnode)
            continue;
        if (::access(devnode, R_OK | W_OK) == 0)
            return EHidAccess::Accessible;
        if (errno == EACCES || errno == EPERM)
            result = EHidAccess::NoPermission;
    }
    return result;
}
