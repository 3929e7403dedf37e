// SPDX-License-Identifier: GPL-3.0-or-later
// CPedalLink through the virtual pedal: detection order, handshake, version,
// reply judging and the update commands.
#include "support/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Trace = std::vector<std::string>;

// ---- detection ------------------------------------------------------------

struct DetectCase {
    // One detection scenario; the name becomes the test name through the instantiation's lambda.
    const char* name;
    std::string ids;
    bool pedalHasOtherKeys;  // the pedal's keys differ from the link's (k1)
    int kind;
    Trace opens;             // open and close lines, in order
    bool handshake;          // a 0x01 request was written
    // Whether the link still holds an open device afterwards, checked through IsOpen.
    bool deviceHeld;
};

// Test names come from the case names; parameters print as their name.
void PrintTo(const DetectCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the case parameter to CLinkTest, which supplies m_link and the keys and scratch directory
// the link uses.
class DetectTest : public CLinkTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectTest, TriesTheIdsInOrder)
{
    const DetectCase& c = GetParam();
    // IDS is the comma-separated list of vendor:product ids the virtual pedal presents; "none"
    // presents nothing.
    ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
    if (c.pedalHasOtherKeys)
        GivePedalKeys(TestKeysText("0x89ABCDEE"));
    EXPECT_EQ(m_link.OpenDevice().kind, c.kind);
    // Only open and close lines are kept, in order; each open line ends in absent or present, as
    // the prefixes below spell out.
    EXPECT_EQ(TraceLines({"open", "close"}), c.opens);
    const auto reports = WrittenReports();
    // Byte 0 of a written report is the report id, so byte 1 is the command; a first report
    // carrying 0x01 means a handshake was started.
    const bool handshake = !reports.empty() && reports.front().at(1) == 0x01;
    EXPECT_EQ(handshake, c.handshake);
    EXPECT_EQ(m_link.IsOpen(), c.deviceHeld);
    // The link's own keys file is valid in every case, so even the failed handshake leaves no keys
    // error.
    EXPECT_TRUE(m_link.KeysError().isEmpty());
}

// Trace prefixes for the three ids, in the order the link tries them.
const std::string kOpen5020 = "open 0416:5020 ";
const std::string kOpen0017 = "open 84fe:0017 ";
const std::string kOpen0018 = "open 84fe:0018 ";

