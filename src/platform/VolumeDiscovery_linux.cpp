#include "platform/VolumeDiscovery.h"
#include "platform/Udev_linux.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <set>
#include <sys/sysmacros.h>
#include <utility>

static bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

QString UnescapeMountPath(const QByteArray& escaped)
{
    QByteArray out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 3 < escaped.size() && IsOctalDigit(escaped[i + 1])
            && IsOctalDigit(escaped[i + 2]) && IsOctalDigit(escaped[i + 3])) {
            const int value = (escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0');
            out.append(char(value & 0xFF));
            i += 3;
        } else {
            out.append(escaped[i]);
        }
    }
    return QString::fromUtf8(out);
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw"
// fields: id, parent id, major:minor, root, mount point, options,
// optional fields..., "-", type, source, super options.
static bool ParseMountLine(const QByteArray& line, CMountEntry& entry)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 7 || !fields.contains("-"))
        return false;
    const QList<QByteArray> device = fields[2].split(':');
    if (device.size() != 2)
        return false;
    bool majorOk = false;
    bool minorOk = false;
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

static bool IsRemovableBlockDevice(udev* context, unsigned int major, unsigned int minor)
{
    if (major == 0)
        return false;   // no block device behind it (tmpfs, proc, fuse ...)
    CUdevDevicePtr device(udev_device_new_from_devnum(context, 'b', makedev(major, minor)));
    if (!device)
        return false;
    udev_device* disk = WholeDisk(device.get());
    return disk && IsRemovableDisk(disk);
}

static QString RootOf(const QString& mountPath)
{
    return mountPath.endsWith(u'/') ? mountPath : mountPath + u'/';
}

QStringList RemovableVolumeRoots()
{
    CUdevPtr context(udev_new());
    if (!context)
        return {};
    QStringList roots;
    std::set<std::pair<unsigned int, unsigned int>> seen;
    for (const CMountEntry& entry : ParseMountInfo(ReadMountInfo())) {
        // A volume is its whole file system, once: bind mounts of a folder
        // and second mounts of the same device are not further volumes.
        if (entry.strFsRoot != QLatin1String("/"))
            continue;
        if (!seen.insert({entry.nMajor, entry.nMinor}).second)
            continue;
        if (IsRemovableBlockDevice(context.get(), entry.nMajor, entry.nMinor))
            roots.append(RootOf(entry.strMountPath));
    }
    std::sort(roots.begin(), roots.end(), std::greater<QString>());
    return roots;
}

static QString CaptionOf(udev_device* disk)
{
    const QString vendor = UdevSysattr(disk, "device/vendor").trimmed();
    const QString model = UdevSysattr(disk, "device/model").trimmed();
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
        if (disk && IsConnectedOver(disk.get(), {"usb"}))
            captions.append(CaptionOf(disk.get()));
    }
    return captions;
}
