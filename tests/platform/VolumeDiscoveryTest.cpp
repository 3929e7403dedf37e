// SPDX-License-Identifier: GPL-3.0-or-later
// Removable volumes, USB disk captions and HID access on a umockdev testbed.
#include "common/DeviceKind.h"
#include "platform/HidAccess.h"
#include "support/Testbed.h"
#include "platform/VolumeDiscovery.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// ---- mount table text ------------------------------------------------------

struct CMountLineCase {
    const char* line;
    bool parsed;
    unsigned int nMajor;
    unsigned int nMinor;
    const char* fsRoot;
    const char* mountPath;
};

const CMountLineCase kMountLines[] = {
    {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true, 98, 0,
     "/mnt1", "/mnt/parent"},
    {"40 21 8:17 / /media/u/PEDAL\\040DISK rw,nosuid shared:9 - vfat /dev/sdb1 rw", true, 8, 17, "/",
     "/media/u/PEDAL DISK"},
    {"41 21 8:33 / /media/a\\011b\\012c\\134d rw - vfat /dev/sdc1 rw", true, 8, 33, "/", "/media/a\tb\nc\\d"},
    // no optional fields at all
    {"42 21 8:49 / /media/u/X rw - vfat /dev/sdd1 rw", true, 8, 49, "/", "/media/u/X"},
    // UTF-8 bytes pass through; an escape of a UTF-8 byte is undone too
    {"43 21 8:65 / /media/u/Gr\xC3\xBC\\303\\274n rw - vfat /dev/sde1 rw", true, 8, 65, "/",
     "/media/u/Gr\xC3\xBC\xC3\xBCn"},
    // a backslash that starts no complete escape stays
    {"44 21 8:81 / /media/u/a\\04 rw - vfat /dev/sdf1 rw", true, 8, 81, "/", "/media/u/a\\04"},
    {"45 21 8:97 /", false, 0, 0, "", ""},
    {"46 21 8:97 / /media/u/Y rw shared:2 vfat /dev/sdg1 rw", false, 0, 0, "", ""},   // no "-"
    {"47 21 8-97 / /media/u/Y rw - vfat /dev/sdg1 rw", false, 0, 0, "", ""},           // no major:minor
    {"", false, 0, 0, "", ""},
};

// Each case is parsed as one-line text and must give exactly one entry or none. The table covers
// escaped spaces, tabs, newlines and backslashes, raw and escaped UTF-8 bytes, an incomplete
// escape, a line with no optional fields, and lines rejected for being cut short, having no "-"
// separator, lacking major:minor, or being empty.
TEST(MountInfo, ParsesLinesAndUndoesEscapes)
{
    for (const CMountLineCase& c : kMountLines) {
        SCOPED_TRACE(c.line);
        const std::vector<CMountEntry> entries = ParseMountInfo(QByteArray(c.line));
        // ASSERT rather than EXPECT: on a size mismatch the test stops here, so entries[0] below
        // is only read when an entry exists.
        ASSERT_EQ(entries.size(), c.parsed ? 1u : 0u);
        if (!c.parsed)
            continue;
        EXPECT_EQ(entries[0].nMajor, c.nMajor);
        EXPECT_EQ(entries[0].nMinor, c.nMinor);
        // The expected paths are raw UTF-8 bytes, so comparing through fromUtf8 checks that
        // unescaped bytes are decoded as UTF-8, including the escaped ones.
        EXPECT_EQ(entries[0].strFsRoot, QString::fromUtf8(c.fsRoot));
        EXPECT_EQ(entries[0].strMountPath, QString::fromUtf8(c.mountPath));
    }
}

TEST(MountInfo, KeepsTableOrderAndSkipsBadLines)
{
    // Four lines, one of them garbage: the bad line is dropped without losing the lines after it,
    // and the last line still counts without a trailing newline.
    const QByteArray text = "21 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                            "garbage\n"
                            "40 21 8:17 / /media/b rw - vfat /dev/sdb1 rw\n"
                            "41 21 8:33 / /media/a rw - vfat /dev/sdc1 rw";   // no final newline
    const std::vector<CMountEntry> entries = ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    // Order follows the table, not the paths: /media/b stays ahead of /media/a.
    EXPECT_EQ(entries[0].strMountPath, QStringLiteral("/"));
    EXPECT_EQ(entries[1].strMountPath, QStringLiteral("/media/b"));
    EXPECT_EQ(entries[2].strMountPath, QStringLiteral("/media/a"));
}

