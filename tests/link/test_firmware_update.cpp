// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware updates against the virtual pedal on its virtual clock: the
// command channel (kinds 2, 3) and raw HID (kind 1), their frames, packets,
// progress calls, pauses, results and failures.
#include "support/UpdateTestSupport.h"

#include "link/HidUpdater.h"
#include "link/RawHidPacket.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Trace = std::vector<std::string>;

// Both paths share the failure text, but the raw HID path ends its success text with a full stop
// and shows an icon, Information on success and Warning on failure, where the command channel
// shows none.
const QString kFailure = QStringLiteral("Update firmware failed! Please Try again or reconnect device.");
const CUpdateResult kCmdSuccess{QStringLiteral("Update firmware successful"), ENoticeIcon::None};
const CUpdateResult kCmdFailure{kFailure, ENoticeIcon::None};
const CUpdateResult kRawSuccess{QStringLiteral("Update firmware successful."), ENoticeIcon::Information};
const CUpdateResult kRawFailure{kFailure, ENoticeIcon::Warning};

// Copies count bytes starting at from; the callers keep from + count within the vector.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The command frames written (without the report id); code 0x03 counts the
// chunks only, not the handshake's answer.
std::vector<Bytes> WrittenFrames(std::uint8_t code)
{
    // A 65-byte report holds the report id and a 64-byte frame whose first byte is the code. A
    // report starting 0x0D 0x0A is a raw HID packet, not an echo frame of code 0x0D, and is
    // skipped; for code 0x03 only frames with 0x18 next count, which leaves out the handshake's
    // answer written as 03 04.
    std::vector<Bytes> frames;
    for (const auto& report : WrittenReports())
        if (report.size() == 65 && report[1] == code && !(report[1] == 0x0D && report[2] == 0x0A)
            && (code != 0x03 || report[2] == 0x18))
            frames.push_back(Slice(report, 1, 64));
    return frames;
}

// The raw-HID packets written, each cut to its own length.
std::vector<Bytes> WrittenPackets()
{
    // A report is a raw HID packet when its bytes 1 and 2 are 0x0D 0x0A.
    std::vector<Bytes> packets;
    for (const auto& report : WrittenReports()) {
        if (report.size() != 65 || report[1] != 0x0D || report[2] != 0x0A)
            continue;
        // A data packet, marked 't', is 0D 0A 74, its length byte, the index and a zero, length
        // minus 2 data bytes and 0D 0A, so length plus 6 in all: 0x22 gives 40 bytes with 32 of
        // data. Every other packet is the 10-byte command form.
        const std::size_t length = report[3] == 't' ? report[4] + 6u : 10u;
        packets.push_back(Slice(report, 1, length));
    }
    return packets;
}

// Codes of the command frames written after the last line starting with `after`.
std::vector<std::uint8_t> CodesAfter(const std::string& after)
{
    const Trace trace = PedalSim::Trace();
    // start stays 0 when no line matches, and then every write in the trace counts.
    std::size_t start = 0;
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (trace[i].rfind(after, 0) == 0)
            start = i;
    std::vector<std::uint8_t> codes;
    // A line such as "write 00 13 ..." parses from offset 6 into the report id 00 and the code 13,
    // so the code is the second byte.
    for (std::size_t i = start; i < trace.size(); ++i)
        if (trace[i].rfind("write 00 ", 0) == 0)
            codes.push_back(ParseHexBytes(trace[i].substr(6)).at(1));
    return codes;
}

// The one result's cause starts with `start`; empty exactly when start is.
void ExpectCause(const CRecordingUpdateView& view, const std::string& start)
{
    ASSERT_EQ(view.m_causes.size(), 1u);
    const std::string cause = view.m_causes[0].toStdString();
    // rfind at 0 is a prefix test; an empty start matches any cause, which is why the next check
    // ties an empty start to an empty cause.
    EXPECT_EQ(cause.rfind(start, 0), 0u) << cause;
    EXPECT_EQ(cause.empty(), start.empty()) << cause;
}

std::size_t Count(const Trace& trace, const std::string& line)
{
    // Counts lines equal to line as a whole, not lines that begin with it.
    return static_cast<std::size_t>(std::count(trace.begin(), trace.end(), line));
}

// ---- command channel ------------------------------------------------------

