// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl info: the bundle's program with the virtual pedal preloaded.
#include "support/LinkTestSupport.h"

#include "support/CliPedal.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// One row of the info table. pedal is passed to RunWithPedal, out must match stdout exactly, and
// err is matched as a suffix so that a case checks only how stderr ends.
struct InfoCase {
    const char* name;
    QStringList pedal;  // PEDAL_SIM_ settings
    QString out;
    int exitCode;
    QString err = {};   // the end of stderr (all of it when empty)
};

// Test names come from the case names; parameters print as their name.
void PrintTo(const InfoCase& c, std::ostream* os)
{
    *os << c.name;
}

// A parameterised fixture with no state of its own, since each case carries all of its inputs.
class InfoTest : public ::testing::TestWithParam<InfoCase> {};

// The bundle's own keys file, which the virtual pedal also reads by default.
TEST_P(InfoTest, PrintsKindAndFirmware)
{
    const InfoCase& c = GetParam();
    // The pedal settings set up the virtual pedal for this run, and the command line is just
    // "info".
    const CCliRun run = RunWithPedal({QStringLiteral("info")}, c.pedal);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // An empty err means stderr must be empty, so a case that expects no error also fails on any
    // stray line.
    if (c.err.isEmpty())
        EXPECT_EQ(run.err, QString());
    else
        EXPECT_TRUE(run.err.endsWith(c.err)) << run.err.toStdString();
}