// ---- removable volumes -----------------------------------------------------

TEST(RemovableVolumes, TakesEachRemovableFileSystemOnceInDescendingOrder)
{
    CTestbed bed;
    // A USB disk that counts as removable, and whose first mount below is the only one expected in
    // the result.
    const auto pedal = bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    // USB but sysfs says not removable: the bus decides
    const auto stick = bed.AddUsbDisk(QStringLiteral("sdc"), 2, QStringLiteral("SanDisk"), QStringLiteral("Cruzer"), false);
    // A plain internal disk is never a removable volume; sdd is internal but passes true, and its
    // mount is expected in the result.
    const auto internal = bed.AddInternalDisk(QStringLiteral("sda"), 0);
    const auto cardReader = bed.AddInternalDisk(QStringLiteral("sdd"), 3, true);

    const QString pedalPath = bed.Mount(pedal, QStringLiteral("PEDAL A"));
    // The second mount of the same device and the bind mount of /BANK0 must both be left out, so
    // one device gives one root.
    bed.Mount(pedal, QStringLiteral("again"));                                // second mount of the same device
    bed.Mount(pedal, QStringLiteral("bind"), QStringLiteral("/BANK0"));       // bind mount of a folder
    const QString stickPath = bed.Mount(stick, QStringLiteral("Z stick"));
    bed.Mount(internal, QStringLiteral("zz-internal"));
    const QString cardPath = bed.Mount(cardReader, QStringLiteral("card"));

    // Each root gets a trailing slash. The expected list runs card, stick, pedal, the descending
    // order named by the test.
    EXPECT_EQ(RemovableVolumeRoots(), QStringList({cardPath + u'/', stickPath + u'/', pedalPath + u'/'}));
}

TEST(RemovableVolumes, NoneWhenOnlyFixedDisksAreMounted)
{
    CTestbed bed;
    bed.Mount(bed.AddInternalDisk(QStringLiteral("sda"), 0), QStringLiteral("data"));
    // a USB disk that is attached but not mounted is no volume either
    bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    EXPECT_TRUE(RemovableVolumeRoots().isEmpty());
}

// ---- the pedal's own volume -------------------------------------------------

// The pedals' ids in the order detection tries them.
const CUsbId kPedalIds[] = {kRawHidPedalId, kHandshakePedalId, kDirectPedalId};

// Only a disk on the USB device of a pedal's HID node is the pedal's own: not
// one beside a lone pedal HID node, nor one under a different id.
TEST(PedalVolumes, OwnVolumeSharesTheUsbDeviceOfThePedalsHidNode)
{
    CTestbed bed;
    // The pedal's disk and HID node share a USB device with the direct pedal id. The disk of
    // "other" is built the same way but under an id that is not in kPedalIds.
    const auto pedal = bed.AddUsbPedal(QStringLiteral("sde"), 4, kDirectPedalId.vendor, kDirectPedalId.product);
    const auto other = bed.AddUsbPedal(QStringLiteral("sdf"), 5, 0x1234, 0x5678);   // not a pedal id
    // A lone HID node with a pedal id but no disk beside it.
    bed.AddUsbHid(kHandshakePedalId.vendor, kHandshakePedalId.product, 1);
    const QString stick = bed.Mount(bed.AddUsbDisk(QStringLiteral("sdc"), 2, QStringLiteral("SanDisk"),
                                                   QStringLiteral("Cruzer")), QStringLiteral("A-STICK")) + u'/';
    const QString otherRoot = bed.Mount(other, QStringLiteral("OTHER")) + u'/';

    CPedalVolumes found = FindPedalVolumes(kPedalIds);
    // Before the pedal's disk is mounted, roots lists every removable volume and strOwnRoot stays
    // empty. bOwnDisk is already true because the pedal's disk is attached.
    EXPECT_EQ(found.roots, QStringList({otherRoot, stick}));
    EXPECT_EQ(found.strOwnRoot, QString());
    EXPECT_TRUE(found.bOwnDisk);
    // With only the first two ids, the only matching HID node is the lone one, which has no disk,
    // so bOwnDisk is false.
    EXPECT_FALSE(FindPedalVolumes(std::span<const CUsbId>(kPedalIds, 2)).bOwnDisk);   // 0018 not asked for

    const QString own = bed.Mount(pedal, QStringLiteral("PEDAL")) + u'/';
    found = FindPedalVolumes(kPedalIds);
    // Once mounted, the own root appears both in roots, in its descending place, and in
    // strOwnRoot.
    EXPECT_EQ(found.roots, QStringList({own, otherRoot, stick}));
    EXPECT_EQ(found.strOwnRoot, own);
    EXPECT_TRUE(found.bOwnDisk);
}