struct ChunkCase {
    const char* name;
    std::size_t size;
    std::vector<std::uint32_t> addresses;   // in the order written
    std::vector<Bytes> data;                 // 20 bytes each
    // The progress calls of the transfer, without the reset call the test appends.
    std::vector<CProgressCall> progress;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class CommandChannelChunkTest : public CUpdateTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(CommandChannelChunkTest, WritesTheLastChunkFirstAndFillsWithFF)
{
    const ChunkCase& c = GetParam();
    // 84fe:0018 is the pedal updated directly, without a handshake.
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    const Bytes image = TestImage(c.size);
    EXPECT_EQ(RunUpdate(KIND_CMD_DIRECT, image), EUpdateOutcome::Succeeded);

    const auto chunks = WrittenFrames(0x03);
    ASSERT_EQ(chunks.size(), c.addresses.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i][1], 0x18);
        // The chunk's flash address, little-endian in bytes 2 to 5: the second 20-byte chunk sits
        // at 0x08008000 + 20 = 0x08008014 and is written first.
        const std::uint32_t address = chunks[i][2] | (chunks[i][3] << 8) | (chunks[i][4] << 16) | (std::uint32_t(chunks[i][5]) << 24);
        EXPECT_EQ(address, c.addresses[i]);
        EXPECT_EQ(Slice(chunks[i], 6, 20), c.data[i]);
        // After the 20 data bytes the frame carries zeros.
        EXPECT_EQ(Slice(chunks[i], 26, 36), Bytes(36, 0));
    }
    // The progress calls of the transfer, then the reset at its end.
    auto expected = c.progress;
    expected.emplace_back(0, 0, 0);
    EXPECT_EQ(m_view.m_progress, expected);
    EXPECT_EQ(m_view.m_results, std::vector<CUpdateResult>{kCmdSuccess});
    // The pedal keeps whole chunks, the tail filled with 0xFF: 25 bytes take two chunks, so 40
    // bytes are kept, the last 15 of them 0xFF.
    Bytes written = image;
    written.resize(c.addresses.size() * 20, 0xFF);
    EXPECT_EQ(PedalSim::WrittenImage(), written);
    EXPECT_EQ(m_view.Log(), (Trace{"stop playback", "bar shown", "bar hidden", "result", "free", "bar hidden"}));
}

// Pads a copy of bytes to size with 0xFF, as the pedal's last chunk is filled.
Bytes Filled(Bytes bytes, std::size_t size)
{
    bytes.resize(size, 0xFF);
    return bytes;
}

// Addresses are in write order, last chunk first; progress is a first call with the chunk count
// and position -1, one call per chunk counting from 1, then the last count once more. Bytes25 and
// Bytes40 both take two chunks, Bytes1 a single one filled with 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Images, CommandChannelChunkTest,
    ::testing::Values(
        ChunkCase{"Bytes25", 25, {0x08008014, 0x08008000},
                  {Filled(Slice(TestImage(25), 20, 5), 20), Slice(TestImage(25), 0, 20)},
                  {{0, 2, -1}, {0, 0, 1}, {0, 0, 2}, {0, 0, 2}}},
        ChunkCase{"Bytes40", 40, {0x08008014, 0x08008000},
                  {Slice(TestImage(40), 20, 20), Slice(TestImage(40), 0, 20)},
                  {{0, 2, -1}, {0, 0, 1}, {0, 0, 2}, {0, 0, 2}}},
        ChunkCase{"Bytes1", 1, {0x08008000}, {Filled({1}, 20)}, {{0, 1, -1}, {0, 0, 1}, {0, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CUpdateTest, DirectPedalStartsWithEnterUpdateModeAfterTheReopen)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    EXPECT_EQ(RunUpdate(KIND_CMD_DIRECT, TestImage(40)), EUpdateOutcome::Succeeded);
    // Opens try 0416:5020, 84fe:0017 and 84fe:0018 in turn; the pedal found is closed and the
    // search runs again before the update starts.
    const Trace opens = TraceLines({"open", "close", "pause"});
    EXPECT_EQ(opens, (Trace{"open 0416:5020 absent", "open 84fe:0017 absent", "open 84fe:0018 present",
                            "close 84fe:0018", "open 0416:5020 absent", "open 84fe:0017 absent",
                            "open 84fe:0018 present"}));
    // After the reopen: enter update mode 0x13, erase 0x06, two chunks for 40 bytes, the closing
    // tokens 0x0E and 0x0F, fetch and echo of the device value 0x11 and 0x0D, finish 0x0C; the
    // failure cases below fault the same codes.
    EXPECT_EQ(CodesAfter("open 84fe:0018 present"),
              (std::vector<std::uint8_t>{0x13, 0x06, 0x03, 0x03, 0x0E, 0x0F, 0x11, 0x0D, 0x0C}));
    EXPECT_EQ(m_view.m_nDeviceKind, KIND_CMD_DIRECT);
    const Trace notes = TraceLines({"note"});
    EXPECT_EQ(notes, (Trace{"note closing token 1 right", "note closing token 2 right", "note finished with 40 bytes"}));
}

TEST_F(CUpdateTest, HandshakePedalIsPreparedThenReopenedWithoutHandshakeAfter2000ms)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0017"));
    // The simulator's virtual clock, read before and after to measure the pause.
    const double start = PedalSim::NowMs();
    EXPECT_EQ(RunUpdate(KIND_CMD_HANDSHAKE, TestImage(25)), EUpdateOutcome::Succeeded);
    EXPECT_EQ(m_view.m_results, std::vector<CUpdateResult>{kCmdSuccess});
    // Detection with its handshake, the handshake again, prepare; the pause;
    // then the reopen without a handshake.
    EXPECT_EQ(CodesAfter("open 84fe:0017 present").front(), 0x13) << "no handshake after the reopen";
    // Keeps the opens of the handshake pedal, closes, pauses, and the handshake, answer and
    // prepare writes.
    const Trace trace = TraceLines({"open 84fe:0017", "close", "pause", "write 00 01", "write 00 03 04", "write 00 09"});
    Trace heads;
    // Write lines are cut to their first 14 characters, the report id, code and first data byte,
    // so the rest of each frame does not matter here.
    for (const auto& line : trace)
        heads.push_back(line.rfind("write", 0) == 0 ? line.substr(0, 14) : line);
    EXPECT_EQ(heads, (Trace{"open 84fe:0017 present", "write 00 01 3c", "write 00 03 04", "write 00 01 3c",
                            "write 00 03 04", "write 00 09 00", "pause 2000", "close 84fe:0017",
                            "open 84fe:0017 present"}));
    // The pause advances the virtual clock by at least 2000 ms.
    EXPECT_GE(PedalSim::NowMs() - start, 2000.0);
    EXPECT_EQ(m_view.m_nDeviceKind, KIND_CMD_HANDSHAKE);
}

TEST_F(CUpdateTest, RawHidPedalRunsOnlyTheRawPathAndDirectPedalOnlyTheCommandPath)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "0416:5020"));
    EXPECT_EQ(RunUpdate(KIND_RAW_HID, TestImage(40)), EUpdateOutcome::Succeeded);
    // A raw HID run writes packets but no 0x13 frame.
    EXPECT_TRUE(WrittenFrames(0x13).empty());
    EXPECT_FALSE(WrittenPackets().empty());
    // The second run starts from a fresh simulator, so the packet check after it sees that run
    // alone.
    PedalSim::Reset();
    ASSERT_TRUE(PedalSim::Set("CLOCK", "virtual"));
    ASSERT_TRUE(PedalSim::Set("KEYS", m_strKeys.toStdString()));
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    EXPECT_EQ(RunUpdate(KIND_CMD_DIRECT, TestImage(40)), EUpdateOutcome::Succeeded);
    EXPECT_TRUE(WrittenPackets().empty());
}

