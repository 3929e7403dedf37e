// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QStringList>
#include <memory>

// Device-change event types, as the window's OnDeviceChange receives them.
enum DeviceEvent : unsigned int {
    DEVICE_ARRIVAL = 0x8000,
    DEVICE_REMOVE_COMPLETE = 0x8004,
};

// Watches the system for devices and volumes coming and going and reports
// them as DeviceChange(DEVICE_ARRIVAL / DEVICE_REMOVE_COMPLETE) on the thread
// the watcher lives on (the GUI thread).
//
// Arrival: a HID node appears, or a removable volume gets mounted (a disk
// counts only once mounted, not when its block device appears).
// Removal complete: a HID node or block device goes away, or a removable
// volume is unmounted.
class CDeviceWatcher : public QObject {
    Q_OBJECT
public:
    // Watches nothing until Start.
    explicit CDeviceWatcher(QObject* parent = nullptr);
    ~CDeviceWatcher() override;

    // Sets up the udev monitor and the mount table watch and notes the
    // volumes mounted now; changes from then on are reported. Once.
    void Start();
    // False before Start, or when neither udev nor the mount table could be
    // watched.
    bool IsWatching() const;

    // Reads the mount table again and reports volumes mounted or unmounted
    // since the last look. The mount table's change signal calls it; so does
    // every block device event.
    void CheckMounts();

signals:
    void DeviceChange(unsigned int eventType);
    // The mount table changed (whatever changed in it).
    void MountTableChanged();

private:
    void OnUdevEvent();
    void OnMountTableChanged();

    struct CPrivate;
    std::unique_ptr<CPrivate> m_p;
};
