// SPDX-License-Identifier: GPL-3.0-or-later
// Connection tracking through a recording window, with the real link on the
// virtual pedal and the real volume discovery on a umockdev testbed.
#include "connection/Connection.h"
#include "platform/DeviceWatcher.h"
#include "support/LinkTestSupport.h"
#include "support/QtPrinters.h"
#include "connection/SystemProbe.h"
#include "common/ProgramDir.h"
#include "link/PedalKeysFile.h"
#include "support/TestApp.h"
#include "support/Testbed.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// What a notice shows in its box; its cause is recorded beside it.
struct CShownNotice {
    // Compared as a whole by the defaulted operator== below: a notice matches only when text,
    // caption and icon all agree, while its cause is checked separately through m_causes.
    QString text;
    // An unset optional and an empty QString are different values here: kNotConnected expects no
    // caption at all, and kConnected expects one that is set but empty.
    std::optional<QString> caption;
    ENoticeIcon icon;
    bool operator==(const CShownNotice&) const = default;
};

// Lets gtest print a mismatching notice readably: the quoted text, then the quoted caption (or
// <title> when none is set), then the icon's underlying number.
void PrintTo(const CShownNotice& notice, std::ostream* out)
{
    *out << '"' << notice.text.toStdString() << "\" caption "
         << (notice.caption ? '"' + notice.caption->toStdString() + '"' : std::string("<title>")) << " icon "
         << int(notice.icon);
}

// The main window's members and controls as the procedures leave them, and
// the order in which they were changed.
class CRecordingView : public IConnectionView {
public:
    // Answers from the recorded flag, so the connection reads back exactly what it last set
    // through SetConnected.
    bool IsConnected() const override { return m_bConnected; }
    void SetConnected(bool connected) override { m_bConnected = connected; Log(QStringLiteral("connected %1").arg(connected)); }
    // Not logged: a test checks the kind only through m_nDeviceKind, never its order among the
    // other calls.
    void SetDeviceKind(DeviceKind kind) override { m_nDeviceKind = kind; }
    void SetFirmwareVersion(const QString& text) override { m_strFirmwareVersion = text; }
    // The log line is "status " plus the text, so an emptied status shows up as "status " with
    // nothing after it.
    void SetStatusText(const QString& text) override { m_strStatus = text; Log(QStringLiteral("status ") + text); }
    // As with the status, a cleared root is logged as "root " with nothing after it.
    void SetDriveRoot(const QString& root) override { m_strDriveRoot = root; Log(QStringLiteral("root ") + root); }
    void SetSelectedBank(int bank) override { m_nSelectedBank = bank; }
    void ResetBankRows() override { Log(QStringLiteral("reset rows")); }
    void StartBankScan(const QString& root) override { Log(QStringLiteral("scan ") + root); }
    // Fixed answers the connection gets from the window: a single device word, and the program
    // folder that kLogo sits under.
    QStringList DeviceWords() const override { return {QStringLiteral("Kelmo")}; }
    QString AppDir() const override { return QStringLiteral("/opt/trellan/"); }
    void ShowLogo(const QString& path) override { m_strLogo = path; Log(QStringLiteral("logo ") + path); }
    void HideLogo() override { m_strLogo.clear(); Log(QStringLiteral("hide logo")); }
    // Keeps the three records in step, so m_notices[i], m_causes[i] and the i-th "notice" log line
    // all describe the same notice.
    void ShowNotice(const CNotice& notice) override
    {
        m_notices.push_back({notice.text, notice.caption, notice.icon});
        m_causes.push_back(notice.cause);
        Log(QStringLiteral("notice ") + notice.text);
    }

    // Forgets the order of calls so far (the state stays).
    QStringList TakeLog() { return std::exchange(m_log, {}); }

    // Public so that tests can seed the window's state and inspect it directly after each
    // procedure.
    bool m_bConnected = false;
    int m_nDeviceKind = 0;
    QString m_strFirmwareVersion;
    QString m_strStatus;
    // Starts non-empty, so a test can tell a root that was left alone from one the connection
    // cleared to an empty string.
    QString m_strDriveRoot = QStringLiteral("/earlier/");
    // Starts at 3 for the same reason: the no-pedal paths set it to -1, while a connecting
    // start-up leaves it at 3.
    int m_nSelectedBank = 3;
    QString m_strLogo;   // empty while the panel is hidden
    std::vector<CShownNotice> m_notices;
    QStringList m_causes;   // each notice's cause, in the same order

private:
    void Log(const QString& line) { m_log.append(line); }
    QStringList m_log;
};

// Every logo that is shown is expected at this path, which lies under the AppDir() folder above.
const QString kLogo = QStringLiteral("/opt/trellan/img/Kelmo_log.png");
// Shown when start-up finds no pedal; the caption stays unset and no icon is used.
const CShownNotice kNotConnected{QStringLiteral("Trellan not connected."), std::nullopt, ENoticeIcon::None};
// Shown when an arrival connects; its caption is set to an empty string, unlike kNotConnected's.
const CShownNotice kConnected{QStringLiteral("Device is connected."), QString(), ENoticeIcon::Information};
// Shown when a connected pedal goes away, with an explicit caption and an information icon.
const CShownNotice kRemoved{QStringLiteral("Device has been removed."), QStringLiteral("Notice"), ENoticeIcon::Information};

