// SPDX-License-Identifier: GPL-3.0-or-later
// The main window following the pedal: the real window (offscreen), its
// device watcher on a umockdev testbed, the real volume discovery and the
// link on the virtual pedal. Checked on what the user sees: the bank rows,
// the status label, the logo panel and the message boxes.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "library/Catalogue.h"
#include "platform/DeviceWatcher.h"
#include "app/KelmoDlg.h"
#include "support/LinkTestSupport.h"
#include "common/ProgramDir.h"
#include "support/WindowTest.h"
#include "support/Testbed.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct CLoop {
    int bank;
    QString name;
    int seconds;
};

struct CBox {
    QString text;
    QString caption;
    ENoticeIcon icon;
    bool operator==(const CBox&) const = default;
};

void PrintTo(const CBox& box, std::ostream* out)
{
    *out << '"' << box.text.toStdString() << "\" caption \"" << box.caption.toStdString() << "\" icon "
         << int(box.icon);
}

const CBox kNotConnected{QStringLiteral("Trellan not connected."), ApplicationTitle(), ENoticeIcon::None};
const CBox kConnected{QStringLiteral("Device is connected."), QString(), ENoticeIcon::Information};
const CBox kRemoved{QStringLiteral("Device has been removed."), QStringLiteral("Notice"), ENoticeIcon::Information};
const QString kStatus = QStringLiteral("Firmware Version: 1.0.12");

const std::vector<CLoop> kPedalLoops = {{2, QStringLiteral("Intro"), 5}, {7, QStringLiteral("Groove"), 3}};
const std::vector<CLoop> kStickLoops = {{4, QStringLiteral("Stray"), 2}};

// "bank|name|duration" of the eleven rows that the loops give.
QStringList RowsOf(const std::vector<CLoop>& loops)
{
    QStringList rows;
    for (int bank = 0; bank < kBankCount; ++bank)
        rows << QStringLiteral("%1||").arg(bank);
    for (const CLoop& loop : loops)
        rows[loop.bank] = QStringLiteral("%1|%2|%3").arg(loop.bank).arg(loop.name, FormatDuration(loop.seconds));
    return rows;
}