// The virtual pedal answers the version of the image it was given, as a
// pedal runs the firmware it was sent; an image that names none, or an update
// that failed, leaves the version it had.
TEST_F(CUpdateTest, AnUpdatedPedalAnswersTheVersionOfItsImage)
{
    Bytes named = TestImage(200);
    const std::string tag = "firmware-version 2.3.4";
    // The version text goes at offset 30 of the image, ended by a zero byte.
    std::copy(tag.begin(), tag.end(), named.begin() + 30);
    named[30 + tag.size()] = 0;
    struct Case {
        const char* name;
        int kind;
        const char* ids;
        Bytes image;
        std::string faults;
        QString version;
    };
    // In the refused case the image is still sent, so an unchanged version shows that only an
    // accepted image takes effect.
    const Case cases[] = {
        {"direct", KIND_CMD_DIRECT, "84fe:0018", named, "", QStringLiteral("2.3.4")},
        {"handshake", KIND_CMD_HANDSHAKE, "84fe:0017", named, "", QStringLiteral("2.3.4")},
        {"raw HID", KIND_RAW_HID, "0416:5020", named, "", QStringLiteral("2.3.4")},
        {"no version in the image", KIND_CMD_DIRECT, "84fe:0018", TestImage(200), "", QStringLiteral("1.0.12")},
        {"the check refused", KIND_RAW_HID, "0416:5020", named, "check:reject", QStringLiteral("1.0.12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PedalSim::Reset();
        ASSERT_TRUE(PedalSim::Set("CLOCK", "virtual"));
        ASSERT_TRUE(PedalSim::Set("KEYS", m_strKeys.toStdString()));
        ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
        if (!c.faults.empty()) {
            ASSERT_TRUE(PedalSim::Set("FAULTS", c.faults));
        }
        // A case with faults must fail, every other case succeed.
        EXPECT_EQ(RunUpdate(c.kind, c.image), c.faults.empty() ? EUpdateOutcome::Succeeded : EUpdateOutcome::Failed);
        // Closing and opening again queries the pedal as it stands after the run, and the kind it
        // reports must match the one updated.
        m_link.CloseDevice();
        ASSERT_EQ(m_link.OpenDevice().kind, c.kind);
        QString text;
        ASSERT_TRUE(m_link.QueryFirmwareVersion(text).Succeeded());
        EXPECT_EQ(text, c.version);
        m_link.CloseDevice();
    }
}

TEST_F(CUpdateTest, NoPedalKindRunsNothingAndKeepsThePayload)
{
    // Kind 0 and KIND_NONE both leave no pedal to update.
    for (int kind : {0, int(KIND_NONE)}) {
        EXPECT_EQ(RunUpdate(kind, TestImage(40)), EUpdateOutcome::NoTransfer);
    }
    EXPECT_TRUE(WrittenReports().empty());
    EXPECT_TRUE(m_view.m_results.empty());
    // Each run only stops playback: two runs, two lines.
    EXPECT_EQ(m_view.Log(), (Trace{"stop playback", "stop playback"})) << "no bar, no message, nothing freed";
}

struct FailureCase {
    const char* name;
    std::string ids;
    std::string faults;
    bool succeeds;
    std::size_t chunksWritten;   // 0x03 frames written
    const char* cause;           // the start of the failure's cause; "" on success
    std::string denied = "none"; // ids whose node this user may not open
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CommandChannelFailureTest : public CUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommandChannelFailureTest, EndsOnceWithItsMessage)
{
    const FailureCase& c = GetParam();
    ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
    ASSERT_TRUE(PedalSim::Set("DENIED", c.denied));
    ASSERT_TRUE(PedalSim::Set("FAULTS", c.faults));
    // 84fe:0017 is updated with the handshake; every other id, "none" included, runs as a direct
    // update.
    const int kind = c.ids == "84fe:0017" ? KIND_CMD_HANDSHAKE : KIND_CMD_DIRECT;
    // 64 bytes take four 20-byte chunks, hence "of 4" in the causes and 4 chunks in a full run.
    EXPECT_EQ(RunUpdate(kind, TestImage(64)), c.succeeds ? EUpdateOutcome::Succeeded : EUpdateOutcome::Failed);
    EXPECT_EQ(m_view.m_results, std::vector<CUpdateResult>{c.succeeds ? kCmdSuccess : kCmdFailure});
    ExpectCause(m_view, c.cause);
    EXPECT_EQ(WrittenFrames(0x03).size(), c.chunksWritten);
    const Trace log = m_view.Log();
    // However the run ends, the payload is freed once, the bar ends hidden and the last progress
    // call is the reset.
    EXPECT_EQ(Count(log, "free"), 1u);
    EXPECT_EQ(log.back(), "bar hidden");
    EXPECT_FALSE(m_view.m_bBarShown);
    ASSERT_FALSE(m_view.m_progress.empty());
    EXPECT_EQ(m_view.m_progress.back(), CProgressCall(0, 0, 0)) << "the bar is reset";
}

// Faults read code:effect, with #n picking the nth frame of that code: "03#2:silent" leaves the
// second chunk unanswered after it was written, so two chunks count, and "01#2:silent" hits the
// second handshake, the first being the one of the detection. An erase reply after 4900 ms is
// still taken, after 5100 ms it is past the 5000 ms bound.
INSTANTIATE_TEST_SUITE_P(
    Steps, CommandChannelFailureTest,
    ::testing::Values(
        FailureCase{"NoPedal", "none", "", false, 0, "no pedal found"},
        FailureCase{"NodeNotOpenable", "84fe:0018", "", false, 0,
                    "open pedal-sim:84fe:0018: Failed to open a device with path 'pedal-sim:84fe:0018': "
                    "Permission denied; the udev rule 70-trellan-pedal.rules grants access",
                    "84fe:0018"},
        FailureCase{"FirstHandshake", "84fe:0017", "03:wrong-code", false, 0, "handshake: answer challenge: refused"},
        FailureCase{"SecondHandshake", "84fe:0017", "01#2:silent", false, 0, "handshake: request challenge: no reply in 500 ms"},
        FailureCase{"PrepareUpdateWrite", "84fe:0017", "09:write-error", false, 0, "prepare update: write failed"},
        FailureCase{"EnterUpdateModeUnanswered", "84fe:0018", "13:silent", false, 0, "enter update mode: no reply in 500 ms"},
        FailureCase{"SlowEraseAccepted", "84fe:0018", "06:delay=4900", true, 4, ""},
        FailureCase{"EraseTooSlow", "84fe:0018", "06:delay=5100", false, 0, "erase: no reply in 5000 ms"},
        FailureCase{"SecondChunkUnanswered", "84fe:0018", "03#2:silent", false, 2, "chunk 2 of 4: no reply in 500 ms"},
        FailureCase{"ChunkWrongCode", "84fe:0018", "03#3:wrong-code", false, 3, "chunk 3 of 4: refused (reply 0x"},
        FailureCase{"UnpluggedDuringChunks", "84fe:0018", "03#3:unplug", false, 3, "chunk 3 of 4: "},
        FailureCase{"ClosingTokenWritesFailButGoOn", "84fe:0018", "0e:write-error,0f:write-error", true, 4, ""},
        FailureCase{"FetchDeviceValue", "84fe:0018", "11:silent", false, 4, "fetch device value: no reply in 500 ms"},
        FailureCase{"EchoDeviceValue", "84fe:0018", "0d:wrong-code", false, 4, "echo device value: refused (reply 0x"},
        FailureCase{"FinishUpdateWrite", "84fe:0018", "0c:write-error", false, 4, "finish update: write failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CUpdateTest, FailureBeforeTheEraseErasesNothing)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    ASSERT_TRUE(PedalSim::Set("FAULTS", "13:wrong-code"));
    EXPECT_EQ(RunUpdate(KIND_CMD_DIRECT, TestImage(64)), EUpdateOutcome::Failed);
    // A refused enter-update-mode ends the run before any erase frame goes out.
    EXPECT_TRUE(WrittenFrames(0x06).empty());
}

// ---- before the pedal is touched --------------------------------------------

struct CheckCase {
    const char* name;
    std::string ids;
    int kind;
    std::size_t imageSize;
    bool keysMissing;
    QString text;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class UpdateCheckTest : public CUpdateTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheckTest, RefusesWithoutTouchingThePedal)
{
    const CheckCase& c = GetParam();
    ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
    // The keys file is pointed at a path never created, so the keys cannot be used.
    if (c.keysMissing)
        m_link.SetKeysFile(m_dir.filePath(QStringLiteral("absent.conf")));
    EXPECT_EQ(RunUpdate(c.kind, TestImage(c.imageSize)), EUpdateOutcome::Refused);
    ASSERT_EQ(m_view.m_results.size(), 1u);
    // Only the start of the text is fixed; the keys message goes on after its line break with the
    // reason.
    EXPECT_EQ(m_view.m_results[0].text.left(c.text.size()), c.text);
    EXPECT_FALSE(m_view.m_causes[0].isEmpty());
    EXPECT_TRUE(PedalSim::Trace().empty()) << "the pedal was not opened, woken or written to";
    // A refusal before the run logs only the result and the freeing, where a run with no pedal
    // kind still stops playback.
    EXPECT_EQ(m_view.Log(), (Trace{"result", "free"})) << "no bar, no preview stop";
}

INSTANTIATE_TEST_SUITE_P(
    Checks, UpdateCheckTest,
    ::testing::Values(
        CheckCase{"RawHidImageOverThePacketLimit", "0416:5020", KIND_RAW_HID, kRawMaxImageSize + 1, false,
                  CFirmwareUpdate::TooLargeText()},
        CheckCase{"KeysMissingRawHid", "0416:5020", KIND_RAW_HID, 40, true,
                  QStringLiteral("The firmware update needs the keys file, and the keys could not be used:\n")},
        CheckCase{"KeysMissingDirect", "84fe:0018", KIND_CMD_DIRECT, 40, true,
                  QStringLiteral("The firmware update needs the keys file, and the keys could not be used:\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CUpdateTest, TheLargestRawHidImageIsNotRefusedAndTheCommandChannelTakesMore)
{
    // The boundary: the largest raw HID image passes, and the command channel takes one byte more.
    EXPECT_FALSE(CFirmwareUpdate::CheckBeforeUpdate(m_link, KIND_RAW_HID, TestImage(kRawMaxImageSize)).has_value());
    EXPECT_FALSE(
        CFirmwareUpdate::CheckBeforeUpdate(m_link, KIND_CMD_DIRECT, TestImage(kRawMaxImageSize + 1)).has_value());
}

// ---- stopping -----------------------------------------------------------------

TEST(UpdateStopTest, StopsUntilCommittedAndHoldsAfterwards)
{
    CUpdateStop open;
    // Before a commit the stop is taken and the commit refused.
    EXPECT_TRUE(open.RequestStop());
    EXPECT_TRUE(open.StopRequested());
    EXPECT_FALSE(open.Commit()) << "a stop that came first wins";

    CUpdateStop committed;
    // After a commit a stop is refused and not recorded.
    EXPECT_TRUE(committed.Commit());
    EXPECT_FALSE(committed.RequestStop()) << "held";
    EXPECT_FALSE(committed.StopRequested());
}

TEST(UpdateStopTest, AStopCutsAWaitShort)
{
    CUpdateStop stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    // Wait returns false when stopped; the 60 s wait ends once the other thread stops it after
    // about 50 ms.
    EXPECT_FALSE(stop.Wait(60'000));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The stop persists: a later wait also returns false.
    EXPECT_FALSE(stop.Wait(10)) << "stays stopped";
}

struct StopCase {
    const char* name;
    std::string ids;
    int kind;
    int stopAtPause;   // the pause (ms) during which the stop comes; 0: before the run
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class UpdateStopBeforeTheEraseTest : public CUpdateTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UpdateStopBeforeTheEraseTest, StopsWithThePedalUnchanged)
{
    const StopCase& c = GetParam();
    ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
    CUpdateStop stop;
    m_pStop = &stop;
    // Case 0 stops before the run begins.
    if (c.stopAtPause == 0)
        stop.RequestStop();
    // The pause hook stops the update when the pause of the chosen length starts, then still lets
    // the virtual clock run that pause.
    m_pause = [&](int ms) {
        if (ms == c.stopAtPause) {
            EXPECT_TRUE(stop.RequestStop());
        }
        PedalSim::Pause(ms);
    };
    EXPECT_EQ(RunUpdate(c.kind, TestImage(64)), EUpdateOutcome::Stopped);
    EXPECT_EQ(m_view.m_results, (std::vector<CUpdateResult>{{CFirmwareUpdate::StoppedText(), ENoticeIcon::Information}}));
    EXPECT_TRUE(WrittenFrames(0x06).empty()) << "nothing erased";
    EXPECT_TRUE(WrittenFrames(0x13).empty()) << "update mode not entered";
    std::size_t unlocks = 0;
    // The wake packet also carries 0x87 but with a zero value, so only a non-zero value counts as
    // an unlock.
    for (const auto& packet : WrittenPackets())
        unlocks += packet[4] == 0x87 && (packet[5] != 0 || packet[6] != 0);
    EXPECT_EQ(unlocks, 0u) << "not unlocked";
    EXPECT_EQ(Count(m_view.Log(), "free"), 1u);
    // A commit after a stop is refused.
    EXPECT_FALSE(stop.Commit()) << "stays stopped";
}

// The stop lands before the run, in the handshake pedal's restart pause, or in the raw HID pedal's
// wake pause, each before any erase.
INSTANTIATE_TEST_SUITE_P(
    Points, UpdateStopBeforeTheEraseTest,
    ::testing::Values(StopCase{"DirectBeforeTheRun", "84fe:0018", KIND_CMD_DIRECT, 0},
                      StopCase{"HandshakeDuringTheRestartPause", "84fe:0017", KIND_CMD_HANDSHAKE,
                               CFirmwareUpdate::kRestartPauseMs},
                      StopCase{"RawHidDuringTheWakePause", "0416:5020", KIND_RAW_HID, CFirmwareUpdate::kWakePauseMs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CUpdateTest, AStopAfterTheEraseIsHeldUntilTheTransferEnds)
{
    // Each kind runs on a fresh simulator with its own stop.
    for (const auto& [ids, kind] : {std::pair{"84fe:0018", int(KIND_CMD_DIRECT)}, std::pair{"0416:5020", int(KIND_RAW_HID)}}) {
        SCOPED_TRACE(ids);
        PedalSim::Reset();
        ASSERT_TRUE(PedalSim::Set("CLOCK", "virtual"));
        ASSERT_TRUE(PedalSim::Set("KEYS", m_strKeys.toStdString()));
        ASSERT_TRUE(PedalSim::Set("IDS", ids));
        CUpdateStop stop;
        m_pStop = &stop;
        int held = 0;
        // Once the transfer is committed, RequestStop returns false: held counts the progress
        // calls at position 1 where the stop was refused, and one is expected.
        m_view.m_onProgress = [&](int position) { held += position == 1 && !stop.RequestStop(); };
        const std::vector<std::uint8_t> image = TestImage(200);
        EXPECT_EQ(RunUpdate(kind, image), EUpdateOutcome::Succeeded);
        EXPECT_EQ(held, 1) << "the stop in the middle of the transfer was held";
        // At least the image's size, as the command channel keeps whole chunks.
        EXPECT_GE(PedalSim::WrittenImage().size(), image.size()) << "the whole image went";
        // "note finished" comes from the command channel and "note check" from the raw HID check,
        // so either shows the closing steps ran.
        EXPECT_FALSE(TraceLines({"note finished", "note check"}).empty()) << "and the closing steps";
        // The hook is cleared so it does not reach the next run.
        m_view.m_onProgress = {};
    }
}

TEST_F(CUpdateTest, ThePedalsPausesShowThatItIsBeingPrepared)
{
    for (const auto& [ids, kind] : {std::pair{"84fe:0017", int(KIND_CMD_HANDSHAKE)}, std::pair{"0416:5020", int(KIND_RAW_HID)}}) {
        SCOPED_TRACE(ids);
        ASSERT_TRUE(PedalSim::Set("IDS", ids));
        m_view.m_steps.clear();
        EXPECT_EQ(RunUpdate(kind, TestImage(40)), EUpdateOutcome::Succeeded);
        // The pause shows the preparing text, then an empty step clears it.
        EXPECT_EQ(m_view.m_steps, (std::vector<QString>{QStringLiteral("Preparing the pedal..."), QString()}));
    }
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    m_view.m_steps.clear();
    EXPECT_EQ(RunUpdate(KIND_CMD_DIRECT, TestImage(40)), EUpdateOutcome::Succeeded);
    EXPECT_TRUE(m_view.m_steps.empty()) << "a kind-3 pedal has no pause";
}

TEST_F(CUpdateTest, TheLogRecordsEachOutcomeWithItsCause)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    EXPECT_EQ(RunUpdate(KIND_CMD_DIRECT, TestImage(40)), EUpdateOutcome::Succeeded);
    // The second run fails on its second chunk; 40 bytes make two chunks.
    ASSERT_TRUE(PedalSim::Set("FAULTS", "03#2:silent"));
    EXPECT_EQ(RunUpdate(KIND_CMD_DIRECT, TestImage(40)), EUpdateOutcome::Failed);
    QFile log(m_strLogFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One line per run.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("update of a kind-3 pedal, 40 bytes: Update firmware successful")))
        << lines[0].toStdString();
    // A failure line ends with the failure text and the cause in brackets.
    EXPECT_TRUE(lines[1].endsWith(CFirmwareUpdate::FailureText() + QStringLiteral(" (chunk 2 of 2: no reply in 500 ms)")))
        << lines[1].toStdString();
}

// ---- raw HID ----------------------------------------------------------------

TEST(RawHidCrcTest, Crc16XmodemCheckValues)
{
    const std::string text = "123456789";
    // 0x31C3 is the standard check value of CRC-16/XMODEM over these nine digits.
    EXPECT_EQ(Crc16Xmodem(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0x31C3);
    // Starting from 0, no input and a single zero byte both leave 0.
    EXPECT_EQ(Crc16Xmodem({}), 0x0000);
    const Bytes zero{0x00};
    EXPECT_EQ(Crc16Xmodem(zero), 0x0000);
    const Bytes ff{0xFF};
    EXPECT_EQ(Crc16Xmodem(ff), 0x1EF0);
}

struct PacketCase {
    const char* name;
    std::size_t size;
    // The length byte of each data packet: its data bytes plus 2.
    std::vector<std::uint8_t> lengthBytes;
    std::vector<CProgressCall> progress;
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class RawHidPacketTest : public CUpdateTest, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(RawHidPacketTest, WakesPausesUnlocksAndSendsNumberedPackets)
{
    const PacketCase& c = GetParam();
    ASSERT_TRUE(PedalSim::Set("IDS", "0416:5020"));
    const Bytes image = TestImage(c.size);
    EXPECT_EQ(RunUpdate(KIND_RAW_HID, image), EUpdateOutcome::Succeeded);
    EXPECT_EQ(m_view.m_results, std::vector<CUpdateResult>{kRawSuccess});

    const auto packets = WrittenPackets();
    const std::size_t count = c.lengthBytes.size();
    // Wake, unlock, swapped unlock, the data packets, then one check packet.
    ASSERT_EQ(packets.size(), 3 + count + 1);
    // wake, then the unlock value (0xE315 in the test keys) and its swap
    EXPECT_EQ(packets[0], (Bytes{0x0D, 0x0A, 0x70, 0x03, 0x87, 0x00, 0x00, 0x0D, 0x0A, 0x00}));
    EXPECT_EQ(Slice(packets[1], 0, 9), (Bytes{0x0D, 0x0A, 0x70, 0x03, 0x87, 0xE3, 0x15, 0x0D, 0x0A}));
    EXPECT_EQ(Slice(packets[2], 0, 9), (Bytes{0x0D, 0x0A, 0x70, 0x03, 0x87, 0x15, 0xE3, 0x0D, 0x0A}));
    for (std::size_t p = 0; p < count; ++p) {
        SCOPED_TRACE(p);
        const Bytes& packet = packets[3 + p];
        // The length byte counts the data plus the index and its zero byte: 0x22 is 34, so 32 data
        // bytes.
        const std::size_t n = c.lengthBytes[p] - 2u;
        // Byte 4 numbers the packet from 0.
        Bytes expected{0x0D, 0x0A, 0x74, c.lengthBytes[p], static_cast<std::uint8_t>(p), 0x00};
        // Packet p carries the image bytes from p * 32.
        const Bytes data = Slice(image, p * 32, n);
        expected.insert(expected.end(), data.begin(), data.end());
        expected.insert(expected.end(), {0x0D, 0x0A});
        EXPECT_EQ(packet, expected);
    }
    // The check packet carries the CRC of the image's own bytes, low byte first.
    const std::uint16_t crc = Crc16Xmodem(image);
    EXPECT_EQ(packets.back(), (Bytes{0x0D, 0x0A, 0x70, 0x03, 0x88, static_cast<std::uint8_t>(crc & 0xFF),
                                     static_cast<std::uint8_t>(crc >> 8), 0x0D, 0x0A, 0x00}));
    EXPECT_EQ(PedalSim::WrittenImage(), image);
    EXPECT_EQ(TraceLines({"note check"}), Trace{"note check of " + std::to_string(c.size) + " bytes accepted"});
    // Raw HID progress counts packets from 0, where the command channel counts chunks from 1.
    auto expected = c.progress;
    expected.emplace_back(0, 0, 0);
    EXPECT_EQ(m_view.m_progress, expected);
    // The wake comes on handles of its own, closed before the 7 s pause.
    const Trace order = TraceLines({"pause", "note waking", "close"});
    EXPECT_EQ(order, (Trace{"note waking", "close 0416:5020", "close 0416:5020", "pause 7000", "close 0416:5020",
                            "close 0416:5020"}));
}

// 70 bytes make two packets of 32 and one of 6, length 8; 64 bytes two full packets; 1 byte one
// packet of length 3.
INSTANTIATE_TEST_SUITE_P(
    Images, RawHidPacketTest,
    ::testing::Values(PacketCase{"Bytes70", 70, {0x22, 0x22, 0x08}, {{0, 3, -1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 2}}},
                      PacketCase{"Bytes64", 64, {0x22, 0x22}, {{0, 2, -1}, {0, 0, 0}, {0, 0, 1}}},
                      PacketCase{"Bytes1", 1, {0x03}, {{0, 1, -1}, {0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RawFailureCase {
    const char* name;
    std::string ids;
    std::string faults;
    bool succeeds;
    std::size_t unlockPauses;   // "pause 100" lines
    std::size_t dataPackets;    // data packets written
    const char* cause;          // the start of the failure's cause; "" on success
    std::string denied = "none"; // ids whose node this user may not open
};

void PrintTo(const RawFailureCase& c, std::ostream* os) { *os << c.name; }

class RawHidFailureTest : public CUpdateTest, public ::testing::WithParamInterface<RawFailureCase> {};

TEST_P(RawHidFailureTest, EndsOnceWithItsMessage)
{
    const RawFailureCase& c = GetParam();
    ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
    ASSERT_TRUE(PedalSim::Set("DENIED", c.denied));
    ASSERT_TRUE(PedalSim::Set("FAULTS", c.faults));
    // 96 bytes make three 32-byte packets, hence "of 3".
    EXPECT_EQ(RunUpdate(KIND_RAW_HID, TestImage(96)), c.succeeds ? EUpdateOutcome::Succeeded : EUpdateOutcome::Failed);
    EXPECT_EQ(m_view.m_results, std::vector<CUpdateResult>{c.succeeds ? kRawSuccess : kRawFailure});
    ExpectCause(m_view, c.cause);
    const Trace trace = PedalSim::Trace();
    // One 100 ms pause between unlock reads: a match on the fifth read makes 4 pauses, and 101
    // reads make 100.
    EXPECT_EQ(Count(trace, "pause 100"), c.unlockPauses);
    std::size_t data = 0;
    // Byte 2 of a data packet is 't' (0x74).
    for (const auto& packet : WrittenPackets())
        data += packet[2] == 't';
    EXPECT_EQ(data, c.dataPackets);
    const Trace log = m_view.Log();
    EXPECT_EQ(Count(log, "free"), 1u);
    EXPECT_EQ(log.back(), "bar hidden");
    ASSERT_FALSE(m_view.m_progress.empty());
    EXPECT_EQ(m_view.m_progress.back(), CProgressCall(0, 0, 0));
    // Every handle opened for the update is closed again.
    EXPECT_EQ(TraceLines({"open 0416:5020 present"}).size(), TraceLines({"close 0416:5020"}).size());
}

// unlock1 and unlock2 pick the first or second unlock packet, data#n the nth data packet, check
// the CRC packet. The unlock allows 101 reads: a match on read 101 still succeeds, one on read 102
// fails. A fault at data#2 still counts that packet as written.
INSTANTIATE_TEST_SUITE_P(
    Faults, RawHidFailureTest,
    ::testing::Values(
        RawFailureCase{"PedalNotFound", "84fe:0018", "", false, 0, 0, "open: no pedal found"},
        // hidapi's reason, not "no pedal found", with the rule that grants access
        RawFailureCase{"PedalNotOpenable", "0416:5020", "", false, 0, 0,
                       "open pedal-sim:0416:5020: Failed to open a device with path 'pedal-sim:0416:5020': "
                       "Permission denied; the udev rule 70-trellan-pedal.rules grants access",
                       "0416:5020"},
        RawFailureCase{"UnlockMatchesOnTheFifthRead", "0416:5020", "unlock1:match-on=5", true, 4, 3, ""},
        RawFailureCase{"UnlockMatchesOnTheLastRead", "0416:5020", "unlock2:match-on=101", true, 100, 3, ""},
        RawFailureCase{"UnlockNeverMatchesIn101Reads", "0416:5020", "unlock2:match-on=102", false, 100, 0, "unlock: no matching reply after 101 reads"},
        RawFailureCase{"UnlockNeverMatches", "0416:5020", "unlock1:never-match", false, 100, 0, "unlock: no matching reply after 101 reads"},
        RawFailureCase{"UnlockWriteFails", "0416:5020", "unlock1:write-error", false, 0, 0, "unlock: write failed"},
        RawFailureCase{"UnlockUnanswered", "0416:5020", "unlock2:silent", false, 0, 0, "unlock: no reply in 2000 ms"},
        RawFailureCase{"WrongAcknowledgement", "0416:5020", "data#2:wrong-ack", false, 0, 2, "packet 2 of 3: wrong acknowledgement"},
        RawFailureCase{"SilenceAfterPacket2", "0416:5020", "data#3:silent", false, 0, 3, "packet 3 of 3: no reply in 2000 ms"},
        RawFailureCase{"UnpluggedAtPacket2", "0416:5020", "data#2:unplug", false, 0, 2, "packet 2 of 3: "},
        RawFailureCase{"CrcRejected", "0416:5020", "check:reject", false, 0, 3, "CRC check: the pedal rejected the image"},
        RawFailureCase{"CheckUnanswered", "0416:5020", "check:silent", false, 0, 3, "CRC check: no reply in 2000 ms"},
        RawFailureCase{"CheckReplyTooShort", "0416:5020", "check:short", false, 0, 3, "CRC check: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CUpdateTest, ASilentPedalEndsTheUpdateWithinTheReadBound)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "0416:5020"));
    ASSERT_TRUE(PedalSim::Set("FAULTS", "data#2:silent"));
    const double start = PedalSim::NowMs();
    EXPECT_EQ(RunUpdate(KIND_RAW_HID, TestImage(96)), EUpdateOutcome::Failed);
    const Trace trace = PedalSim::Trace();
    // One read times out, then the run fails without reading again.
    EXPECT_EQ(Count(trace, "read timeout"), 1u) << "one bounded read, then the failure";
    EXPECT_EQ(Count(trace, "read error"), 0u);
    // The run fits in the 7000 ms wake pause plus one read timeout.
    EXPECT_LE(PedalSim::NowMs() - start, 7000.0 + kRawReadTimeoutMs);
}

TEST_F(CUpdateTest, UnlockWithoutTheWakePauseIsNotAnswered)
{
    // Without the 7 s pause the pedal is still starting: the unlock goes
    // unanswered and the update fails instead of hanging.
    ASSERT_TRUE(PedalSim::Set("IDS", "0416:5020"));
    // A pause that returns at once, so the 7 s wake wait never passes on the virtual clock.
    CFirmwareUpdate update(m_view, m_link, [](int) {});
    EXPECT_EQ(update.Run(KIND_RAW_HID, TestImage(40)), EUpdateOutcome::Failed);
    // The simulator notes once that the pedal was not awake.
    EXPECT_EQ(TraceLines({"note not awake"}).size(), 1u);
}

}  // namespace