// Each test gets a fresh testbed, recording view and connection, and every helper that drives the
// connection pumps the event loop until it is idle, so assertions see finished outcomes.
class ConnectionTest : public CLinkTest {
protected:
    void SetUp() override
    {
        // The link fixture is set up before the connection is built on top of it.
        CLinkTest::SetUp();
        TestApp();
        m_pConnection = std::make_unique<CConnection>(m_view, std::make_shared<CSystemProbe>(),
                                                      CConnection::COptions{2, 1});
    }
    void TearDown() override
    {
        // Lets any detection still running finish before CLinkTest::TearDown runs.
        RunToIdle();
        CLinkTest::TearDown();
    }

    void RunToIdle()
    {
        // OnDeviceChange can return while a detection is still running
        // (EventsDuringADetectionAreCoalesced checks this), so tests wait on IsBusy rather than on
        // a fixed delay.
        PumpUntil([&] { return !m_pConnection->IsBusy(); });
    }
    void StartUp()
    {
        // Start-up and every event are followed by RunToIdle, so the view holds the finished
        // result when the test looks at it.
        m_pConnection->ConnectAtStartup();
        RunToIdle();
    }
    void Event(unsigned int eventType)
    {
        m_pConnection->OnDeviceChange(eventType);
        RunToIdle();
    }
    // Every detection tries the 0x0416:0x5020 id first.
    std::size_t Detections() const { return TraceLines({"open 0416:5020"}).size(); }

    // An ASSERT inside a void helper ends only the helper; the calling test then carries on with
    // the pedal unchanged.
    void SetPedal(const char* ids) { ASSERT_TRUE(PedalSim::Set("IDS", ids)); }
    // Adds a USB disk to the testbed, mounts it under the given folder name and returns the mount
    // path with a trailing slash, the same form the view's root takes.
    QString MountDisk(const QString& name, unsigned int index, const QString& model, const QString& folder)
    {
        return m_bed.Mount(m_bed.AddUsbDisk(name, index, QStringLiteral("USB"), model), folder) + u'/';
    }
    // This model text holds the view's device word; the stick's model below does not.
    QString MountPedalVolume() { return MountDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo Looper"), QStringLiteral("PEDAL")); }
    QString MountStick() { return MountDisk(QStringLiteral("sdc"), 2, QStringLiteral("Cruzer"), QStringLiteral("STICK")); }

    // Connected to a 0x0018 pedal whose volume is mounted.
    void StartConnected()
    {
        SetPedal("84fe:0018");
        m_strPedalRoot = MountPedalVolume();
        StartUp();
        ASSERT_TRUE(m_view.m_bConnected);
        // Drops the start-up calls, so a test's log checks see only what happens after this point.
        m_view.TakeLog();
    }

    // Simulated disks and mounts, which the connection's CSystemProbe discovers.
    CTestbed m_bed;
    CRecordingView m_view;
    // Declared after m_view, so it is destroyed first and its reference to the view never dangles.
    std::unique_ptr<CConnection> m_pConnection;
    // Mount path of the pedal volume from StartConnected, with its trailing slash; chopped(1)
    // strips that slash before Unmount.
    QString m_strPedalRoot;
};

// ---- start-up ------------------------------------------------------------------

TEST_F(ConnectionTest, StartUpWithoutPedalSaysSoAndForgetsTheVolume)
{
    SetPedal("none");
    // The volume is mounted, yet no pedal answers, so the volume must not become the root.
    MountPedalVolume();
    StartUp();
    EXPECT_EQ(m_view.m_nDeviceKind, KIND_NONE);
    EXPECT_FALSE(m_view.m_bConnected);
    // Both the root and the bank are reset, although they started as "/earlier/" and 3.
    EXPECT_EQ(m_view.m_strDriveRoot, QString());
    EXPECT_EQ(m_view.m_nSelectedBank, -1);
    EXPECT_EQ(m_view.m_strFirmwareVersion, QString());
    EXPECT_EQ(m_view.m_strStatus, QString());
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>{kNotConnected});
    // the rows keep their initial state: no reset, no scan, no logo
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("root "), QStringLiteral("connected 0"),
                                             QStringLiteral("notice Trellan not connected.")}));
}