class WindowConnectionTest : public CWindowTestBase<CLinkTest> {
protected:
    void SetUp() override
    {
        CWindowTestBase::SetUp();
        ASSERT_TRUE(m_appDir.isValid());
        SetProgramDirForTesting(m_appDir.path() + u'/');
        QImage logo(8, 8, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(QDir().mkpath(m_appDir.filePath(QStringLiteral("img"))));
        ASSERT_TRUE(logo.save(LogoPath()));
        m_onBox = [this](const MessageBoxRequest& request) {
            EXPECT_EQ(request.owner, m_dlg.get());
            EXPECT_EQ(request.buttons, MsgButtons::Ok);
        };
    }
    void TearDown() override
    {
        m_pSpy.reset();
        CWindowTestBase::TearDown();
        SetProgramDirForTesting(QString());
    }

    // The boxes shown so far: text, caption and icon.
    std::vector<CBox> Boxes() const
    {
        std::vector<CBox> boxes;
        for (const MessageBoxRequest& box : m_boxes)
            boxes.push_back({box.text, box.caption, box.icon});
        return boxes;
    }

    QString LogoPath() const { return m_appDir.filePath(QStringLiteral("img/Kelmo_log.png")); }

    // The window as the program starts it, after its start-up procedure and
    // the scans it started.
    void Open()
    {
        m_dlg = std::make_unique<CKelmoDlg>();
        m_pSpy = std::make_unique<QSignalSpy>(m_dlg->findChild<CDeviceWatcher*>(), &CDeviceWatcher::DeviceChange);
        Settle();
    }
    // Waits until the watcher has reported `count` events in all, then settles.
    void AwaitEvents(qsizetype count)
    {
        PumpUntil([&] { return m_pSpy->count() >= count; });
        Settle();
        EXPECT_EQ(m_pSpy->count(), count);
    }

    void SetPedal(const char* ids) { ASSERT_TRUE(PedalSim::Set("IDS", ids)); }
    // Disks are added before the window opens: the udev events of a disk do
    // not concern the window (it counts mounts), and umockdev's file
    // redirection must not run on two threads at once.
    CTestbed::CDisk AddDisk(const QString& name, unsigned int index, const QString& model)
    {
        return m_bed.AddUsbDisk(name, index, QStringLiteral("USB"), model);
    }
    CTestbed::CDisk AddPedalDisk(const QString& model = QStringLiteral("Kelmo Looper"))
    {
        return AddDisk(QStringLiteral("sdb"), 1, model);
    }
    CTestbed::CDisk AddStickDisk() { return AddDisk(QStringLiteral("sdc"), 2, QStringLiteral("Cruzer")); }
    // Mounts the disk's file system and puts the loops on it; returns its root.
    QString MountVolume(const CTestbed::CDisk& disk, const QString& folder, const std::vector<CLoop>& loops)
    {
        const QString root = m_bed.Mount(disk, folder) + u'/';
        for (const CLoop& loop : loops) {
            QBuffer silence;
            silence.open(QIODevice::ReadOnly);
            EXPECT_TRUE(WriteLooperWav(root, loop.bank, ELoopHeader::Pcm32, silence, std::uint32_t(loop.seconds) * 176400).Succeeded());
            EXPECT_TRUE(WriteLoopName(root, loop.bank, loop.name).Succeeded());
        }
        return root;
    }
    QString MountPedal(const CTestbed::CDisk& disk) { return MountVolume(disk, QStringLiteral("PEDAL"), kPedalLoops); }
    QString MountStick(const CTestbed::CDisk& disk) { return MountVolume(disk, QStringLiteral("STICK"), kStickLoops); }
    // The mount table's change signal, as the watcher gets it.
    void MountTableChanged() { m_dlg->findChild<CDeviceWatcher*>()->CheckMounts(); }

    QStringList Rows() const
    {
        QStringList rows;
        const CListEx* list = FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS);
        for (int row = 0; row < list->GetItemCount(); ++row)
            rows << QStringLiteral("%1|%2|%3").arg(list->GetItemText(row, 0), list->GetItemText(row, 1),
                                                   list->GetItemText(row, 2));
        return rows;
    }
    QString Status() const { return FindControl<QLabel>(*m_dlg, IDC_STATUS_TEXT)->text(); }
    bool LogoShown() const { return FindControl<CPng>(*m_dlg, QStringLiteral("logo"))->isVisibleTo(m_dlg.get()); }

    // What a connected pedal with its volume shows.
    void ExpectConnectedView(const QString& root)
    {
        EXPECT_EQ(m_dlg->Core().State().m_bConnected, 1);
        EXPECT_EQ(Status(), kStatus);
        EXPECT_EQ(m_dlg->Core().State().FirmwareVersion(), QStringLiteral("1.0.12"));
        EXPECT_EQ(m_dlg->Core().State().DriveRoot(), root);
        EXPECT_EQ(Rows(), RowsOf(kPedalLoops));
        EXPECT_TRUE(LogoShown());
        EXPECT_EQ(FindControl<CPng>(*m_dlg, QStringLiteral("logo"))->GetImagePath(), LogoPath());
        EXPECT_FALSE(FindControl<QLabel>(*m_dlg, IDC_LOGO_PLACE)->isVisibleTo(m_dlg.get()));
        EXPECT_FALSE(FindControl<QLabel>(*m_dlg, QStringLiteral("demoHint"))->isVisibleTo(m_dlg.get()));
    }
    // What the window shows with no pedal.
    void ExpectDisconnectedView()
    {
        EXPECT_EQ(m_dlg->Core().State().m_bConnected, 0);
        EXPECT_EQ(m_dlg->Core().State().m_nDeviceKind, KIND_NONE);
        EXPECT_EQ(Status(), QString());
        EXPECT_EQ(m_dlg->Core().State().FirmwareVersion(), QString());
        EXPECT_EQ(Rows(), RowsOf({}));
        EXPECT_FALSE(LogoShown());
        // Where the logo would be: how to try the program without a pedal.
        EXPECT_TRUE(FindControl<QLabel>(*m_dlg, QStringLiteral("demoHint"))->isVisibleTo(m_dlg.get()));
        EXPECT_TRUE(FindControl<QLabel>(*m_dlg, QStringLiteral("demoHint"))->text().contains(QStringLiteral("trellan --demo")));
        EXPECT_TRUE(FindControl<QLabel>(*m_dlg, QStringLiteral("demoHint"))->text().contains(QStringLiteral("Try Without a Pedal")));
    }

