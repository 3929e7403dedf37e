// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A umockdev testbed with the devices the pedal tests need: USB and internal
// disks with partitions, HID nodes of USB devices, and a mocked mount table
// whose mount points are folders of a temporary directory.
// The test program must run under umockdev-wrapper.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

// While it lives the process runs as the unprivileged user "nobody" (user,
// group, no supplementary groups), so that file modes decide access as they
// would for a desktop user. Needs root; the previous ids come back at its end.
class CAsNobody {
public:
    CAsNobody();
    ~CAsNobody();
    CAsNobody(const CAsNobody&) = delete;
    CAsNobody& operator=(const CAsNobody&) = delete;
    bool IsActive() const { return m_bActive; }

private:
    std::vector<unsigned int> m_groups;
    bool m_bActive = false;
};

class CTestbed {
public:
    CTestbed();
    ~CTestbed();
    CTestbed(const CTestbed&) = delete;
    CTestbed& operator=(const CTestbed&) = delete;

    struct CDisk {
        std::string strUsbPath;   // sysfs path of the USB device ("" for an internal disk)
        std::string strDiskPath;
        std::string strPartitionPath;
        unsigned int nMajor = 8;
        unsigned int nMinor = 0;  // of the partition
        std::string strHidPath;   // sysfs path of the HID node on the same USB device ("" when none)
    };

    // A USB mass-storage disk "name" (sdb, sdc ...) with one partition. vendor
    // and model go to its SCSI device as sysfs pads them; removableAttr is
    // the disk's sysfs removable value.
    CDisk AddUsbDisk(const QString& name, unsigned int index, const QString& vendor, const QString& model,
                     bool removableAttr = true);
    // A pedal: one USB device vendor:product with a HID interface (node
    // "hidraw<index>", mode 0666) and a mass-storage interface carrying the
    // disk "name" with one partition, vendor and model as for AddUsbDisk.
    CDisk AddUsbPedal(const QString& name, unsigned int index, std::uint16_t vendor, std::uint16_t product,
                      const QString& diskVendor = QStringLiteral("Kelmo"),
                      const QString& diskModel = QStringLiteral("Looper"));
    // A disk on a plain (ATA) bus with one partition; removableAttr as above.
    CDisk AddInternalDisk(const QString& name, unsigned int index, bool removableAttr = false);
    // A HID node of a USB device vendor:product. The node is a plain file with
    // the given mode, so access rights are the file's.
    std::string AddUsbHid(std::uint16_t vendor, std::uint16_t product, unsigned int index, unsigned int mode = 0666);

    // Adding a device sends its "add" uevent; removing one sends nothing.
    void Remove(const std::string& sysfsPath);
    // Synthesizes a uevent ("add", "remove", "change").
    void Uevent(const std::string& sysfsPath, const char* action);

    // Mount table: the mocked /proc/self/mountinfo. Mount points are folders
    // below MountBase(); the table always holds a root and a tmpfs entry.
    QString MountBase() const { return m_mountDir.path() + u'/'; }
    // Mounts the partition's file system (fsRoot "/" or a folder for a bind
    // mount) at MountBase()+folder; returns the mount path.
    QString Mount(const CDisk& disk, const QString& folder, const QString& fsRoot = QStringLiteral("/"));
    void Unmount(const QString& mountPath);
    QString MountInfoText() const;

    // Makes the testbed's files readable by other users (for access checks
    // made under another user id).
    void OpenToOtherUsers();

private:
    CDisk AddDisk(const std::string& parent, const QString& name, unsigned int index, bool removableAttr);
    void Add(const std::string& record);
    // The SCSI device of a mass-storage interface below usbPath; returns its path.
    std::string AddStorageInterface(const std::string& usbPath, const std::string& interface, unsigned int index,
                                    const QString& vendor, const QString& model);
    // The HID interface and node of a USB device; returns the node's sysfs path.
    std::string AddHidInterface(const std::string& usbPath, const std::string& interface, std::uint16_t vendor,
                                std::uint16_t product, unsigned int index, unsigned int mode);
    void WriteMountInfo();

    UMockdevTestbed* m_pTestbed;
    QString m_strRoot;
    QTemporaryDir m_mountDir;
    std::vector<std::pair<QString, QString>> m_mounts;   // mount path, mountinfo line; in mount order
    int m_nNextMountId = 100;
};