// The not-connected notice keeps the program's text and carries why no pedal
// answered (the step and the reason) as its cause, for the box's details and
// trellanctl's stderr; a keys problem carries the link's cause too.
TEST_F(ConnectionTest, NotConnectedNoticeCarriesWhyNoPedalAnswered)
{
    const struct {
        const char* name;
        const char* ids;
        const char* faults;
        QString keysFile;           // empty: the test's keys
        QString text;               // the notice's first line
        QStringList causeHolds;     // texts the cause must hold
    } cases[] = {
        {"no pedal", "none", "", {}, kNotConnected.text, {QStringLiteral("no pedal found")}},
        {"a pedal whose handshake fails", "84fe:0017", "03:wrong-code", {}, kNotConnected.text,
         {QStringLiteral("handshake"), QStringLiteral("0x")}},
        {"keys that cannot be read", "84fe:0017", "", m_dir.filePath(QStringLiteral("absent.conf")),
         QStringLiteral("Trellan not connected.\n"), {QStringLiteral("keys file: "), QStringLiteral("absent.conf")}},
    };
    // Each case starts up again on the same connection; only the notice lists are cleared, so each
    // round's single notice sits at index 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.m_notices.clear();
        m_view.m_causes.clear();
        SetPedal(c.ids);
        // The faults make the handshake fail in the second case and are empty in the other two.
        ASSERT_TRUE(PedalSim::Set("FAULTS", c.faults));
        // An empty keysFile restores the fixture's own keys, undoing the previous case's absent
        // file.
        m_link.SetKeysFile(c.keysFile.isEmpty() ? m_strKeys : c.keysFile);
        StartUp();
        EXPECT_FALSE(m_view.m_bConnected);
        // One start-up gives exactly one notice, so the size of the cause list doubles as a notice
        // count.
        ASSERT_EQ(m_view.m_causes.size(), 1);
        // startsWith, because for a keys problem the text continues with details after a newline.
        EXPECT_TRUE(m_view.m_notices[0].text.startsWith(c.text)) << m_view.m_notices[0].text.toStdString();
        for (const QString& part : c.causeHolds)
            EXPECT_TRUE(m_view.m_causes[0].contains(part)) << m_view.m_causes[0].toStdString();
    }
    // A notice that is no failure has no cause.
    m_view.m_causes.clear();
    SetPedal("84fe:0018");
    ASSERT_TRUE(PedalSim::Set("FAULTS", ""));
    m_link.SetKeysFile(m_strKeys);
    MountPedalVolume();
    // An arrival that connects shows kConnected, and its cause is recorded as an empty QString: a
    // list with one empty entry, not an empty list.
    Event(DEVICE_ARRIVAL);
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_causes, QStringList{QString()});
}

// Pedal ids for the simulator, paired with the kind the view should report for them.
struct CKindCase {
    const char* ids;
    int kind;
};

// Printed form of a parameter in failure messages; the instance names are built from the kind
// instead.
void PrintTo(const CKindCase& c, std::ostream* out)
{
    *out << c.ids;
}

class ConnectionKindTest : public ConnectionTest, public ::testing::WithParamInterface<CKindCase> {};

TEST_P(ConnectionKindTest, StartUpWithPedalShowsVersionAndHandsOverTheVolume)
{
    SetPedal(GetParam().ids);
    const QString root = MountPedalVolume();
    StartUp();
    EXPECT_EQ(m_view.m_nDeviceKind, GetParam().kind);
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_strFirmwareVersion, QStringLiteral("1.0.12"));
    EXPECT_EQ(m_view.m_strStatus, QStringLiteral("Firmware Version: 1.0.12"));
    EXPECT_EQ(m_view.m_strDriveRoot, root);
    // A connecting start-up leaves the selected bank as it was.
    EXPECT_EQ(m_view.m_nSelectedBank, 3);
    EXPECT_TRUE(m_view.m_notices.empty());
    // At start-up the status is set before "connected 1" and no rows are reset, whereas an arrival
    // connects first and resets the rows before each root.
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("status Firmware Version: 1.0.12"), QStringLiteral("connected 1"),
                                             QStringLiteral("root ") + root, QStringLiteral("scan ") + root,
                                             QStringLiteral("logo ") + kLogo}));
}

// Each instance is named after its kind's number, giving three distinct test names for the three
// ids.
INSTANTIATE_TEST_SUITE_P(Kinds, ConnectionKindTest,
                         ::testing::Values(CKindCase{"0416:5020", KIND_RAW_HID}, CKindCase{"84fe:0017", KIND_CMD_HANDSHAKE},
                                           CKindCase{"84fe:0018", KIND_CMD_DIRECT}),
                         [](const auto& info) { return std::to_string(info.param.kind); });

TEST_F(ConnectionTest, StartUpWithWrongVersionReplyStillConnectsAndHandsOverTheVolume)
{
    SetPedal("84fe:0018");
    ASSERT_TRUE(PedalSim::Set("FAULTS", "07:bad-checksum"));
    const QString root = MountPedalVolume();
    StartUp();
    EXPECT_TRUE(m_view.m_bConnected);
    // The failed version reply leaves the status and firmware empty, but it blocks neither the
    // connection nor the volume hand-over.
    EXPECT_EQ(m_view.m_strStatus, QString());
    EXPECT_EQ(m_view.m_strFirmwareVersion, QString());
    EXPECT_EQ(m_view.m_strDriveRoot, root);
    EXPECT_TRUE(m_view.TakeLog().contains(QStringLiteral("scan ") + root));
}