    QTemporaryDir m_appDir;
    CTestbed m_bed;
    std::unique_ptr<QSignalSpy> m_pSpy;
};

// ---- start-up ------------------------------------------------------------------

TEST_F(WindowConnectionTest, StartUpWithoutPedalSaysSoAndKeepsTheInitialRows)
{
    SetPedal("none");
    MountPedal(AddPedalDisk());   // a volume alone is no pedal
    Open();
    EXPECT_EQ(Boxes(), std::vector<CBox>{kNotConnected});
    ExpectDisconnectedView();
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, -1);
    EXPECT_EQ(m_dlg->Core().State().DriveRoot(), QString());
}

struct CCaptionCase {
    const char* name;
    const char* model;
    bool logo;
};

void PrintTo(const CCaptionCase& c, std::ostream* out)
{
    *out << c.model;
}

class WindowCaptionTest : public WindowConnectionTest, public ::testing::WithParamInterface<CCaptionCase> {};

TEST_P(WindowCaptionTest, StartUpWithPedalFillsTheRowsAndShowsTheLogoForTheDeviceWord)
{
    SetPedal("84fe:0017");
    const QString root = MountPedal(AddPedalDisk(QString::fromUtf8(GetParam().model)));
    Open();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_dlg->Core().State().m_nDeviceKind, KIND_CMD_HANDSHAKE);
    EXPECT_EQ(m_dlg->Core().State().m_bConnected, 1);
    EXPECT_EQ(Status(), kStatus);
    EXPECT_EQ(m_dlg->Core().State().DriveRoot(), root);
    EXPECT_EQ(Rows(), RowsOf(kPedalLoops));
    EXPECT_EQ(m_dlg->Core().State().m_mapDurations.Lookup(QStringLiteral("Intro")), 5);
    EXPECT_EQ(LogoShown(), GetParam().logo);
    EXPECT_EQ(FindControl<CPng>(*m_dlg, QStringLiteral("logo"))->GetImagePath(), GetParam().logo ? LogoPath() : QString());
}

INSTANTIATE_TEST_SUITE_P(Captions, WindowCaptionTest,
                         ::testing::Values(CCaptionCase{"word", "Kelmo Looper", true},
                                           CCaptionCase{"inside", "MiniKelmoX", true},
                                           CCaptionCase{"other", "Cruzer Blade", false},
                                           CCaptionCase{"case", "KELMO Looper", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowConnectionTest, StartUpWithWrongVersionReplyLeavesTheLabelEmptyButFillsTheRows)
{
    SetPedal("84fe:0018");
    ASSERT_TRUE(PedalSim::Set("FAULTS", "07:bad-checksum"));
    MountPedal(AddPedalDisk());
    Open();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_dlg->Core().State().m_bConnected, 1);
    EXPECT_EQ(Status(), QString());
    EXPECT_EQ(Rows(), RowsOf(kPedalLoops));
}

// Every removable volume is scanned; the last of the walk is the root, and
// the rows are that volume's alone.
TEST_F(WindowConnectionTest, TwoRemovableVolumesLeaveTheLastAsRootAndItsRows)
{
    SetPedal("84fe:0018");
    const QString first = MountVolume(AddStickDisk(), QStringLiteral("Z"),
                                      {{2, QStringLiteral("Zed"), 1}, {4, QStringLiteral("Other"), 2}});
    const QString last = MountVolume(AddPedalDisk(), QStringLiteral("A"), kPedalLoops);
    Open();
    EXPECT_EQ(m_dlg->Core().State().DriveRoot(), last);
    EXPECT_EQ(Rows(), RowsOf(kPedalLoops));
    EXPECT_TRUE(m_dlg->Core().State().m_mapDurations.Lookup(QStringLiteral("Other")).has_value());   // scanned all the same
    EXPECT_TRUE(LogoShown());
    EXPECT_TRUE(m_boxes.empty());
}

// ---- arrival -------------------------------------------------------------------

// The pedal's HID node and its volume come in either order; the volume counts
// once it is mounted.
class WindowArrivalTest : public WindowConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowArrivalTest, PedalPluggedInConnectsFillsTheRowsAndSaysSo)
{
    const bool volumeFirst = GetParam();
    SetPedal("none");
    const CTestbed::CDisk disk = AddPedalDisk();
    Open();
    ASSERT_EQ(Boxes(), std::vector<CBox>{kNotConnected});
    m_boxes.clear();
    m_dlg->OnClickBankList(5);

