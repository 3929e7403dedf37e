// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Testbed.h"

#include <umockdev.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <stdexcept>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Four lower-case hex digits, zero-padded: 0x81 gives "0081". AddHidInterface upper-cases this for
// the HID folder name.
std::string Hex4(std::uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toStdString();
}

// sysfs pads SCSI vendor and model texts with spaces to 8 and 16 characters.
std::string Padded(const QString& text, int width)
{
    // leftJustified only pads here and never cuts, so a longer text is kept whole.
    return text.leftJustified(width, u' ').toStdString();
}

// The mount table's escapes of space, tab, newline and backslash.
QString EscapeMountPath(const QString& path)
{
    QString out;
    // Each of the four characters becomes a backslash and its three-digit octal code, so a space
    // gives \040 and a backslash \134; every other character is copied.
    for (QChar c : path) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\\')
            out += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The mount table starts with a root ext4 entry whose mount id is 21, the parent each line from
// Mount names, and a /run tmpfs entry.
const char* const kBaseMounts =
    "21 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "25 21 0:22 / /run rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,mode=755\n";

}  // namespace

CTestbed::CTestbed() : m_pTestbed(umockdev_testbed_new())
{
    // Outside umockdev-wrapper the constructor throws, so the tests only run against the mocked
    // devices.
    if (!umockdev_in_mock_environment())
        throw std::runtime_error("the test must run under umockdev-wrapper");
    // The caller owns the returned root string: it is copied into m_strRoot, then freed.
    gchar* root = umockdev_testbed_get_root_dir(m_pTestbed);
    m_strRoot = QString::fromUtf8(root);
    g_free(root);
    // The mocked mount table exists from the start, holding the base entries before any Mount.
    WriteMountInfo();
}

CTestbed::~CTestbed()
{
    g_object_unref(m_pTestbed);
}