TEST_F(ConnectionTest, StartUpScansEveryRemovableVolumeAndKeepsTheLastAsRoot)
{
    SetPedal("84fe:0018");
    const QString stick = MountDisk(QStringLiteral("sdc"), 2, QStringLiteral("Cruzer"), QStringLiteral("Z"));
    const QString other = MountDisk(QStringLiteral("sdd"), 3, QStringLiteral("Flash"), QStringLiteral("A"));
    // The internal disk is mounted too, yet it is absent from the expected log, so non-removable
    // volumes are not walked.
    m_bed.Mount(m_bed.AddInternalDisk(QStringLiteral("sda"), 0), QStringLiteral("data"));
    StartUp();
    // no caption holds the device word: no logo
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("status Firmware Version: 1.0.12"), QStringLiteral("connected 1"),
                                             QStringLiteral("root ") + stick, QStringLiteral("scan ") + stick,
                                             QStringLiteral("root ") + other, QStringLiteral("scan ") + other}));
    EXPECT_EQ(m_view.m_strDriveRoot, other);
    EXPECT_EQ(m_view.m_strLogo, QString());
}

TEST_F(ConnectionTest, StartUpWithPedalButNoVolumeKeepsTheRows)
{
    SetPedal("84fe:0018");
    StartUp();
    EXPECT_TRUE(m_view.m_bConnected);
    // With no volume present, the root keeps its earlier value and no rows are reset or scanned.
    EXPECT_EQ(m_view.m_strDriveRoot, QStringLiteral("/earlier/"));
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("status Firmware Version: 1.0.12"), QStringLiteral("connected 1")}));
}

// ---- arrival -------------------------------------------------------------------

TEST_F(ConnectionTest, ArrivalOfThePedalConnectsResetsTheRowsAndSaysSo)
{
    SetPedal("none");
    StartUp();
    m_view.TakeLog();
    SetPedal("84fe:0018");
    const QString root = MountPedalVolume();
    const QString stick = MountStick();
    // Both volumes are walked at arrival, each preceded by "reset rows" and followed by the logo;
    // the notice comes last.
    Event(DEVICE_ARRIVAL);
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_nDeviceKind, KIND_CMD_DIRECT);
    // The start-up notice stays first in the list, and the arrival adds kConnected after it.
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>({kNotConnected, kConnected}));
    EXPECT_EQ(m_view.TakeLog(),
              QStringList({QStringLiteral("connected 1"), QStringLiteral("status Firmware Version: 1.0.12"),
                           QStringLiteral("reset rows"), QStringLiteral("root ") + stick, QStringLiteral("scan ") + stick,
                           QStringLiteral("logo ") + kLogo, QStringLiteral("reset rows"), QStringLiteral("root ") + root,
                           QStringLiteral("scan ") + root, QStringLiteral("logo ") + kLogo,
                           QStringLiteral("notice Device is connected.")}));
}

TEST_F(ConnectionTest, ArrivalWithoutPedalIsSilent)
{
    SetPedal("none");
    StartUp();
    m_view.TakeLog();
    // Counted before the arrival, so only this event's detections are measured.
    const std::size_t before = Detections();
    MountStick();
    Event(DEVICE_ARRIVAL);
    EXPECT_EQ(Detections(), before + 1);   // it did look
    EXPECT_FALSE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>{kNotConnected});
    // An arrival that finds no pedal shows no second notice and makes no view calls at all.
    EXPECT_TRUE(m_view.TakeLog().isEmpty());
}

TEST_F(ConnectionTest, StickPluggedWhileConnectedChangesNothing)
{
    StartConnected();
    const std::size_t before = Detections();
    MountStick();
    Event(DEVICE_ARRIVAL);
    // While connected, an arrival starts no detection, so a new stick never replaces the pedal's
    // root.
    EXPECT_EQ(Detections(), before);
    EXPECT_TRUE(m_view.TakeLog().isEmpty());
    EXPECT_EQ(m_view.m_strDriveRoot, m_strPedalRoot);
}

TEST_F(ConnectionTest, VolumeMountedAfterThePedalConnectedIsTakenQuietly)
{
    SetPedal("none");
    StartUp();
    SetPedal("84fe:0018");
    Event(DEVICE_ARRIVAL);   // the HID node came first
    ASSERT_TRUE(m_view.m_bConnected);
    m_view.TakeLog();
    const std::size_t before = Detections();

    const QString root = MountPedalVolume();
    Event(DEVICE_ARRIVAL);
    // The volume that arrives after the connection is taken without a new detection: the rows are
    // reset and scanned and the logo is shown.
    EXPECT_EQ(Detections(), before);
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("reset rows"), QStringLiteral("root ") + root,
                                             QStringLiteral("scan ") + root, QStringLiteral("logo ") + kLogo}));
    // kConnected was shown at the HID arrival; the volume's arrival adds no second notice.
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>({kNotConnected, kConnected}));

    MountStick();   // from now on arrivals change nothing
    Event(DEVICE_ARRIVAL);
    EXPECT_TRUE(m_view.TakeLog().isEmpty());
}