    SetPedal("84fe:0018");
    QString root;
    if (volumeFirst) {
        root = MountPedal(disk);
        MountTableChanged();
        AwaitEvents(1);
        m_bed.AddUsbHid(0x84FE, 0x0018, 1);
    } else {
        m_bed.AddUsbHid(0x84FE, 0x0018, 1);
        AwaitEvents(1);
        EXPECT_EQ(m_dlg->Core().State().m_bConnected, 1);
        EXPECT_EQ(Rows(), RowsOf({}));   // no volume yet
        root = MountPedal(disk);
        MountTableChanged();
    }
    AwaitEvents(2);
    EXPECT_EQ(Boxes(), std::vector<CBox>{kConnected});
    EXPECT_EQ(m_dlg->Core().State().m_nDeviceKind, KIND_CMD_DIRECT);
    ExpectConnectedView(root);
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 5);
}

INSTANTIATE_TEST_SUITE_P(Orders, WindowArrivalTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "VolumeFirst" : "HidFirst"); });

TEST_F(WindowConnectionTest, StickPluggedInWithoutPedalLooksAndStaysQuiet)
{
    SetPedal("none");
    const CTestbed::CDisk stickDisk = AddStickDisk();
    Open();
    m_boxes.clear();
    const std::size_t detections = TraceLines({"open 0416:5020"}).size();
    MountStick(stickDisk);
    MountTableChanged();
    AwaitEvents(1);
    EXPECT_EQ(TraceLines({"open 0416:5020"}).size(), detections + 1);
    EXPECT_TRUE(m_boxes.empty());
    ExpectDisconnectedView();
}

// ---- while connected -----------------------------------------------------------

TEST_F(WindowConnectionTest, StickPluggedInOrRemovedWhileConnectedChangesNothingVisible)
{
    SetPedal("84fe:0017");
    const QString root = MountPedal(AddPedalDisk());
    const CTestbed::CDisk stickDisk = AddStickDisk();
    Open();
    ExpectConnectedView(root);
    const std::size_t handshakes = TraceLines({"open 84fe:0017 present"}).size();

    const QString stick = MountStick(stickDisk);
    MountTableChanged();
    AwaitEvents(1);
    EXPECT_EQ(TraceLines({"open 84fe:0017 present"}).size(), handshakes);   // not even looked
    ExpectConnectedView(root);

    m_bed.Unmount(stick.chopped(1));
    MountTableChanged();
    AwaitEvents(2);
    EXPECT_EQ(TraceLines({"open 84fe:0017 present"}).size(), handshakes + 1);   // detected again
    EXPECT_EQ(m_dlg->Core().State().m_nDeviceKind, KIND_CMD_HANDSHAKE);
    ExpectConnectedView(root);
    EXPECT_TRUE(m_boxes.empty());
}

// The pedal stays on the command channel while its volume is unmounted and
// mounted again: at the unmount the rows go back to their initial state and
// the root is cleared, so nothing acts on a stale path; the volume is taken
// again, quietly, once it is back.
TEST_F(WindowConnectionTest, PedalVolumeMountedAgainIsTakenAgain)
{
    SetPedal("84fe:0018");
    const CTestbed::CDisk pedalDisk = AddPedalDisk();
    const QString root = MountPedal(pedalDisk);
    Open();

    m_bed.Unmount(root.chopped(1));
    MountTableChanged();
    AwaitEvents(1);
    EXPECT_EQ(m_dlg->Core().State().m_bConnected, 1);
    EXPECT_EQ(Status(), kStatus);
    EXPECT_EQ(m_dlg->Core().State().DriveRoot(), QString());
    EXPECT_EQ(Rows(), RowsOf({}));

    ASSERT_TRUE(WriteLoopName(root, 2, QStringLiteral("Renamed")).Succeeded());
    m_bed.Mount(pedalDisk, QStringLiteral("PEDAL"));
    MountTableChanged();
    AwaitEvents(2);
    std::vector<CLoop> loops = kPedalLoops;
    loops[0].name = QStringLiteral("Renamed");
    EXPECT_EQ(Rows(), RowsOf(loops));
    EXPECT_EQ(m_dlg->Core().State().DriveRoot(), root);
    EXPECT_TRUE(LogoShown());
    EXPECT_TRUE(m_boxes.empty());
}