// Detection stops at the first present id in the order 0416:5020, 84fe:0017, 84fe:0018, whatever
// order IDS lists them in, so a later listed id is never opened. Only 84fe:0017 runs a handshake,
// and when it fails the kind is KIND_NONE while the device stays open and no close line appears.
INSTANTIATE_TEST_SUITE_P(
    Ids, DetectTest,
    ::testing::Values(
        DetectCase{"None", "none", false, KIND_NONE,
                   {kOpen5020 + "absent", kOpen0017 + "absent", kOpen0018 + "absent"}, false, false},
        DetectCase{"RawHid", "0416:5020", false, KIND_RAW_HID, {kOpen5020 + "present"}, false, true},
        DetectCase{"RawHidWinsOverCommandPedal", "84fe:0017,0416:5020", false, KIND_RAW_HID,
                   {kOpen5020 + "present"}, false, true},
        DetectCase{"Handshake", "84fe:0017", false, KIND_CMD_HANDSHAKE,
                   {kOpen5020 + "absent", kOpen0017 + "present"}, true, true},
        DetectCase{"HandshakeWinsOverDirect", "84fe:0018,84fe:0017", false, KIND_CMD_HANDSHAKE,
                   {kOpen5020 + "absent", kOpen0017 + "present"}, true, true},
        DetectCase{"Direct", "84fe:0018", false, KIND_CMD_DIRECT,
                   {kOpen5020 + "absent", kOpen0017 + "absent", kOpen0018 + "present"}, false, true},
        // A failed handshake keeps the device and does not go on to 0x0018.
        DetectCase{"FailedHandshake", "84fe:0017,84fe:0018", true, KIND_NONE,
                   {kOpen5020 + "absent", kOpen0017 + "present"}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an IDS setting the pedal presents 84fe:0017 with matching keys, so exactly two reports
// are written: the challenge request and the answer.
TEST_F(CLinkTest, HandshakeSendsTokenThenBigEndianAnswer)
{
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_HANDSHAKE);
    const auto reports = WrittenReports();
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(reports[0].size(), kReportSize);
    EXPECT_EQ(reports[0][0], 0x00) << "report id";
    const auto& request = reports[0];
    // The token fills request bytes 3 to 62, after the report id and two leading bytes; its last
    // byte, index 59 of the token, must be 0.
    for (std::size_t i = 0; i < 59; ++i)
        EXPECT_EQ(request[1 + 2 + i], kTestClosingToken1[i] ^ kTestClosingToken2[i]) << i;
    EXPECT_EQ(request[1 + 61], 0);
    // Only the first eight bytes of the answer report are compared; the rest of the report is not
    // checked.
    const std::vector<std::uint8_t> answerHead{0x00, 0x03, 0x04, 0x9F, 0x22, 0x40, 0xB3, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(reports[1].begin(), reports[1].begin() + 8), answerHead);
}

TEST_F(CLinkTest, WrongTokenFailsAtTheChallenge)
{
    // One changed character of closing_token_1 in the pedal's keys changes the token, so the pedal
    // turns down the challenge request.
    std::string otherToken = kTestClosingToken1;
    otherToken[10] = 'X';
    GivePedalKeys(TestKeysText("0x89ABCDEF", otherToken));
    EXPECT_EQ(m_link.OpenDevice().kind, KIND_NONE);
    EXPECT_EQ(WrittenReports().size(), 1u) << "no answer is sent after a refused challenge";
}

TEST_F(CLinkTest, SecondOpenClosesAndRunsTheHandshakeAgain)
{
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_HANDSHAKE);
    // Opening while already open closes the held device first: the expected trace has a close and
    // an exit between the two rounds of opens and no second init.
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_HANDSHAKE);
    const Trace expected{"init",       "open 0416:5020 absent", "open 84fe:0017 present", "close 84fe:0017",
                         "exit",       "open 0416:5020 absent", "open 84fe:0017 present"};
    // Keeps only lifecycle lines; the reads and writes of the two handshakes are dropped.
    Trace lifecycle = TraceLines({"init", "open", "close", "exit"});
    // "init" comes only from the instance's creation, which may precede this test.
    if (lifecycle.empty() || lifecycle.front() != "init")
        lifecycle.insert(lifecycle.begin(), "init");
    EXPECT_EQ(lifecycle, expected);
    // Each handshake writes a request and an answer, so two handshakes give four reports.
    EXPECT_EQ(WrittenReports().size(), 4u) << "two full handshakes";
}

TEST_F(CLinkTest, CloseDeviceClosesThenExitsOnce)
{
    // 84fe:0018 opens without a handshake, so the close and exit lines are the only lifecycle
    // lines after the open.
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
    m_link.CloseDevice();
    // A second close on a closed link adds nothing to the trace: one close and one exit in total.
    m_link.CloseDevice();
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(TraceLines({"close", "exit"}), (Trace{"close 84fe:0018", "exit"}));
}

TEST_F(CLinkTest, OpenWithoutHandshakeTakesTheFirstPresentId)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018,84fe:0017"));
    // IDS lists 84fe:0018 first, yet the kind is KIND_CMD_HANDSHAKE, so the link's own order of
    // ids decides; no report is written because the handshake is skipped.
    EXPECT_EQ(m_link.OpenDeviceWithoutHandshake().kind, KIND_CMD_HANDSHAKE);
    EXPECT_TRUE(WrittenReports().empty());
    ASSERT_TRUE(PedalSim::Set("IDS", "none"));
    // With nothing present the call reports KIND_NONE and leaves the link closed.
    EXPECT_EQ(m_link.OpenDeviceWithoutHandshake().kind, KIND_NONE);
    EXPECT_FALSE(m_link.IsOpen());
}