// ---- removal -------------------------------------------------------------------

TEST_F(ConnectionTest, UnpluggedPedalEmptiesStatusRowsAndLogo)
{
    StartConnected();
    SetPedal("none");
    // chopped(1) removes the trailing slash that MountDisk added, giving the path the testbed
    // mounted.
    m_bed.Unmount(m_strPedalRoot.chopped(1));
    Event(DEVICE_REMOVE_COMPLETE);
    EXPECT_FALSE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_nDeviceKind, KIND_NONE);
    EXPECT_EQ(m_view.m_strFirmwareVersion, QString());
    EXPECT_EQ(m_view.m_strStatus, QString());
    EXPECT_EQ(m_view.m_strLogo, QString());
    EXPECT_EQ(m_view.m_strDriveRoot, m_strPedalRoot);   // left as it was
    EXPECT_EQ(m_view.m_nSelectedBank, 3);
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>{kRemoved});
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("connected 0"), QStringLiteral("status "),
                                             QStringLiteral("reset rows"), QStringLiteral("hide logo"),
                                             QStringLiteral("notice Device has been removed.")}));

    Event(DEVICE_REMOVE_COMPLETE);   // not connected: nothing more
    // Still one notice: a removal while disconnected adds none.
    EXPECT_EQ(m_view.m_notices.size(), 1u);
}

TEST_F(ConnectionTest, StickRemovedWhilePedalStaysDetectsAgainWithoutVisibleChange)
{
    SetPedal("84fe:0017");
    m_strPedalRoot = MountPedalVolume();
    const QString stick = MountStick();
    StartUp();
    m_view.TakeLog();
    // Counts trace lines for opening the 0x0017 id with the pedal present; a removal while
    // connected must add exactly one.
    const std::size_t handshakes = TraceLines({"open 84fe:0017 present"}).size();
    m_bed.Unmount(stick.chopped(1));
    Event(DEVICE_REMOVE_COMPLETE);
    // The removal re-checks the pedal once; since it still answers, the view is left untouched,
    // logo included.
    EXPECT_EQ(TraceLines({"open 84fe:0017 present"}).size(), handshakes + 1);
    EXPECT_EQ(m_view.m_nDeviceKind, KIND_CMD_HANDSHAKE);
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_TRUE(m_view.TakeLog().isEmpty());
    EXPECT_TRUE(m_view.m_notices.empty());
    EXPECT_EQ(m_view.m_strLogo, kLogo);
}

// ---- the pedal's own volume ------------------------------------------------------

// The pedal's HID interface and its disk on one USB device, beside a stick
// whose mount path the walk would take last.
class ConnectionOwnVolumeTest : public ConnectionTest, public ::testing::WithParamInterface<bool> {
protected:
    // One USB device carrying both the pedal's HID ids and a disk, unlike the plain disk that
    // MountPedalVolume adds.
    void AddPedalDevice() { m_pedal = m_bed.AddUsbPedal(QStringLiteral("sde"), 4, 0x84FE, 0x0018); }
    // Returns the same trailing-slash form as MountDisk.
    QString MountOwn() { return m_bed.Mount(m_pedal, QStringLiteral("OWN")) + u'/'; }
    QString MountLowStick() { return MountDisk(QStringLiteral("sdc"), 2, QStringLiteral("Cruzer"), QStringLiteral("A-STICK")); }
    // The calls expected when a volume is taken as root on arrival; start-up leaves out the first
    // one, "reset rows", hence the mid(1) below.
    QStringList Taken(const QString& root)
    {
        return {QStringLiteral("reset rows"), QStringLiteral("root ") + root, QStringLiteral("scan ") + root,
                QStringLiteral("logo ") + kLogo};
    }

    CTestbed::CDisk m_pedal;
};

TEST_P(ConnectionOwnVolumeTest, OwnVolumeIsTheRootWhicheverIsMountedFirst)
{
    // true: a stick is mounted before start-up and the own volume later; false: the reverse order.
    const bool stickFirst = GetParam();
    SetPedal("84fe:0018");
    AddPedalDevice();
    const QStringList connected{QStringLiteral("status Firmware Version: 1.0.12"), QStringLiteral("connected 1")};
    QString own;
    if (stickFirst) {
        MountLowStick();
        StartUp();
        // the pedal's disk is there, not yet mounted: the stick is not its volume
        EXPECT_EQ(m_view.TakeLog(), connected);
        own = MountOwn();
        Event(DEVICE_ARRIVAL);
        EXPECT_EQ(m_view.TakeLog(), Taken(own));
    } else {
        own = MountOwn();
        StartUp();
        // Start-up takes the own volume without "reset rows", as in the other start-up logs.
        EXPECT_EQ(m_view.TakeLog(), connected + Taken(own).mid(1));
        MountLowStick();
        Event(DEVICE_ARRIVAL);
        // Once the own volume is the root, a later stick changes nothing.
        EXPECT_TRUE(m_view.TakeLog().isEmpty());
    }
    EXPECT_EQ(m_view.m_strDriveRoot, own);
    MountDisk(QStringLiteral("sdd"), 3, QStringLiteral("Flash"), QStringLiteral("B-STICK"));
    Event(DEVICE_ARRIVAL);
    EXPECT_TRUE(m_view.TakeLog().isEmpty());
    EXPECT_EQ(m_view.m_strDriveRoot, own);
    // Both orders connect at start-up, so no notice is ever shown.
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>{});
}