TEST(PedalVolumes, WalkTakesTheOwnVolumeAloneWaitsForItsDiskOrWalksThemAll)
{
    const QStringList all{QStringLiteral("/media/z/"), QStringLiteral("/media/p/"), QStringLiteral("/media/a/")};
    struct {
        const char* name;
        CPedalVolumes volumes;
        QStringList walk;
    } const cases[] = {
        {"own mounted", {all, QStringLiteral("/media/p/"), true}, {QStringLiteral("/media/p/")}},
        {"own disk not mounted", {all, QString(), true}, {}},
        {"pedal storage unknown", {all, QString(), false}, all},
        {"nothing mounted", {{}, QString(), false}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PedalVolumeWalk(c.volumes), c.walk);
    }
}

// ---- USB disk captions and the device word ----------------------------------

TEST(UsbDiskModel, CaptionsAreTrimmedVendorAndModelOfUsbDisksOnly)
{
    CTestbed bed;
    // Captions join vendor and model with one space.
    bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper Disk"));
    bed.AddInternalDisk(QStringLiteral("sda"), 0, true);
    // Spaces at the ends of vendor and model are trimmed, but the double space inside the model is
    // kept. The internal disk above is left out even though it is removable.
    bed.AddUsbDisk(QStringLiteral("sdc"), 2, QStringLiteral(" Generic"), QStringLiteral("Flash  Drive "));
    EXPECT_EQ(UsbDiskCaptions(), QStringList({QStringLiteral("Kelmo Looper Disk"), QStringLiteral("Generic Flash  Drive")}));
}

struct CWordCase {
    const char* name;
    QStringList captions;
    QStringList words;
    bool found;
    // Starts as "untouched" before each call, so a case that leaves it there shows the function
    // did not write it.
    QString word;   // the output afterwards ("untouched" when not found)
};

TEST(UsbDiskModel, MatchesDeviceWordsCaseSensitively)
{
    const QStringList kelmo{QStringLiteral("Kelmo")};
    const CWordCase cases[] = {
        {"word in the vendor", {QStringLiteral("Kelmo Looper")}, kelmo, true, QStringLiteral("Kelmo")},
        {"word inside the model", {QStringLiteral("USB KelmoDisk")}, kelmo, true, QStringLiteral("Kelmo")},
        {"other case", {QStringLiteral("KELMO Looper"), QStringLiteral("kelmo")}, kelmo, false, QStringLiteral("untouched")},
        {"no caption", {}, kelmo, false, QStringLiteral("untouched")},
        {"no words", {QStringLiteral("Kelmo Looper")}, {}, false, QStringLiteral("untouched")},
        {"empty word never matches", {QStringLiteral("Generic")}, {QString()}, false, QStringLiteral("untouched")},
        {"first word of a caption wins", {QStringLiteral("Kelmo Vexa")},
         {QStringLiteral("Vexa"), QStringLiteral("Kelmo")}, true, QStringLiteral("Vexa")},
        {"a later caption overwrites", {QStringLiteral("Vexa One"), QStringLiteral("Kelmo Two")},
         {QStringLiteral("Vexa"), QStringLiteral("Kelmo")}, true, QStringLiteral("Kelmo")},
        {"a later caption without a word keeps the match", {QStringLiteral("Kelmo"), QStringLiteral("Generic")},
         kelmo, true, QStringLiteral("Kelmo")},
    };
    for (const CWordCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString word = QStringLiteral("untouched");
        EXPECT_EQ(MatchDeviceWord(c.captions, c.words, word), c.found);
        EXPECT_EQ(word, c.word);
    }
}

