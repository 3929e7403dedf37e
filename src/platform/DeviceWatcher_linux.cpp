// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DeviceWatcher.h"
#include "platform/Udev_linux.h"
#include "platform/VolumeDiscovery.h"

#include <QSet>
#include <QSocketNotifier>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Turns udev netlink events for block and hidraw devices, and changes to the process's mount
// table, into DeviceChange signals on the watcher's thread. Start builds the udev monitor, opens
// /proc/self/mountinfo under an exception notifier and records the removable roots mounted at that
// moment. CheckMounts later compares each fresh list against that record. Block events and mount
// table changes both end in CheckMounts, so a disk is announced when it is mounted rather than
// when it appears. All handles and the remembered roots live in the private struct.
struct CDeviceWatcher::CPrivate {
    CUdevPtr context;
    CUdevMonitorPtr monitor;
    std::unique_ptr<QSocketNotifier> udevNotifier;
    int mountInfoFd = -1;
    std::unique_ptr<QSocketNotifier> mountNotifier;
    QSet<QString> mountedRoots;

    ~CPrivate()
    {
        // The destructor body runs before the members are destroyed, so the notifier is released
        // here by hand; otherwise it would still watch the descriptor closed on the next line.
        mountNotifier.reset();
        if (mountInfoFd >= 0)
            ::close(mountInfoFd);
    }
};

static QSet<QString> MountedRemovableRoots()
{
    const QStringList roots = RemovableVolumeRoots();
    return QSet<QString>(roots.begin(), roots.end());
}

CDeviceWatcher::CDeviceWatcher(QObject* parent)
    : QObject(parent), m_p(std::make_unique<CPrivate>())
{
}

void CDeviceWatcher::Start()
{
    // A non-null context means an earlier Start got this far, so a repeat call returns here.
    if (m_p->context)
        return;
    m_p->context.reset(udev_new());
    if (m_p->context)
        m_p->monitor.reset(udev_monitor_new_from_netlink(m_p->context.get(), "udev"));
    if (m_p->monitor) {
        udev_monitor_filter_add_match_subsystem_devtype(m_p->monitor.get(), "block", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(m_p->monitor.get(), "hidraw", nullptr);
        if (udev_monitor_enable_receiving(m_p->monitor.get()) == 0) {
            m_p->udevNotifier = std::make_unique<QSocketNotifier>(
                udev_monitor_get_fd(m_p->monitor.get()), QSocketNotifier::Read);
            connect(m_p->udevNotifier.get(), &QSocketNotifier::activated, this, &CDeviceWatcher::OnUdevEvent);
        } else {
            // Without receiving there is no descriptor to watch. Dropping the monitor leaves the
            // mount table as the only source, and IsWatching then rests on the mount notifier
            // alone.
            m_p->monitor.reset();
        }
    }

    // The mount table reports every change as an exceptional condition.
    m_p->mountInfoFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_p->mountInfoFd >= 0) {
        m_p->mountNotifier = std::make_unique<QSocketNotifier>(m_p->mountInfoFd, QSocketNotifier::Exception);
        connect(m_p->mountNotifier.get(), &QSocketNotifier::activated, this, &CDeviceWatcher::OnMountTableChanged);
    }
    // Without this baseline the first CheckMounts would report every volume already mounted as an
    // arrival.
    m_p->mountedRoots = MountedRemovableRoots();
}

CDeviceWatcher::~CDeviceWatcher() = default;

bool CDeviceWatcher::IsWatching() const
{
    return m_p->udevNotifier || m_p->mountNotifier;
}

void CDeviceWatcher::CheckMounts()
{
    const QSet<QString> now = MountedRemovableRoots();
    // The sets are compared in both directions. With {/media/a/} before and {/media/b/} now, both
    // flags are true, and removal is emitted before arrival.
    const bool unmounted = !(m_p->mountedRoots - now).isEmpty();
    const bool mounted = !(now - m_p->mountedRoots).isEmpty();
    m_p->mountedRoots = now;
    if (unmounted)
        emit DeviceChange(DEVICE_REMOVE_COMPLETE);
    if (mounted)
        emit DeviceChange(DEVICE_ARRIVAL);
}

void CDeviceWatcher::OnMountTableChanged()
{
    emit MountTableChanged();
    CheckMounts();
}

void CDeviceWatcher::OnUdevEvent()
{
    // Drains every queued device in one notifier activation; the loop ends when the monitor
    // returns null.
    while (CUdevDevicePtr device{udev_monitor_receive_device(m_p->monitor.get())}) {
        const char* subsystem = udev_device_get_subsystem(device.get());
        const char* action = udev_device_get_action(device.get());
        if (!subsystem || !action)
            continue;
        const bool isHid = std::strcmp(subsystem, "hidraw") == 0;
        const bool added = std::strcmp(action, "add") == 0;
        const bool removed = std::strcmp(action, "remove") == 0;
        if (removed)
            emit DeviceChange(DEVICE_REMOVE_COMPLETE);
        else if (isHid && added)
            emit DeviceChange(DEVICE_ARRIVAL);
        // A disk arrives only when it is mounted; block events are a cue to
        // look at the mount table (it may also have missed a change).
        if (!isHid)
            CheckMounts();
    }
}

// The header is named for the platform-neutral interface.
#include "moc_DeviceWatcher.cpp"