// A detection that finds no pedal says why; a node that may not be opened is
// skipped for the next id, as an absent one is.
TEST_F(CLinkTest, DetectionSaysWhyNoPedalAnswered)
{
    // The open error text; followed by the rule hint, it forms the whole cause when a node is
    // refused.
    const std::string refused = "Failed to open a device with path 'pedal-sim:84fe:0018': Permission denied";
    const std::string rule = "; the udev rule 70-trellan-pedal.rules grants access (see \"Device access\" in the README)";
    // denied lists ids the pedal refuses to open, faults sets per-command failures, and an empty
    // cause is expected exactly when detection succeeds.
    const struct {
        const char* name;
        std::string ids;
        std::string denied;
        std::string faults;
        int kind;
        std::string cause;
    } cases[] = {
        {"nothing listed", "none", "none", "", KIND_NONE, "no pedal found"},
        {"node refused", "84fe:0018", "84fe:0018", "", KIND_NONE, "open pedal-sim:84fe:0018: " + refused + rule},
        {"refused node, next id opens", "0416:5020,84fe:0018", "0416:5020", "", KIND_CMD_DIRECT, ""},
        {"handshake refused", "84fe:0017", "none", "03:wrong-code", KIND_NONE,
         "handshake: answer challenge: refused (reply 0xee)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three settings are written in every case so none carries over from the one before.
        ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
        ASSERT_TRUE(PedalSim::Set("DENIED", c.denied));
        ASSERT_TRUE(PedalSim::Set("FAULTS", c.faults));
        const CPedalDetection detected = m_link.OpenDevice();
        EXPECT_EQ(detected.kind, c.kind);
        // The result fails exactly when the kind is KIND_NONE, including a handshake that fails
        // after its device opened.
        EXPECT_EQ(detected.result.Failed(), c.kind == KIND_NONE);
        EXPECT_EQ(detected.result.Cause().toStdString(), c.cause);
    }
}

TEST_F(CLinkTest, UnreadableKeysFailTheHandshakeWithAMessage)
{
    const QString broken = WriteFile(m_dir, QStringLiteral("broken.conf"), TestKeysText("0xNOPE"));
    m_link.SetKeysFile(broken);
    EXPECT_EQ(m_link.OpenDevice().kind, KIND_NONE);
    EXPECT_TRUE(WrittenReports().empty()) << "nothing is sent without keys";
    EXPECT_EQ(m_link.KeysError(), broken + ": line 6: handshake_k1 must be 0x followed by 1 to 8 hex digits");
    // A good file clears the message.
    m_link.SetKeysFile(m_strKeys);
    EXPECT_EQ(m_link.OpenDevice().kind, KIND_CMD_HANDSHAKE);
    EXPECT_TRUE(m_link.KeysError().isEmpty());
}

// ---- version --------------------------------------------------------------

TEST_F(CLinkTest, VersionTextFromReplyBytes)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
    struct Case { const char* bytes; QString text; };
    // VERSION sets the pedal's version as dotted text, and the text built from the reply must
    // match it, including 0 and 255 in every part.
    for (const Case& c : {Case{"1.0.12", "1.0.12"}, Case{"2.10.255", "2.10.255"}, Case{"0.0.0", "0.0.0"},
                          Case{"255.255.255", "255.255.255"}}) {
        ASSERT_TRUE(PedalSim::Set("VERSION", c.bytes));
        // Preset so that a query reporting success without writing the text would be caught.
        QString text = QStringLiteral("untouched");
        EXPECT_TRUE(m_link.QueryFirmwareVersion(text).Succeeded());
        EXPECT_EQ(text, c.text);
    }
}

// ---- reply judging ----------------------------------------------------------

struct JudgeCase {
    // faults is the FAULTS setting for the case; succeeds is the expected outcome.
    const char* name;
    std::string faults;
    bool succeeds;
};

// Test names come from the case names; parameters print as their name.
void PrintTo(const JudgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionJudgeTest : public CLinkTest, public ::testing::WithParamInterface<JudgeCase> {};

// On any failure the text must keep its preset value, so a failed query writes nothing to it; on
// success it is the pedal's default 1.0.12.
TEST_P(VersionJudgeTest, JudgesTheVersionReply)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
    ASSERT_TRUE(PedalSim::Set("FAULTS", GetParam().faults));
    QString text = QStringLiteral("untouched");
    EXPECT_EQ(m_link.QueryFirmwareVersion(text).Succeeded(), GetParam().succeeds);
    EXPECT_EQ(text, GetParam().succeeds ? QStringLiteral("1.0.12") : QStringLiteral("untouched"));
}