// Across the table, exit 0 goes with a found pedal and exit 3 goes with "kind: 4 none". A version
// that cannot be read (a bad checksum or no answer) still exits 0, with firmware "unknown".
// Without a VERSION= setting the virtual pedal reports 1.0.12, as the Handshake case expects. A
// refused handshake turns the kind into 4 none.
INSTANTIATE_TEST_SUITE_P(
    Pedals, InfoTest,
    ::testing::Values(
        InfoCase{"NoPedal", {"IDS=none"}, "kind: 4 none\nfirmware: unknown\n", 3, "trellanctl: no pedal found\n"},
        InfoCase{"RawHid", {"IDS=0416:5020", "VERSION=3.1.4"}, "kind: 1 raw-hid\nfirmware: 3.1.4\n", 0},
        InfoCase{"Handshake", {"IDS=84fe:0017"}, "kind: 2 cmd-handshake\nfirmware: 1.0.12\n", 0},
        InfoCase{"Direct", {"IDS=84fe:0018", "VERSION=2.10.255"}, "kind: 3 cmd-direct\nfirmware: 2.10.255\n", 0},
        InfoCase{"BadVersionChecksum", {"IDS=84fe:0018", "FAULTS=07:bad-checksum"},
                 "kind: 3 cmd-direct\nfirmware: unknown\n", 0},
        InfoCase{"VersionNeverAnswered", {"IDS=84fe:0017", "FAULTS=07:silent"},
                 "kind: 2 cmd-handshake\nfirmware: unknown\n", 0},
        InfoCase{"HandshakeRefused", {"IDS=84fe:0017", "FAULTS=03:wrong-code"}, "kind: 4 none\nfirmware: unknown\n", 3,
                 "trellanctl: handshake: answer challenge: refused (reply 0xee)\n"},
        // Why, not only that no pedal was found: the node and the rule that grants it.
        InfoCase{"NodeNotOpenable", {"IDS=84fe:0018", "DENIED=84fe:0018"}, "kind: 4 none\nfirmware: unknown\n", 3,
                 "trellanctl: open pedal-sim:84fe:0018: Failed to open a device with path 'pedal-sim:84fe:0018': "
                 "Permission denied; the udev rule 70-trellan-pedal.rules grants access "
                 "(see \"Device access\" in the README)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture gives each test a temporary folder for keys files, and SetUp stops the test if that
// folder could not be made.
class InfoKeysTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
};

TEST_F(InfoKeysTest, BadKeysFileNamesTheKeyNotTheValue)
{
    const QString keys = WriteFile(m_dir, QStringLiteral("bad.conf"), TestKeysText("0xSECRET99"));
    const CCliRun run = RunWithPedal({QStringLiteral("--keys"), keys, QStringLiteral("info")}, {"IDS=84fe:0017"});
    // Exit 1 is a keys-file error, apart from 2 for usage and 3 for no pedal. In this case stdout
    // stays empty, without a kind line.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err, QStringLiteral("trellanctl: keys file: ") + keys +
                           QStringLiteral(": line 6: handshake_k1 must be 0x followed by 1 to 8 hex digits\n"));
    EXPECT_FALSE(run.err.contains(QStringLiteral("SECRET99")));
}

TEST_F(InfoKeysTest, MissingKeysFileMattersOnlyToTheHandshakePedal)
{
    // The path is never created, so the file cannot be read.
    const QString missing = m_dir.filePath(QStringLiteral("absent.conf"));
    const QStringList args{QStringLiteral("--keys"), missing, QStringLiteral("info")};
    const CCliRun handshake = RunWithPedal(args, {"IDS=84fe:0017"});
    EXPECT_EQ(handshake.exitCode, 1);
    EXPECT_TRUE(handshake.err.startsWith(QStringLiteral("trellanctl: keys file: ") + missing + QStringLiteral(": cannot read")))
        << handshake.err.toStdString();
    // The direct pedal does not need the keys, so the same missing file lets info succeed with the
    // default firmware 1.0.12.
    const CCliRun direct = RunWithPedal(args, {"IDS=84fe:0018"});
    EXPECT_EQ(direct.exitCode, 0);
    EXPECT_EQ(direct.out, QStringLiteral("kind: 3 cmd-direct\nfirmware: 1.0.12\n"));
    const CCliRun none = RunWithPedal(args, {"IDS=none"});
    // With no pedal the result is exit 3 rather than the keys error, so the missing file is not
    // reported when no handshake pedal is present.
    EXPECT_EQ(none.exitCode, 3);
}

TEST_F(InfoKeysTest, KeysThatDoNotMatchThePedalFindNoPedal)
{
    // TestKeysText() with no argument gives keys that the virtual pedal, on its default keys,
    // refuses at the request-challenge step.
    const QString keys = WriteFile(m_dir, QStringLiteral("other.conf"), TestKeysText());
    const CCliRun run = RunWithPedal({QStringLiteral("--keys"), keys, QStringLiteral("info")}, {"IDS=84fe:0017"});
    EXPECT_EQ(run.exitCode, 3);
    // Unlike a keys-file error (exit 1, empty stdout), a refused handshake still prints the kind
    // and firmware lines, as "none" and "unknown".
    EXPECT_EQ(run.out, QStringLiteral("kind: 4 none\nfirmware: unknown\n"));
    EXPECT_EQ(run.err, QStringLiteral("trellanctl: handshake: request challenge: refused (reply 0xee)\n"));
}

// The program folder's placeholder keys, which the pedal refuses: info says
// so and where the pedal's own keys go.
TEST_F(InfoKeysTest, RefusedPlaceholderKeysAreNamedWithWhereTheOwnKeysGo)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With XDG_CONFIG_HOME set to the temporary folder, the user's keys file would be
    // m_dir/trellan/pedal-keys.conf, which does not exist here. The program's own folder's keys
    // file is then used.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    const QString pedalKeys = WriteFile(m_dir, QStringLiteral("pedal-side.conf"), TestKeysText());
    // KEYS= gives the virtual pedal the other keys, so it refuses the bundle's placeholders.
    const CCliRun run = RunWithPedal({QStringLiteral("info")}, {"IDS=84fe:0017", "KEYS=" + pedalKeys}, env);
    EXPECT_EQ(run.exitCode, 3);
    // The message names the placeholder file and the user's keys path taken from XDG_CONFIG_HOME,
    // and is followed by the handshake's own error line.
    EXPECT_EQ(run.err, QStringLiteral("trellanctl: the pedal refused the handshake made with the placeholder keys of "
                                      TRELLAN_BUNDLE_DIR "/pedal-keys.conf, which only the virtual pedal accepts. "
                                      "Put your pedal's own keys in ") +
                           m_dir.path() +
                           QStringLiteral("/trellan/pedal-keys.conf (see \"The keys file\" in the README).\n"
                                          "trellanctl: handshake: request challenge: refused (reply 0xee)\n"));
}