// Instances are named StickFirst and OwnFirst after the bool.
INSTANTIATE_TEST_SUITE_P(Orders, ConnectionOwnVolumeTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "StickFirst" : "OwnFirst"); });

// A stick taken by the walk (the pedal's storage unknown then) gives way to
// the pedal's own volume; once that is unmounted the rows and the root are
// cleared, and only the own volume is taken again.
TEST_F(ConnectionOwnVolumeTest, OwnVolumeReplacesTheWalksChoiceAndLeavesNoStaleRoot)
{
    SetPedal("84fe:0018");
    const QString stick = MountLowStick();
    StartUp();
    // With the pedal's storage not yet present, the walk takes the stick.
    EXPECT_EQ(m_view.m_strDriveRoot, stick);
    m_view.TakeLog();

    AddPedalDevice();
    const QString own = MountOwn();
    Event(DEVICE_ARRIVAL);
    // The own volume replaces the stick as root, with the full sequence of take calls.
    EXPECT_EQ(m_view.TakeLog(), Taken(own));

    m_bed.Unmount(own.chopped(1));
    // Unmounting the root while the pedal stays keeps the connection but resets the rows and
    // empties the root, with no logo call.
    Event(DEVICE_REMOVE_COMPLETE);
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_strDriveRoot, QString());
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("reset rows"), QStringLiteral("root ")}));

    MountDisk(QStringLiteral("sdd"), 3, QStringLiteral("Flash"), QStringLiteral("B-STICK"));
    Event(DEVICE_ARRIVAL);
    // A new stick is not taken, even though no volume is the root now.
    EXPECT_TRUE(m_view.TakeLog().isEmpty());
    EXPECT_EQ(m_view.m_strDriveRoot, QString());

    // Remounting at OWN yields the same path as before, so Taken(own) still matches.
    m_bed.Mount(m_pedal, QStringLiteral("OWN"));
    Event(DEVICE_ARRIVAL);
    EXPECT_EQ(m_view.TakeLog(), Taken(own));
    EXPECT_TRUE(m_view.m_notices.empty());
}

// A plain volume taken while the pedal stays is cleared the same way when it
// goes.
TEST_F(ConnectionTest, TakenVolumeUnmountedWhileThePedalStaysClearsRowsAndRoot)
{
    StartConnected();
    m_bed.Unmount(m_strPedalRoot.chopped(1));
    // Same clearing as for the own volume; no notice appears because the pedal stays.
    Event(DEVICE_REMOVE_COMPLETE);
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_strDriveRoot, QString());
    EXPECT_EQ(m_view.TakeLog(), QStringList({QStringLiteral("reset rows"), QStringLiteral("root ")}));
    EXPECT_TRUE(m_view.m_notices.empty());
}

// ---- events while a detection runs --------------------------------------------

TEST_F(ConnectionTest, EventsDuringADetectionAreCoalesced)
{
    SetPedal("none");
    StartUp();
    SetPedal("84fe:0018");
    MountPedalVolume();
    const std::size_t before = Detections();
    for (unsigned int event : {DEVICE_ARRIVAL, DEVICE_ARRIVAL, DEVICE_REMOVE_COMPLETE, DEVICE_ARRIVAL})
        m_pConnection->OnDeviceChange(event);
    // the handler returned without waiting for the detection
    EXPECT_FALSE(m_view.m_bConnected);
    EXPECT_TRUE(m_pConnection->IsBusy());
    RunToIdle();
    // one arrival detection, then one removal check for the waiting removal
    EXPECT_EQ(Detections(), before + 2);
    // kConnected appears only once, even though three arrivals were queued during the detection.
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>({kNotConnected, kConnected}));
}

TEST_F(ConnectionTest, EventsDuringStartUpWaitForIt)
{
    SetPedal("84fe:0018");
    MountPedalVolume();
    m_pConnection->ConnectAtStartup();
    m_pConnection->OnDeviceChange(DEVICE_ARRIVAL);   // connected by then: nothing
    RunToIdle();
    // Only the start-up's detection ran; the arrival waited for it and then found the pedal
    // already connected.
    EXPECT_EQ(Detections(), 1u);
    EXPECT_FALSE(m_pConnection->IsBusy());
    EXPECT_TRUE(m_view.m_notices.empty());
}