// A fault keyed 06 belongs to another command and leaves the version query alone; a 500 ms delay
// still succeeds while 501 ms fails, so the wait is 500 ms, inclusive.
INSTANTIATE_TEST_SUITE_P(
    Faults, VersionJudgeTest,
    ::testing::Values(JudgeCase{"Good", "", true}, JudgeCase{"OtherCommandsFaultsOnly", "06:silent", true},
                      JudgeCase{"NoReply", "07:silent", false}, JudgeCase{"WrongCode", "07:wrong-code", false},
                      JudgeCase{"ShortRead", "07:short", false}, JudgeCase{"ReadError", "07:read-error", false},
                      JudgeCase{"WriteError", "07:write-error", false},
                      JudgeCase{"BadChecksum", "07:bad-checksum", false},
                      JudgeCase{"InTime", "07:delay=500", true}, JudgeCase{"Late", "07:delay=501", false}),
    [](const auto& info) { return std::string(info.param.name); });

class EraseWaitTest : public CLinkTest, public ::testing::WithParamInterface<JudgeCase> {};

TEST_P(EraseWaitTest, EraseWaitsLongerThanOtherCommands)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
    ASSERT_TRUE(m_link.EnterUpdateMode().Succeeded()) << "the pedal erases only in update mode";
    ASSERT_TRUE(PedalSim::Set("FAULTS", GetParam().faults));
    // Erase waits up to 5000 ms: a 5000 ms delay passes and 5001 ms fails, ten times the 500 ms
    // limit of the version query.
    const CResult erased = m_link.EraseApplicationArea();
    EXPECT_EQ(erased.Succeeded(), GetParam().succeeds);
    // "erase: no reply in 5000 ms", "erase: refused (reply 0x..)"
    if (!GetParam().succeeds) {
        EXPECT_TRUE(erased.Cause().startsWith(QStringLiteral("erase: "))) << erased.Cause().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Delays, EraseWaitTest,
    ::testing::Values(JudgeCase{"After4s", "06:delay=4000", true}, JudgeCase{"After4900ms", "06:delay=4900", true},
                      JudgeCase{"AtTheLimit", "06:delay=5000", true}, JudgeCase{"Late", "06:delay=5001", false},
                      JudgeCase{"WrongCode", "06:wrong-code", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Transact takes the frame, the reply code it accepts, a timeout in milliseconds and the reply to
// fill.
TEST_F(CLinkTest, TransactReportsOnlyFullReportsWithTheExpectedCode)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
    CPedalReply reply{};
    // The pedal answers 0x07 with 0x08: asking for any other code fails even
    // though the reply is otherwise valid.
    EXPECT_TRUE(m_link.Transact(BuildFrame(PedalCommands::kQueryFirmwareVersion), 0x05, 500, reply).Failed());
    EXPECT_TRUE(m_link.Transact(BuildFrame(PedalCommands::kQueryFirmwareVersion), 0x08, 500, reply).Succeeded());
    // Byte 5 of the version reply is 12, the last part of the pedal's default version 1.0.12.
    EXPECT_EQ(reply[5], 12);
}

// ---- no device ------------------------------------------------------------

TEST_F(CLinkTest, WithoutADeviceEveryCommandFailsWithoutIo)
{
    // No device is opened here: every exchange fails before any I/O, the two closing-token sends
    // report success anyway, and the empty trace shows nothing was opened, written or read.
    const std::array<std::uint8_t, kChunkSize> chunk{};
    QString text;
    CPedalReply reply{};
    EXPECT_TRUE(m_link.Handshake().Failed());
    EXPECT_TRUE(m_link.RequestChallenge().Failed());
    EXPECT_TRUE(m_link.QueryFirmwareVersion(text).Failed());
    EXPECT_TRUE(m_link.PrepareUpdate().Failed());
    EXPECT_TRUE(m_link.EnterUpdateMode().Failed());
    EXPECT_TRUE(m_link.EraseApplicationArea().Failed());
    EXPECT_TRUE(m_link.WriteChunk(0, chunk).Failed());
    EXPECT_TRUE(m_link.EchoDeviceValue().Failed());
    EXPECT_TRUE(m_link.FinishUpdate().Failed());
    EXPECT_TRUE(m_link.SendFrame(BuildFrame(PedalCommands::kFinishUpdate)).Failed());
    EXPECT_TRUE(m_link.Transact(BuildFrame(PedalCommands::kQueryFirmwareVersion), 0x08, 500, reply).Failed());
    EXPECT_TRUE(m_link.SendClosingTokenOne().Succeeded());
    EXPECT_TRUE(m_link.SendClosingTokenTwo().Succeeded());
    EXPECT_TRUE(PedalSim::Trace().empty());
}

// ---- update commands ------------------------------------------------------

TEST_F(CLinkTest, UpdateCommandsAgainstThePedal)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
    std::array<std::uint8_t, kChunkSize> chunk{};
    chunk.fill(0xFF);
    EXPECT_TRUE(m_link.PrepareUpdate().Succeeded());
    EXPECT_TRUE(m_link.EnterUpdateMode().Succeeded());
    EXPECT_TRUE(m_link.EraseApplicationArea().Succeeded());
    EXPECT_TRUE(m_link.WriteChunk(1, chunk).Succeeded());
    EXPECT_TRUE(m_link.SendClosingTokenOne().Succeeded());
    EXPECT_TRUE(m_link.SendClosingTokenTwo().Succeeded());
    EXPECT_TRUE(m_link.EchoDeviceValue().Succeeded());
    EXPECT_TRUE(m_link.FinishUpdate().Succeeded());
    // Send-only commands are never followed by a read.
    Trace io = TraceLines({"write", "read"});
    for (auto& line : io)
        line = line.substr(0, line[0] == 'w' ? 11 : 7);
    // The writes of 09, 0e, 0f and 0c have no read after them; EchoDeviceValue makes two
    // exchanges, 11 answered by 12 and then 0d answered by 10.
    EXPECT_EQ(io, (Trace{"write 00 09", "write 00 13", "read 14", "write 00 06", "read 09", "write 00 03",
                         "read 0b",     "write 00 0e", "write 00 0f", "write 00 11", "read 12",
                         "write 00 0d", "read 10",     "write 00 0c"}));
    // The echo carries the pedal's 12-byte value unchanged.
    const auto reports = WrittenReports();
    // The echo is the second-to-last report because FinishUpdate's 0c follows it; bytes 3 to 14
    // carry the value.
    const auto& echo = reports.at(reports.size() - 2);
    EXPECT_EQ(std::vector<std::uint8_t>(echo.begin() + 3, echo.begin() + 15),
              (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB}));
}