void CTestbed::Add(const std::string& record)
{
    GError* error = nullptr;
    // A record text holds P: path, N: node, E: property, A: attribute and L: link lines, with a
    // blank line between devices. The message is copied before g_clear_error frees the error.
    if (!umockdev_testbed_add_from_string(m_pTestbed, record.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev: " + message);
    }
}

CTestbed::CDisk CTestbed::AddDisk(const std::string& parent, const QString& name, unsigned int index,
                                  bool removableAttr)
{
    CDisk disk;
    // Disks use block major 8 with 16 minors each: index 2 gives disk 8:32 and its one partition
    // 8:33, named `name` and `name`1.
    disk.nMajor = 8;
    disk.nMinor = index * 16 + 1;
    const std::string n = name.toStdString();
    const std::string diskMinor = std::to_string(index * 16);
    const std::string partMinor = std::to_string(disk.nMinor);
    disk.strDiskPath = parent + "/block/" + n;
    disk.strPartitionPath = disk.strDiskPath + "/" + n + "1";
    // The device link points at the last part of `parent`: a parent ending in 1:0:0:0 gives
    // ../../../1:0:0:0.
    Add("P: " + disk.strDiskPath + "\nN: " + n + "\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\nE: MAJOR=8\nE: MINOR="
        + diskMinor + "\nE: DEVNAME=/dev/" + n + "\nA: dev=8:" + diskMinor
        + "\nA: removable=" + (removableAttr ? "1" : "0") + "\nL: device=../../../" + parent.substr(parent.rfind('/') + 1)
        + "\n\n"
        "P: " + disk.strPartitionPath + "\nN: " + n + "1\nE: SUBSYSTEM=block\nE: DEVTYPE=partition\nE: MAJOR=8\n"
        "E: MINOR=" + partMinor + "\nE: DEVNAME=/dev/" + n + "1\nA: dev=8:" + partMinor + "\nA: partition=1\n");
    return disk;
}

std::string CTestbed::AddStorageInterface(const std::string& usbPath, const std::string& interface,
                                          unsigned int index, const QString& vendor, const QString& model)
{
    const std::string i = std::to_string(index);
    // The SCSI device sits under host<i>/target<i>:0:0/<i>:0:0:0 below the interface, so index 1
    // gives host1/target1:0:0/1:0:0:0; AddDisk hangs the disk on the returned path.
    const std::string scsi = usbPath + "/" + interface + "/host" + i + "/target" + i + ":0:0/" + i + ":0:0:0";
    Add("P: " + usbPath + "/" + interface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n"
        "P: " + scsi + "\nE: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_device\nA: vendor=" + Padded(vendor, 8)
        + "\nA: model=" + Padded(model, 16) + "\n");
    return scsi;
}

CTestbed::CDisk CTestbed::AddUsbDisk(const QString& name, unsigned int index, const QString& vendor,
                                     const QString& model, bool removableAttr)
{
    const std::string i = std::to_string(index);
    // USB sticks sit on bus usb1 at port 1-<index>, with storage as the device's only interface,
    // 1-<index>:1.0.
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + i;
    Add("P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=0781\nA: idProduct=5567\n");
    CDisk disk = AddDisk(AddStorageInterface(usb, "1-" + i + ":1.0", index, vendor, model), name, index, removableAttr);
    disk.strUsbPath = usb;
    return disk;
}

CTestbed::CDisk CTestbed::AddUsbPedal(const QString& name, unsigned int index, std::uint16_t vendor,
                                      std::uint16_t product, const QString& diskVendor, const QString& diskModel)
{
    const std::string i = std::to_string(index);
    // A pedal is one USB device on usb3 with two interfaces: HID at :1.0 with node mode 0666, and
    // storage at :1.1, whose disk always reports removable. The returned disk carries both the USB
    // and the hidraw paths.
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb3/3-" + i;
    Add("P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + Hex4(vendor) + "\nA: idProduct="
        + Hex4(product) + "\n");
    const std::string hid = AddHidInterface(usb, "3-" + i + ":1.0", vendor, product, index, 0666);
    CDisk disk = AddDisk(AddStorageInterface(usb, "3-" + i + ":1.1", index, diskVendor, diskModel), name, index, true);
    disk.strUsbPath = usb;
    disk.strHidPath = hid;
    return disk;
}

CTestbed::CDisk CTestbed::AddInternalDisk(const QString& name, unsigned int index, bool removableAttr)
{
    const std::string i = std::to_string(index);
    // An ATA disk with no USB device above it; its vendor and model texts are already padded to 8
    // and 16.
    const std::string scsi = "/devices/pci0000:00/0000:00:17.0/ata" + i + "/host" + i + "/target" + i + ":0:0/" + i + ":0:0:0";
    Add("P: " + scsi + "\nE: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_device\nA: vendor=ATA     \nA: model=Internal SSD    \n");
    return AddDisk(scsi, name, index, removableAttr);
}

std::string CTestbed::AddUsbHid(std::uint16_t vendor, std::uint16_t product, unsigned int index, unsigned int mode)
{
    const std::string i = std::to_string(index);
    // A lone HID device on usb2; `mode` is given as the permission bits of its node file.
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb2/2-" + i;
    Add("P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + Hex4(vendor) + "\nA: idProduct="
        + Hex4(product) + "\n");
    return AddHidInterface(usb, "2-" + i + ":1.0", vendor, product, index, mode);
}

std::string CTestbed::AddHidInterface(const std::string& usbPath, const std::string& interface, std::uint16_t vendor,
                                      std::uint16_t product, unsigned int index, unsigned int mode)
{
    const std::string i = std::to_string(index);
    // The HID folder is named 0003:VVVV:PPPP.000<index> in upper-case hex: vendor 0x1a2b, product
    // 0x00ff and index 1 give 0003:1A2B:00FF.0001.
    const std::string hid = usbPath + "/" + interface + "/0003:" + QString::fromStdString(Hex4(vendor)).toUpper().toStdString()
                            + ":" + QString::fromStdString(Hex4(product)).toUpper().toStdString() + ".000" + i;
    // hidraw<index> gets char major 240 and minor <index>.
    const std::string node = "hidraw" + i;
    const std::string hidraw = hid + "/hidraw/" + node;
    Add("P: " + usbPath + "/" + interface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n"
        "P: " + hid + "\nE: SUBSYSTEM=hid\n\n"
        "P: " + hidraw + "\nN: " + node + "\nE: SUBSYSTEM=hidraw\nE: MAJOR=240\nE: MINOR=" + i
        + "\nE: DEVNAME=/dev/" + node + "\nA: dev=240:" + i + "\n");
    // A plain file in place of the emulated node: its mode decides access.
    const QString nodePath = m_strRoot + QStringLiteral("/dev/") + QString::fromStdString(node);
    // A file left at this path by an earlier device is removed first, so the open below makes a
    // new empty one.
    QFile::remove(nodePath);
    QFile file(nodePath);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create " + nodePath.toStdString());
    file.close();
    ::chmod(QFile::encodeName(nodePath).constData(), mode);
    // Returned with the /sys prefix, unlike the CDisk paths; Uevent takes both.
    return "/sys" + hidraw;
}

void CTestbed::Remove(const std::string& sysfsPath)
{
    umockdev_testbed_remove_device(m_pTestbed, sysfsPath.c_str());
}

void CTestbed::Uevent(const std::string& sysfsPath, const char* action)
{
    // A path is prefixed with /sys only when it lacks it, so the hidraw path from AddHidInterface
    // and the bare CDisk paths both work.
    const std::string path = sysfsPath.rfind("/sys", 0) == 0 ? sysfsPath : "/sys" + sysfsPath;
    umockdev_testbed_uevent(m_pTestbed, path.c_str(), action);
}

QString CTestbed::Mount(const CDisk& disk, const QString& folder, const QString& fsRoot)
{
    // `folder` is appended to MountBase() as it is, so it must bring any separator itself.
    const QString mountPath = MountBase() + folder;
    QDir().mkpath(mountPath);
    // Each mount takes the next id, which also serves as its shared peer group; the line names the
    // base root entry 21 as its parent and carries the disk's major:minor, such as 8:17 for index
    // 1.
    const int id = m_nNextMountId++;
    const QString line = QStringLiteral("%1 21 %2:%3 %4 %5 rw,nosuid,nodev,relatime shared:%1 - vfat /dev/x rw\n")
                             .arg(id)
                             .arg(disk.nMajor)
                             .arg(disk.nMinor)
                             .arg(EscapeMountPath(fsRoot), EscapeMountPath(mountPath));
    m_mounts.emplace_back(mountPath, line);
    WriteMountInfo();
    return mountPath;
}

void CTestbed::Unmount(const QString& mountPath)
{
    // Drops every entry with that path, so a folder mounted twice goes at once, then rewrites the
    // file; an unknown path only rewrites it.
    std::erase_if(m_mounts, [&](const auto& mount) { return mount.first == mountPath; });
    WriteMountInfo();
}

QString CTestbed::MountInfoText() const
{
    // Base entries come first, then the mounts in the order they were made.
    QString text = QString::fromLatin1(kBaseMounts);
    for (const auto& mount : m_mounts)
        text += mount.second;
    return text;
}

void CTestbed::WriteMountInfo()
{
    // The whole file is rewritten on each change, under the testbed root's proc/self.
    QDir().mkpath(m_strRoot + QStringLiteral("/proc/self"));
    QFile file(m_strRoot + QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the mocked mount table");
    file.write(MountInfoText().toUtf8());
}

// Mode 0755 on the testbed root lets other users, such as the one CAsNobody switches to, enter and
// read it.
void CTestbed::OpenToOtherUsers()
{
    ::chmod(QFile::encodeName(m_strRoot).constData(), 0755);
}

CAsNobody::CAsNobody()
{
    // Only a process running as root switches; otherwise nothing changes, and m_bActive is not set
    // here.
    if (::geteuid() != 0)
        return;
    // The first getgroups call only returns the count; the saved list is what the destructor
    // restores.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::max(count, 0));
    if (count > 0 && ::getgroups(count, groups.data()) != count)
        return;
    m_groups.assign(groups.begin(), groups.end());
    constexpr uid_t kNobody = 65534;
    // Groups and gid change while still root, and the uid last; the saved ids stay 0 so that the
    // destructor can take root back. m_bActive is true only when all three calls succeed.
    m_bActive = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, 0) == 0
                && ::setresuid(kNobody, kNobody, 0) == 0;
}

CAsNobody::~CAsNobody()
{
    if (::geteuid() == 0 && ::getuid() == 0)
        return;   // never switched
    // The uid goes back first, since only with root again can the gid and the groups be reset.
    const std::vector<gid_t> groups(m_groups.begin(), m_groups.end());
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0
        || ::setgroups(groups.size(), groups.data()) != 0)
        std::abort();   // the rest of the tests would run with the wrong rights
}