TEST(UsbDiskModel, QueryFindsTheWordOnAttachedUsbDisksOnly)
{
    const QStringList kelmo{QStringLiteral("Kelmo")};
    QString word;
    {
        CTestbed bed;
        // The word sits in the model, not the vendor, and is still found.
        bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Generic"), QStringLiteral("Kelmo Looper"));
        EXPECT_TRUE(QueryUsbDiskModel(word, kelmo));
        EXPECT_EQ(word, QStringLiteral("Kelmo"));
        // The logo path is the given base, then img/, then the word with _log.png appended.
        EXPECT_EQ(DeviceLogoPath(QStringLiteral("/opt/trellan/"), word), QStringLiteral("/opt/trellan/img/Kelmo_log.png"));
    }
    {
        CTestbed bed;
        bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("SanDisk"), QStringLiteral("Cruzer"));
        bed.AddInternalDisk(QStringLiteral("sda"), 0);   // not on USB, even though the word is nowhere
        word = QStringLiteral("before");
        EXPECT_FALSE(QueryUsbDiskModel(word, kelmo));
        // On failure the output keeps its prior value rather than being cleared.
        EXPECT_EQ(word, QStringLiteral("before"));
    }
}

// ---- HID access --------------------------------------------------------------

// Runs the check as an unprivileged user (root may open anything).
CHidAccess QueryAsNobody(std::uint16_t vendor, std::uint16_t product)
{
    CAsNobody nobody;
    // EXPECT rather than ASSERT, so the query below still runs and returns a value even if the
    // switch did not take.
    EXPECT_TRUE(nobody.IsActive());
    // Called while nobody is still in scope, so the query runs under the switched user described
    // above.
    return QueryHidAccess(vendor, product);
}

TEST(HidAccess, TellsAbsentFromNoPermissionFromAccessible)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    CTestbed bed;
    // The index picks the node's number: index 1 is the /dev/hidraw1 expected below as refused.
    bed.AddUsbHid(kDirectPedalId.vendor, kDirectPedalId.product, 1, 0600);   // root's only
    bed.AddUsbHid(kRawHidPedalId.vendor, kRawHidPedalId.product, 2, 0666);
    bed.AddUsbHid(0x046D, 0xC52B, 3, 0600);   // another device
    // The handshake id has two nodes, 0600 and 0660, and neither is open to others. The refused
    // node reported is hidraw4, the first of the two.
    bed.AddUsbHid(kHandshakePedalId.vendor, kHandshakePedalId.product, 4, 0600);
    bed.AddUsbHid(kHandshakePedalId.vendor, kHandshakePedalId.product, 5, 0660);   // root's group: no access for others
    bed.OpenToOtherUsers();

    struct {
        std::uint16_t vendor, product;
        EHidAccess expected;
        std::string refusedNode;   // the node named when refused
    } const cases[] = {
        {kDirectPedalId.vendor, kDirectPedalId.product, EHidAccess::NoPermission, "/dev/hidraw1"},
        {kRawHidPedalId.vendor, kRawHidPedalId.product, EHidAccess::Accessible, ""},
        {kHandshakePedalId.vendor, kHandshakePedalId.product, EHidAccess::NoPermission, "/dev/hidraw4"},
        {0x84FE, 0x0019, EHidAccess::Absent, ""},
    };
    for (const auto& c : cases) {
        // Prints the ids in hex so a failing case is easy to identify.
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
        const CHidAccess asNobody = QueryAsNobody(c.vendor, c.product);
        EXPECT_EQ(asNobody.access, c.expected);
        if (c.expected == EHidAccess::NoPermission) {
            EXPECT_EQ(asNobody.node, c.refusedNode);
        }
        // root is never refused
        EXPECT_EQ(QueryHidAccess(c.vendor, c.product).access,
                  c.expected == EHidAccess::Absent ? EHidAccess::Absent : EHidAccess::Accessible);
    }
}

}  // namespace
