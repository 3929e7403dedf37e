// SPDX-License-Identifier: GPL-3.0-or-later
// Device events: udev events on a umockdev testbed, the mocked mount table,
// and the real mount table's change signal in a private mount namespace.
#include "common/DeviceKind.h"
#include "platform/DeviceWatcher.h"
#include "support/TestApp.h"
#include "support/Testbed.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

namespace {

std::vector<unsigned int> Events(const QSignalSpy& spy)
{
    std::vector<unsigned int> events;
    for (const QList<QVariant>& call : spy)
        events.push_back(call.at(0).toUInt());
    return events;
}

class DeviceWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        m_pWatcher = std::make_unique<CDeviceWatcher>();
        EXPECT_FALSE(m_pWatcher->IsWatching());   // nothing is set up before Start
        m_pWatcher->Start();
        m_pSpy = std::make_unique<QSignalSpy>(m_pWatcher.get(), &CDeviceWatcher::DeviceChange);
        ASSERT_TRUE(m_pWatcher->IsWatching());
    }

    // Adds a HID node (which sends its add event) and waits for its arrival:
    // every udev event sent before it has been handled by then.
    void SyncWithHidArrival(unsigned int index)
    {
        const qsizetype before = m_pSpy->count();
        m_bed.AddUsbHid(0x046D, 0xC52B, index);
        PumpUntil([&] { return m_pSpy->count() > before && m_pSpy->last().at(0).toUInt() == DEVICE_ARRIVAL; });
    }

    CTestbed m_bed;
    std::unique_ptr<CDeviceWatcher> m_pWatcher;
    std::unique_ptr<QSignalSpy> m_pSpy;
};

TEST_F(DeviceWatcherTest, DiskArrivesWhenMountedNotWhenItsBlockDeviceAppears)
{
    // adding the disk sends the add events of the disk and its partition
    const auto disk = m_bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    SyncWithHidArrival(7);
    EXPECT_EQ(Events(*m_pSpy), std::vector<unsigned int>({DEVICE_ARRIVAL}));   // the HID node's only

    m_pSpy->clear();
    const QString path = m_bed.Mount(disk, QStringLiteral("PEDAL"));
    m_pWatcher->CheckMounts();
    EXPECT_EQ(Events(*m_pSpy), std::vector<unsigned int>({DEVICE_ARRIVAL}));

    m_pSpy->clear();
    m_pWatcher->CheckMounts();   // nothing changed
    EXPECT_TRUE(m_pSpy->isEmpty());

    m_bed.Unmount(path);
    m_pWatcher->CheckMounts();
    EXPECT_EQ(Events(*m_pSpy), std::vector<unsigned int>({DEVICE_REMOVE_COMPLETE}));
}

TEST_F(DeviceWatcherTest, BlockEventsLookAtTheMountTable)
{
    const auto disk = m_bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    m_bed.Mount(disk, QStringLiteral("PEDAL"));
    m_bed.Uevent(disk.strPartitionPath, "change");
    PumpUntil([&] { return !m_pSpy->isEmpty(); });
    EXPECT_EQ(Events(*m_pSpy), std::vector<unsigned int>({DEVICE_ARRIVAL}));
}

TEST_F(DeviceWatcherTest, FixedDisksAndFoldersDoNotArrive)
{
    const auto internal = m_bed.AddInternalDisk(QStringLiteral("sda"), 0);
    const auto disk = m_bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    m_bed.Mount(internal, QStringLiteral("data"));
    m_bed.Mount(disk, QStringLiteral("bind"), QStringLiteral("/BANK1"));
    m_pWatcher->CheckMounts();
    EXPECT_TRUE(m_pSpy->isEmpty());
}

TEST_F(DeviceWatcherTest, HidAndBlockRemovalsAreReported)
{
    const auto disk = m_bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    const std::string pedal = m_bed.AddUsbHid(kDirectPedalId.vendor, kDirectPedalId.product, 1);
    PumpUntil([&] { return m_pSpy->count() >= 1; });

    m_bed.Uevent(pedal, "remove");
    m_bed.Remove(pedal);
    m_bed.Uevent(disk.strPartitionPath, "remove");
    m_bed.Uevent(disk.strDiskPath, "remove");
    PumpUntil([&] { return m_pSpy->count() >= 4; });
    EXPECT_EQ(Events(*m_pSpy), std::vector<unsigned int>({DEVICE_ARRIVAL, DEVICE_REMOVE_COMPLETE,
                                                          DEVICE_REMOVE_COMPLETE, DEVICE_REMOVE_COMPLETE}));
}

// The real mount table: a mount in a private namespace signals the change.
TEST(MountTableSignal, MountAndUnmountAreSignalled)
{
    TestApp();
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CDeviceWatcher watcher;
    watcher.Start();
    QSignalSpy changed(&watcher, &CDeviceWatcher::MountTableChanged);
    QSignalSpy events(&watcher, &CDeviceWatcher::DeviceChange);

    ASSERT_EQ(::mount("trellan-test", dir.path().toUtf8().constData(), "tmpfs", 0, nullptr), 0);
    PumpUntil([&] { return changed.count() >= 1; });
    ASSERT_EQ(::umount(dir.path().toUtf8().constData()), 0);
    const qsizetype afterMount = changed.count();
    PumpUntil([&] { return changed.count() > afterMount; });
    EXPECT_TRUE(events.isEmpty());   // a tmpfs is no removable volume
}

}  // namespace