// The pedal's own volume (its disk on the USB device of its HID interface) is
// the root in either mount order, beside a stick that the walk would take
// last; the stick is never listed.
class WindowOwnVolumeTest : public WindowConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowOwnVolumeTest, OwnVolumeIsListedWhicheverIsMountedFirst)
{
    const bool stickFirst = GetParam();
    SetPedal("84fe:0018");
    const CTestbed::CDisk pedal = m_bed.AddUsbPedal(QStringLiteral("sde"), 4, 0x84FE, 0x0018);
    const CTestbed::CDisk stickDisk = AddStickDisk();
    QString own;
    if (stickFirst) {
        MountVolume(stickDisk, QStringLiteral("A-STICK"), kStickLoops);
        Open();
        EXPECT_EQ(m_dlg->Core().State().m_bConnected, 1);
        EXPECT_EQ(Rows(), RowsOf({}));
        own = MountPedal(pedal);
    } else {
        own = MountPedal(pedal);
        Open();
        ExpectConnectedView(own);
        MountVolume(stickDisk, QStringLiteral("A-STICK"), kStickLoops);
    }
    MountTableChanged();
    AwaitEvents(1);
    ExpectConnectedView(own);
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, WindowOwnVolumeTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "StickFirst" : "OwnFirst"); });

TEST_F(WindowConnectionTest, PedalUnpluggedEmptiesTheViewAndComesBackWhenPluggedAgain)
{
    SetPedal("84fe:0018");
    const std::string hid = m_bed.AddUsbHid(0x84FE, 0x0018, 1);
    const CTestbed::CDisk pedalDisk = AddPedalDisk();
    const QString root = MountPedal(pedalDisk);
    Open();
    ExpectConnectedView(root);
    m_dlg->OnClickBankList(7);

    SetPedal("none");
    m_bed.Uevent(hid, "remove");
    m_bed.Remove(hid);
    m_bed.Unmount(root.chopped(1));
    MountTableChanged();
    AwaitEvents(2);
    EXPECT_EQ(Boxes(), std::vector<CBox>{kRemoved});
    ExpectDisconnectedView();
    EXPECT_EQ(m_dlg->Core().State().DriveRoot(), root);   // left as they were
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 7);

    SetPedal("84fe:0018");
    m_bed.AddUsbHid(0x84FE, 0x0018, 2);
    m_bed.Mount(pedalDisk, QStringLiteral("PEDAL"));   // its loops are still there
    MountTableChanged();
    AwaitEvents(4);
    EXPECT_EQ(Boxes(), std::vector<CBox>({kRemoved, kConnected}));
    ExpectConnectedView(root);
}

// ---- closing -------------------------------------------------------------------

// The window goes while its start-up detection waits for the pedal's reply:
// it waits for the detection, whose result is then dropped.
TEST_F(WindowConnectionTest, ClosingDuringADetectionIsSafe)
{
    SetPedal("84fe:0018");
    ASSERT_TRUE(PedalSim::Set("CLOCK", "real"));
    ASSERT_TRUE(PedalSim::Set("FAULTS", "07:delay=200"));
    MountPedal(AddPedalDisk());
    m_dlg = std::make_unique<CKelmoDlg>();
    PumpUntil([&] { return !TraceLines({"open "}).empty(); });   // the detection has begun
    m_dlg.reset();
    EXPECT_FALSE(TraceLines({"read "}).empty());   // the reply came before the window went
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.empty());
}

// The window closes while the scans it started run: they finish, their rows
// are dropped, nothing is shown.
TEST_F(WindowConnectionTest, ClosingDuringAScanIsSafe)
{
    SetPedal("84fe:0018");
    MountPedal(AddPedalDisk());
    m_dlg = std::make_unique<CKelmoDlg>();
    PumpUntil([&] { return m_dlg->Core().State().m_bConnected == 1; });
    const QStringList rowsAtClose = Rows();
    m_dlg->Shutdown();
    EXPECT_EQ(m_dlg->RunningWorkerCount(), 0);
    EXPECT_EQ(Rows(), rowsAtClose);
    m_dlg->OnDeviceChange(DEVICE_REMOVE_COMPLETE);   // a closed window no longer follows the devices
    EXPECT_FALSE(m_dlg->IsConnectionBusy());
    m_dlg.reset();
    EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
