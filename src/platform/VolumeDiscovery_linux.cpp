// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VolumeDiscovery.h"
#include "platform/Udev_linux.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <algorithm>
#include <set>
#include <sys/sysmacros.h>
#include <utility>

// Reads /proc/self/mountinfo and keeps the mounts that cover the whole file system of a removable
// disk. From udev it derives the removable volume roots, the pedal's own volume and the captions
// of USB disks. RemovableVolumes is the shared step: it parses the table, drops bind mounts and
// repeated devices, resolves each major:minor to its whole disk and sorts the roots in descending
// order. FindPedalVolumes pairs those volumes with the USB devices that carry a pedal's HID node
// by comparing syspaths. Each public function opens its own udev context and returns an empty
// result when that fails.
static bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

QString UnescapeMountPath(const QByteArray& escaped)
{
    QByteArray out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        // An escape needs a backslash and three octal digits, all inside the array. Anything
        // shorter is copied as it stands. Example: "\040" gives 0*64+4*8+0 = 32, a space.
        if (escaped[i] == '\\' && i + 3 < escaped.size() && IsOctalDigit(escaped[i + 1])
            && IsOctalDigit(escaped[i + 2]) && IsOctalDigit(escaped[i + 3])) {
            const int value = (escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0');
            // Masking keeps only the low byte: "\777" is 511 and becomes 0xFF.
            out.append(char(value & 0xFF));
            i += 3;
        } else {
            out.append(escaped[i]);
        }
    }
    // Bytes are collected first and decoded once, so a multi-byte UTF-8 character written as
    // several escapes is rebuilt whole.
    return QString::fromUtf8(out);
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw"
// fields: id, parent id, major:minor, root, mount point, options,
// optional fields..., "-", type, source, super options.
static bool ParseMountLine(const QByteArray& line, CMountEntry& entry)
{
    const QList<QByteArray> fields = line.split(' ');
    // Fields 2 to 4 come before any optional fields, so their positions stay fixed however many
    // optional fields the line has.
    if (fields.size() < 7 || !fields.contains("-"))
        return false;
    const QList<QByteArray> device = fields[2].split(':');
    if (device.size() != 2)
        return false;
    bool majorOk = false;
    bool minorOk = false;
    // Major and minor are parsed as decimal; a non-numeric part rejects the line.
    entry.nMajor = device[0].toUInt(&majorOk);
    entry.nMinor = device[1].toUInt(&minorOk);
    if (!majorOk || !minorOk || fields[3].isEmpty() || fields[4].isEmpty())
        return false;
    entry.strFsRoot = UnescapeMountPath(fields[3]);
    entry.strMountPath = UnescapeMountPath(fields[4]);
    return true;
}

std::vector<CMountEntry> ParseMountInfo(const QByteArray& text)
{
    std::vector<CMountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        CMountEntry entry;
        // An empty line, such as the one after the final newline, splits into a single field and
        // is rejected by the field count.
        if (ParseMountLine(line.trimmed(), entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

static QByteArray ReadMountInfo()
{
    // A /proc file reports size 0, so read until the end rather than by size.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.readAll();
}

// The whole disk of a mounted file system when it counts as removable.
static CUdevDevicePtr RemovableDiskOf(udev* context, unsigned int major, unsigned int minor)
{
    if (major == 0)
        return nullptr;   // no block device behind it (tmpfs, proc, fuse ...)
    CUdevDevicePtr device(udev_device_new_from_devnum(context, 'b', makedev(major, minor)));
    udev_device* disk = device ? WholeDisk(device.get()) : nullptr;
    if (!disk || !IsRemovableDisk(disk))
        return nullptr;
    // The disk is borrowed from `device`, which is unreferenced on return; taking a reference
    // keeps it alive for the caller.
    return CUdevDevicePtr(udev_device_ref(disk));
}

static QString RootOf(const QString& mountPath)
{
    return mountPath.endsWith(u'/') ? mountPath : mountPath + u'/';
}

namespace {
struct CRemovableVolume {
    QString root;
    CUdevDevicePtr disk;
};
}  // namespace

// In the walk order: mount path descending.
static std::vector<CRemovableVolume> RemovableVolumes(udev* context)
{
    std::vector<CRemovableVolume> volumes;
    std::set<std::pair<unsigned int, unsigned int>> seen;
    for (const CMountEntry& entry : ParseMountInfo(ReadMountInfo())) {
        // A volume is its whole file system, once: bind mounts of a folder
        // and second mounts of the same device are not further volumes.
        if (entry.strFsRoot != QLatin1String("/"))
            continue;
        // The second member of insert's result is false for a pair already seen. The first mount
        // of a device in table order wins, and later mounts of it are skipped.
        if (!seen.insert({entry.nMajor, entry.nMinor}).second)
            continue;
        if (CUdevDevicePtr disk = RemovableDiskOf(context, entry.nMajor, entry.nMinor))
            volumes.push_back({RootOf(entry.strMountPath), std::move(disk)});
    }
    // Descending string order puts /media/u/b/ before /media/u/a/, and a nested /media/x/y/ before
    // /media/x/.
    std::sort(volumes.begin(), volumes.end(), [](const auto& a, const auto& b) { return a.root > b.root; });
    return volumes;
}

QStringList RemovableVolumeRoots()
{
    CUdevPtr context(udev_new());
    if (!context)
        return {};
    QStringList roots;
    for (const CRemovableVolume& volume : RemovableVolumes(context.get()))
        roots.append(volume.root);
    return roots;
}

// Syspaths of the devices of one subsystem (and devtype, when given).
static QStringList Syspaths(udev* context, const char* subsystem, const char* devtype = nullptr)
{
    CUdevEnumeratePtr enumerate(udev_enumerate_new(context));
    if (!enumerate)
        return {};
    udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
    // When "disk" is given, matching the DEVTYPE property narrows block devices to whole disks.
    if (devtype)
        udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", devtype);
    udev_enumerate_scan_devices(enumerate.get());
    QStringList paths;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get()))
        paths.append(QString::fromUtf8(udev_list_entry_get_name(item)));
    return paths;
}

// Syspath of the USB device that `device` sits on; empty when none.
static QString UsbDevicePath(udev_device* device)
{
    udev_device* usb = UsbDeviceOf(device);
    return usb ? QString::fromUtf8(udev_device_get_syspath(usb)) : QString();
}

// The USB devices that carry a HID node of one of the ids.
static QSet<QString> PedalUsbDevices(udev* context, std::span<const CUsbId> pedalIds)
{
    QSet<QString> devices;
    for (const QString& path : Syspaths(context, "hidraw")) {
        CUdevDevicePtr node(udev_device_new_from_syspath(context, path.toUtf8().constData()));
        udev_device* usb = node ? UsbDeviceOf(node.get()) : nullptr;
        if (!usb)
            continue;
        // One USB device may match several ids; the set stores its syspath only once.
        for (const CUsbId& id : pedalIds) {
            if (HasUsbId(usb, id.vendor, id.product))
                devices.insert(QString::fromUtf8(udev_device_get_syspath(usb)));
        }
    }
    return devices;
}

CPedalVolumes FindPedalVolumes(std::span<const CUsbId> pedalIds)
{
    CPedalVolumes found;
    CUdevPtr context(udev_new());
    if (!context)
        return found;
    const QSet<QString> pedals = PedalUsbDevices(context.get(), pedalIds);
    for (const CRemovableVolume& volume : RemovableVolumes(context.get())) {
        found.roots.append(volume.root);
        // A disk that is not on USB gives an empty path and so never matches a pedal.
        if (pedals.contains(UsbDevicePath(volume.disk.get())))
            found.strOwnRoot = volume.root;   // the last of the walk, should there be several
    }
    // This pass covers every disk, mounted or not, so bOwnDisk can be true while strOwnRoot is
    // empty.
    for (const QString& path : Syspaths(context.get(), "block", "disk")) {
        CUdevDevicePtr disk(udev_device_new_from_syspath(context.get(), path.toUtf8().constData()));
        if (disk && pedals.contains(UsbDevicePath(disk.get())))
            found.bOwnDisk = true;
    }
    return found;
}

static QString CaptionOf(udev_device* disk)
{
    const QString vendor = UdevSysattr(disk, "device/vendor").trimmed();
    const QString model = UdevSysattr(disk, "device/model").trimmed();
    // When one part is missing, the other stands alone without a space; when both are missing, the
    // caption is empty.
    if (vendor.isEmpty() || model.isEmpty())
        return vendor + model;
    return vendor + u' ' + model;
}

QStringList UsbDiskCaptions()
{
    CUdevPtr context(udev_new());
    if (!context)
        return {};
    CUdevEnumeratePtr enumerate(udev_enumerate_new(context.get()));
    if (!enumerate)
        return {};
    udev_enumerate_add_match_subsystem(enumerate.get(), "block");
    udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "disk");
    udev_enumerate_scan_devices(enumerate.get());
    QStringList captions;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get()))
    {
        CUdevDevicePtr disk(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
        // Only the bus test applies here, not IsRemovableDisk, so every USB disk yields a caption
        // whether it is mounted or not.
        if (disk && IsConnectedOver(disk.get(), {"usb"}))
            captions.append(CaptionOf(disk.get()));
    }
    return captions;
}
