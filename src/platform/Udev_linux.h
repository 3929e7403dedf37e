// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small owning wrappers and lookups over libudev, shared by the Linux files.
#include <libudev.h>

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>

struct CUdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};
using CUdevPtr = std::unique_ptr<udev, CUdevUnref>;
using CUdevDevicePtr = std::unique_ptr<udev_device, CUdevUnref>;
using CUdevEnumeratePtr = std::unique_ptr<udev_enumerate, CUdevUnref>;
using CUdevMonitorPtr = std::unique_ptr<udev_monitor, CUdevUnref>;

// A sysfs attribute or udev property as text; empty when missing.
QString UdevSysattr(udev_device* device, const char* name);
QString UdevProperty(udev_device* device, const char* name);

// True when the device or one of its parents sits on one of the buses
// (parent subsystem, or the ID_BUS property of the device).
bool IsConnectedOver(udev_device* device, std::initializer_list<const char*> buses);

// The whole disk of a block device (the device itself when it is a disk).
// Borrowed from `device`; null when there is none.
udev_device* WholeDisk(udev_device* device);

// The USB device a device sits on (its nearest usb_device ancestor), borrowed
// from `device`; null when it is not on USB.
udev_device* UsbDeviceOf(udev_device* device);
// True when the USB device has the vendor and product id.
bool HasUsbId(udev_device* usbDevice, std::uint16_t vendor, std::uint16_t product);

// Removable the way udisks counts it: sysfs removable = 1, or connected over
// usb, sdio or ieee1394.
bool IsRemovableDisk(udev_device* disk);