// Without --keys the user's keys file comes before the program folder's.
TEST_F(InfoKeysTest, UserKeysFileComesFirst)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    const QStringList info{QStringLiteral("info")};
    // None of the user's: the bundle's placeholders, which the pedal shares.
    EXPECT_EQ(RunWithPedal(info, {"IDS=84fe:0017"}, env).exitCode, 0);

    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("trellan"))));
    const QString user = WriteFile(m_dir, QStringLiteral("trellan/pedal-keys.conf"), TestKeysText());
    // The virtual pedal still holds the bundle's keys, so exit 3 shows that the user's file was
    // read instead of the bundle's.
    const CCliRun mismatch = RunWithPedal(info, {"IDS=84fe:0017"}, env);
    EXPECT_EQ(mismatch.exitCode, 3) << "the user's keys are read, and the pedal holds others";
    // Giving the pedal the same file makes both sides agree.
    const CCliRun match = RunWithPedal(info, {"IDS=84fe:0017", "KEYS=" + user}, env);
    EXPECT_EQ(match.exitCode, 0) << match.err.toStdString();
    EXPECT_EQ(match.out, QStringLiteral("kind: 2 cmd-handshake\nfirmware: 1.0.12\n"));

    // The user's file is overwritten with a value that is not hex, and nothing else changes.
    WriteFile(m_dir, QStringLiteral("trellan/pedal-keys.conf"), TestKeysText("0xNOPE"));
    const CCliRun broken = RunWithPedal(info, {"IDS=84fe:0017"}, env);
    EXPECT_EQ(broken.exitCode, 1);
    // A broken user file is an error that names that file, not a fall-back to the bundle's keys.
    EXPECT_TRUE(broken.err.contains(user)) << broken.err.toStdString();
    // --keys wins over the user's file.
    const QString given = WriteFile(m_dir, QStringLiteral("given.conf"), TestKeysText());
    // The user's file is still broken here, so exit 0 shows it is not read when --keys is given.
    EXPECT_EQ(RunWithPedal({QStringLiteral("--keys"), given, QStringLiteral("info")},
                           {"IDS=84fe:0017", "KEYS=" + given}, env).exitCode, 0);
}

// scripts/run looks for a pedal by these ids; each is one the program detects.
TEST(ListIdsTest, ListsThePedalIdsThatInfoDetects)
{
    // --list-ids prints one vendor:product pair per line, in lowercase hex, and needs no pedal.
    const CCliRun list = RunTrellanctl({QStringLiteral("--list-ids")});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.err, QString());
    const QStringList ids = list.out.split(u'\n', Qt::SkipEmptyParts);
    // The list is compared in full and in order, so adding an id also means adding it here.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("0416:5020"), QStringLiteral("84fe:0017"), QStringLiteral("84fe:0018")}));
    for (const QString& id : ids) {
        // Each id listed is fed back as the virtual pedal's id, and info must find it.
        const CCliRun info = RunWithPedal({QStringLiteral("info")}, {QStringLiteral("IDS=") + id});
        EXPECT_EQ(info.exitCode, 0) << id.toStdString() << ": " << info.out.toStdString();
    }
}

TEST(InfoUsageTest, BadArgumentsGiveUsage)
{
    // There are two kinds of bad command line: an extra operand, and --keys given after the
    // command with no value.
    for (const QStringList& args : {QStringList{QStringLiteral("info"), QStringLiteral("extra")},
                                    QStringList{QStringLiteral("info"), QStringLiteral("--keys")}}) {
        const CCliRun run = RunWithPedal(args, {"IDS=84fe:0018"});
        // Exit 2 is the usage error, and in that case stdout stays empty.
        EXPECT_EQ(run.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: trellanctl"))) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }
}

}  // namespace