TEST_F(ConnectionTest, StartUpAskedDuringAnArrivalRunsAfterIt)
{
    SetPedal("none");
    m_pConnection->OnDeviceChange(DEVICE_ARRIVAL);
    m_pConnection->ConnectAtStartup();
    RunToIdle();
    // Both procedures ran, the start-up after the arrival, and neither found a pedal.
    EXPECT_EQ(Detections(), 2u);
    // A failed arrival is silent, so the single notice comes from the start-up.
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>{kNotConnected});
    // Bank -1 shows that the start-up's no-pedal path did run.
    EXPECT_EQ(m_view.m_nSelectedBank, -1);
}

// ---- firmware update ------------------------------------------------------------

struct CAfterUpdateCase {
    const char* name;
    const char* idsAfter;        // the pedal as the update leaves it
    bool connected;
    QString status;
    // The exact notice list expected over the whole test; StartConnected connects, so it holds no
    // start-up notice.
    std::vector<CShownNotice> notices;
    std::size_t detections;      // after the update: its own, then the held arrival's when disconnected
};

// Failure messages name the case.
void PrintTo(const CAfterUpdateCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectionUpdateTest : public ConnectionTest, public ::testing::WithParamInterface<CAfterUpdateCase> {};

TEST_P(ConnectionUpdateTest, EventsDuringAnUpdateWaitForItsEnd)
{
    const CAfterUpdateCase& c = GetParam();
    StartConnected();
    const std::size_t before = Detections();
    // From here on, events are held: they neither detect nor change the view until
    // ReleaseAfterUpdate.
    m_pConnection->HoldForUpdate();
    // The pedal restarts during the update: removal and arrival events come.
    SetPedal("none");
    for (unsigned int event : {DEVICE_REMOVE_COMPLETE, DEVICE_ARRIVAL, DEVICE_REMOVE_COMPLETE})
        m_pConnection->OnDeviceChange(event);
    // A single pass of the event loop, so any work wrongly started by the held events would show
    // up in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(Detections(), before) << "nothing touches the link during the update";
    EXPECT_TRUE(m_pConnection->IsBusy());
    EXPECT_TRUE(m_view.m_bConnected);
    EXPECT_TRUE(m_view.TakeLog().isEmpty());

    SetPedal(c.idsAfter);
    // The simulator now reports a new version, so a detection after the release shows 1.1.0 in the
    // status.
    ASSERT_TRUE(PedalSim::Set("VERSION", "1.1.0"));
    m_pConnection->ReleaseAfterUpdate();
    RunToIdle();
    EXPECT_EQ(m_view.m_bConnected, c.connected);
    EXPECT_EQ(m_view.m_strStatus, c.status);
    EXPECT_EQ(m_view.m_notices, c.notices);
    EXPECT_EQ(Detections(), before + c.detections);
}

// Pedal back: one detection, the new version in the status, no notice. Pedal gone: a second
// detection for the held arrival, and kRemoved because the view was still connected.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConnectionUpdateTest,
    ::testing::Values(CAfterUpdateCase{"PedalBackWithNewFirmware", "84fe:0018", true,
                                       QStringLiteral("Firmware Version: 1.1.0"), {}, 1},
                      CAfterUpdateCase{"PedalGone", "none", false, QString(), {kRemoved}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- access rights ------------------------------------------------------------

TEST_F(ConnectionTest, PedalWithoutAccessRightsIsNamedOnceAndRetriedAfterArrival)
{
    // A HID node with mode 0600, which the unprivileged user below cannot open.
    m_bed.AddUsbHid(0x84FE, 0x0018, 1, 0600);
    m_bed.OpenToOtherUsers();
    // Switches to an unprivileged user for its lifetime; IsActive is false when that switch could
    // not be made, and the test is skipped.
    CAsNobody nobody;
    if (!nobody.IsActive())
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    SetPedal("none");   // hidapi cannot open it
    // The notice text names the node path; it has no caption and a warning icon.
    const CShownNotice noPermission{CConnection::NoPermissionText(QStringLiteral("/dev/hidraw1")), std::nullopt,
                               ENoticeIcon::Warning};

    StartUp();
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>{noPermission});
    // The permission problem leaves the bank at -1, as the no-pedal path does.
    EXPECT_EQ(m_view.m_nSelectedBank, -1);

    const std::size_t before = Detections();
    Event(DEVICE_ARRIVAL);
    EXPECT_EQ(Detections(), before + 1 + 2);   // the first try and two retries
    EXPECT_EQ(m_view.m_notices.size(), 1u);    // not repeated for the same attachment

    // After a removal, the next arrival counts as a new attachment, so the permission notice is
    // shown again.
    Event(DEVICE_REMOVE_COMPLETE);
    Event(DEVICE_ARRIVAL);
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>({noPermission, noPermission}));
    EXPECT_FALSE(m_view.m_bConnected);
}

TEST_F(ConnectionTest, AccessibleButAbsentPedalIsNotAPermissionProblem)
{
    m_bed.AddUsbHid(0x84FE, 0x0017, 1, 0666);   // open to all, yet it fails the handshake
    m_bed.OpenToOtherUsers();
    // the keys stay readable: the handshake, not the keys file, fails
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The directory and keys file are opened to other users, so the unprivileged user can still
    // read the keys.
    QFile::setPermissions(m_strKeys, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    CAsNobody nobody;
    if (!nobody.IsActive())
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    SetPedal("84fe:0017");
    ASSERT_TRUE(PedalSim::Set("FAULTS", "03:wrong-code"));
    StartUp();
    // The node can be opened, so the failed handshake gives the plain notice rather than the
    // permission warning.
    EXPECT_EQ(m_view.m_notices, std::vector<CShownNotice>{kNotConnected});
}

// ---- keys file -------------------------------------------------------------------

// A pedal that needs the handshake, with keys that cannot be used: the window
// says which file and key, and where the file is looked for; never a value.
TEST_F(ConnectionTest, KeysProblemIsNamedWithTheFileTheKeyAndWhereItIsLookedFor)
{
    SetPedal("84fe:0017");
    const std::string badValue = "0xNOTHEX1";
    const struct {
        const char* name;
        QString file;
        QStringList named;   // texts the notice must hold
    } cases[] = {
        {"missing", m_dir.filePath(QStringLiteral("absent.conf")), {QStringLiteral("absent.conf"), QStringLiteral("cannot read")}},
        {"invalid", WriteFile(m_dir, QStringLiteral("bad.conf"), TestKeysText(badValue)),
         {QStringLiteral("bad.conf"), QStringLiteral("line 6"), QStringLiteral("handshake_k1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.m_notices.clear();
        // The file handed to the link for this round.
        m_link.SetKeysFile(c.file);
        StartUp();
        EXPECT_FALSE(m_view.m_bConnected);
        ASSERT_EQ(m_view.m_notices.size(), 1u);
        const CShownNotice& notice = m_view.m_notices[0];
        EXPECT_TRUE(notice.text.startsWith(QStringLiteral("Trellan not connected.\n\n"))) << notice.text.toStdString();
        // Every search path must be named as well, besides the case's own texts.
        for (const QString& text : c.named + PedalKeysSearchPaths())
            EXPECT_TRUE(notice.text.contains(text)) << text.toStdString() << " in " << notice.text.toStdString();
        EXPECT_FALSE(notice.text.contains(QString::fromStdString(badValue)));
        // Neither the bad value nor kTestClosingToken2 may appear anywhere in the text.
        EXPECT_FALSE(notice.text.contains(QString::fromStdString(kTestClosingToken2)));
        EXPECT_EQ(notice.icon, ENoticeIcon::Warning);

        // told once while the fault holds, whatever arrives meanwhile
        Event(DEVICE_ARRIVAL);
        EXPECT_EQ(m_view.m_notices.size(), 1u);
    }
    // once the keys are right the pedal connects
    m_link.SetKeysFile(m_strKeys);
    Event(DEVICE_ARRIVAL);
    EXPECT_TRUE(m_view.m_bConnected);
}

// A pedal that refuses the handshake: when the keys were the program folder's
// placeholders, the notice says so and where the pedal's own keys go; other
// keys it refuses leave the plain notice.
TEST_F(ConnectionTest, RefusedPlaceholderKeysAreNamedWithWhereTheOwnKeysGo)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The caller's XDG_CONFIG_HOME is saved and pointed at an empty temporary directory, so no
    // keys file from the machine's own config is found; the value is restored at the end.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetProgramDirForTesting(m_dir.path());   // its pedal-keys.conf is the placeholder file
    // Puts a keys file into the program folder, which the search then finds as the placeholder.
    GivePedalKeys(TestKeysText("0x00000001"));
    SetPedal("84fe:0017");
    const struct {
        const char* name;
        QString keysFile;   // given to the link; empty: looked for
        bool placeholder;
    } cases[] = {{"placeholder", QString(), true},
                 {"given", WriteFile(m_dir, QStringLiteral("own.conf"), TestKeysText()), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.m_notices.clear();
        // An empty name makes the link look the file up, which reaches the placeholder.
        m_link.SetKeysFile(c.keysFile);
        if (c.placeholder) {
            // If a keys file elsewhere on the search path were found first, the placeholder case
            // would not be exercised, so the test stops here instead.
            ASSERT_EQ(FindPedalKeysFile(), PlaceholderPedalKeysFile()) << "a keys file of the machine is in the way";
        }
        StartUp();
        EXPECT_FALSE(m_view.m_bConnected);
        ASSERT_EQ(m_view.m_notices.size(), 1u);
        const QString& text = m_view.m_notices[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Trellan not connected."))) << text.toStdString();
        // Both placeholder lines appear only when the refused keys came from the placeholder file.
        EXPECT_EQ(text.contains(QStringLiteral("placeholder keys of ") + PlaceholderPedalKeysFile()), c.placeholder)
            << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("Put your pedal's own keys in ") + PedalKeysSearchPaths().first()),
                  c.placeholder);
    }
    // Restores the program folder and the environment variable for the tests that follow.
    SetProgramDirForTesting({});
    if (configHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);
}

}  // namespace