TEST_F(CLinkTest, UpdateCommandFailures)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
    const std::array<std::uint8_t, kChunkSize> chunk{};
    // Each failure names its step and reason; the closing tokens succeed
    // whatever happens to their writes.
    struct Case { std::string faults; std::function<CResult()> command; QString cause; };
    // Overwrites the first three characters of the access token, keeping its length so the file
    // still parses while the pedal's token differs from the link's.
    std::string otherAccess = TestKeysText();
    otherAccess.replace(otherAccess.find(kTestAccessToken), 3, "XYZ");
    const Case cases[] = {
        {"09:write-error", [&] { return m_link.PrepareUpdate(); }, "prepare update: write failed"},
        {"0c:write-error", [&] { return m_link.FinishUpdate(); }, "finish update: write failed"},
        {"0e:write-error", [&] { return m_link.SendClosingTokenOne(); }, {}},
        {"0f:write-error", [&] { return m_link.SendClosingTokenTwo(); }, {}},
        {"03:silent", [&] { return m_link.WriteChunk(0, chunk); }, "chunk: no reply in 500 ms"},
        {"11:wrong-code", [&] { return m_link.EchoDeviceValue(); }, "fetch device value: refused (reply 0x"},
        {"0d:silent", [&] { return m_link.EchoDeviceValue(); }, "echo device value: no reply in 500 ms"},
        {"13:delay=501", [&] { return m_link.EnterUpdateMode(); }, "enter update mode: no reply in 500 ms"},
    };
    // The pedal refuses a wrong access token.
    GivePedalKeys(otherAccess);
    EXPECT_TRUE(m_link.EnterUpdateMode().Failed());
    // Hands the pedal the link's own keys file again, so the cases below start from matching keys.
    ASSERT_TRUE(PedalSim::Set("KEYS", m_strKeys.toStdString()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        ASSERT_TRUE(PedalSim::Set("FAULTS", c.faults));
        const CResult result = c.command();
        // An empty expected cause means success with an empty cause; otherwise the cause must
        // start with the expected text, which for the wrong-code case stops before the reply byte.
        EXPECT_EQ(result.Succeeded(), c.cause.isEmpty());
        EXPECT_TRUE(result.Cause().startsWith(c.cause) && (c.cause.isEmpty() == result.Cause().isEmpty()))
            << result.Cause().toStdString();
    }
}

}  // namespace
