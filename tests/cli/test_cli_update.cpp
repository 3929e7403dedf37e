// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl update: the bundle's program with the virtual pedal preloaded
// (its keys file beside the program is the one both sides read).
#include "link/FirmwareFile.h"
#include "support/CliPedal.h"
#include "support/CliProcess.h"
#include "support/LinkTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <functional>

namespace {

// A firmware file of the writer's making; another tag spoils its header.
std::string FirmwareText(std::size_t imageSize, const std::string& tag = "SPL-2")
{
    // The image is imageSize bytes of 0x5A. replace overwrites tag.size() bytes from offset 16, so
    // a tag of the same length keeps the file's length. With imageSize 0 the file is only a
    // header, as in the HeaderOnly case.
    const std::vector<std::uint8_t> bytes = FirmwareFileBytes(std::vector<std::uint8_t>(imageSize, 0x5A));
    std::string text(bytes.begin(), bytes.end());
    text.replace(16, tag.size(), tag);
    return text;
}

// kFailed is the first stderr line of a transfer that failed, and a "cause:" line follows it.
// kStopped is the only line when a signal stops the update before the erase.
const QString kFailed = QStringLiteral("Update firmware failed! Please Try again or reconnect device.");
const QString kStopped = QStringLiteral("The update was stopped before the pedal's firmware was changed.");

// One row of the update table. err may hold more than one line, each line after the first carrying
// its own "trellanctl: " prefix.
struct UpdateCase {
    const char* name;
    QStringList pedal;          // PEDAL_SIM_ settings
    std::string file;           // content of FIRMWARE; "-" for a missing file
    int exitCode;
    QString out;
    QString err;                // after "trellanctl: "; empty for none; PATH is the file's path
    std::string traceNote;      // a note the pedal must have traced, or empty
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class CliUpdateTest : public ::testing::TestWithParam<UpdateCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
};

// If the file cannot be opened the result is empty, so a trace that was never written gives false
// for contains() instead of an error.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_P(CliUpdateTest, RunsTheTransferAndTellsItsResult)
{
    const UpdateCase& c = GetParam();
    // This file is never created, and it is used as is when the case's file is "-".
    QString path = m_dir.filePath(QStringLiteral("absent.bin"));
    if (c.file != "-")
        path = WriteFile(m_dir, QStringLiteral("fw.bin"), c.file);
    const QString trace = m_dir.filePath(QStringLiteral("pedal.trace"));
    QStringList pedal = c.pedal;
    // Every run writes a trace of the pedal's traffic, which the checks below read.
    pedal << QStringLiteral("TRACE=") + trace;
    const CCliRun run = RunWithPedal({QStringLiteral("update"), path}, pedal);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    const QString err = QString(c.err).replace(QStringLiteral("PATH"), path);
    // The expected stderr is "trellanctl: " + err + newline, with PATH replaced by the real path,
    // or nothing at all when err is empty.
    EXPECT_EQ(run.err, err.isEmpty() ? QString() : QStringLiteral("trellanctl: ") + err + u'\n');
    if (!c.traceNote.empty()) {
        EXPECT_TRUE(ReadAll(trace).contains(QByteArray::fromStdString(c.traceNote))) << c.traceNote;
    }
    // Exit 2 marks a refused file. The trace must hold no "open " line, so the file is checked
    // before any pedal is opened. This is why MissingFileWithoutAPedal gives 2 and not 3.
    if (c.exitCode == 2) {
        EXPECT_FALSE(ReadAll(trace).contains("open ")) << "a refused file needs no pedal";
    }
}

// A 100-byte image is sent as 5 chunks ("chunk 2 of 5"), which is 20 bytes per chunk. The
// unanswered-chunk case waits 500 ms for a reply. The CRC case uses a raw-hid pedal with a real
// clock, and both failures exit 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUpdateTest,
    ::testing::Values(
        UpdateCase{"Direct", {"IDS=84fe:0018"}, FirmwareText(100), 0, "Update firmware successful\n", {},
                   "note finished with 100 bytes"},
        UpdateCase{"ChunkUnanswered", {"IDS=84fe:0018", "FAULTS=03#2:silent"}, FirmwareText(100), 1, {},
                   kFailed + "\ntrellanctl: cause: chunk 2 of 5: no reply in 500 ms", {}},
        UpdateCase{"CrcRejected", {"IDS=0416:5020", "CLOCK=real", "FAULTS=check:reject"}, FirmwareText(100), 1, {},
                   kFailed + "\ntrellanctl: cause: CRC check: the pedal rejected the image", {}},
        UpdateCase{"NoPedal", {"IDS=none"}, FirmwareText(100), 3, {}, "no pedal found", {}},
        UpdateCase{"WrongHeader", {"IDS=84fe:0018"}, FirmwareText(100, "SPL-1"), 2, {},
                   "Firmware not match your device.", {}},
        UpdateCase{"HeaderOnly", {"IDS=84fe:0018"}, FirmwareText(0), 2, {},
                   "The firmware file holds no firmware image.", {}},
        UpdateCase{"Empty", {"IDS=84fe:0018"}, "", 2, {}, "The firmware file PATH is empty.", {}},
        UpdateCase{"MissingFile", {"IDS=84fe:0018"}, "-", 2, {},
                   "Cannot read the firmware file PATH: No such file or directory.", {}},
        UpdateCase{"MissingFileWithoutAPedal", {"IDS=none"}, "-", 2, {},
                   "Cannot read the firmware file PATH: No such file or directory.", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliUpdateUsageTest, NeedsExactlyOneFile)
{
    // The two argument lists are no file and two files; both give usage exit 2 with the command's
    // synopsis.
    for (const QStringList& args : {QStringList{QStringLiteral("update")},
                                    QStringList{QStringLiteral("update"), QStringLiteral("a"), QStringLiteral("b")}}) {
        const CCliRun run = RunWithPedal(args, {"IDS=84fe:0018"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("update FIRMWARE"))) << run.err.toStdString();
    }
}

TEST(CliUpdateChecksTest, MissingKeysAreToldBeforeAnythingIsSent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = WriteFile(dir, QStringLiteral("fw.bin"), FirmwareText(100));
    const QString trace = dir.filePath(QStringLiteral("pedal.trace"));
    // The keys path points at a missing file while the pedal is the direct one, which info can
    // read without keys but update cannot.
    const CCliRun run = RunWithPedal({QStringLiteral("--keys"), dir.filePath(QStringLiteral("absent.conf")),
                                      QStringLiteral("update"), file},
                                     {"IDS=84fe:0018", QStringLiteral("TRACE=") + trace});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral(
        "trellanctl: The firmware update needs the keys file, and the keys could not be used:\n")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("The keys file is looked for at:"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("trellanctl: cause: keys file: "))) << run.err.toStdString();
    // There is no "write " line in the trace, so the keys are checked before anything is sent to
    // the pedal.
    EXPECT_FALSE(ReadAll(trace).contains("write ")) << "nothing was sent to the pedal";
}

// ---- signals ------------------------------------------------------------------

// A trellanctl update running in the background.
class CUpdateProcess : public CCliProcess {
public:
    // The constructor passes "update FILE" and the environment built from the pedal settings to
    // CCliProcess, along with the fault point and a callback. The pipe test uses that callback to
    // point the child's stderr at a pipe.
    CUpdateProcess(const QString& file, const QStringList& pedal, const QString& faultPoint = {},
                   const std::function<void()>& inChild = {})
        : CCliProcess({QStringLiteral("update"), file}, PedalEnvironment(pedal), faultPoint, inChild)
    {
    }
};

// Counts the lines of text that start with prefix. An empty text still splits into one empty line,
// which only an empty prefix matches.
std::size_t CountLines(const QByteArray& text, const QByteArray& prefix)
{
    std::size_t n = 0;
    for (const QByteArray& line : text.split('\n'))
        n += line.startsWith(prefix);
    return n;
}

TEST(CliUpdateSignalsTest, AfterTheEraseSignalsAreHeldAndTheTransferFinishes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // At 20 bytes per chunk, 4000 bytes make 200 chunks.
    const QString file = WriteFile(dir, QStringLiteral("fw.bin"), FirmwareText(4000));   // 200 chunks
    const QString trace = dir.filePath(QStringLiteral("pedal.trace"));
    // The program stops itself after its 37th chunk; the signals wait for it there.
    CUpdateProcess update(file, {"IDS=84fe:0018", QStringLiteral("TRACE=") + trace},
                          QStringLiteral("update.chunk#37:stop"));
    // A stopped process keeps the signals sent to it pending, so all of them arrive together once
    // SIGCONT lets it run on.
    ASSERT_TRUE(CUpdateProcess::WaitFor([&] { return update.IsStopped(); }));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGINT})
        update.Send(signal);
    update.Send(SIGCONT);
    const CCliRun run = update.Finish();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("Update firmware successful\n"));
    EXPECT_EQ(run.err.count(QStringLiteral("trellanctl: the update cannot be interrupted safely and will finish\n")), 1)
        << run.err.toStdString();
    const QByteArray lines = ReadAll(trace);
    // There is one trace line per chunk, 200 in all, so no chunk was dropped or sent twice.
    EXPECT_EQ(CountLines(lines, "write 00 03 18"), 200u) << "every chunk";
    // Each write after the transfer appears exactly once, so the held signals neither skipped nor
    // repeated the closing steps.
    for (const QByteArray closing : {"write 00 0e", "write 00 0f", "write 00 11", "write 00 0d", "write 00 0c"})
        EXPECT_EQ(CountLines(lines, closing), 1u) << closing.constData();
    EXPECT_TRUE(lines.contains("note finished with 4000 bytes"));
}

// `update 2>&1 | tee log`, and Ctrl-C ends tee: stderr is a pipe whose reader
// has gone. The signal's line then fails to be written, and Ctrl-\ (QUIT)
// comes as well; neither ends the transfer.
TEST(CliUpdateSignalsTest, AGonePipeOnStderrAndQuitDoNotEndTheTransfer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = WriteFile(dir, QStringLiteral("fw.bin"), FirmwareText(4000));   // 200 chunks
    const QString trace = dir.filePath(QStringLiteral("pedal.trace"));
    int pipeEnds[2];
    // O_CLOEXEC keeps these ends out of any program that is run. dup2 in the child makes a new
    // stderr descriptor without that flag, so only the child's stderr keeps the pipe.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int writeEnd = pipeEnds[1];
    CUpdateProcess update(file, {"IDS=84fe:0018", QStringLiteral("TRACE=") + trace},
                          QStringLiteral("update.chunk#37:stop"), [writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    ::close(pipeEnds[1]);
    ASSERT_TRUE(CUpdateProcess::WaitFor([&] { return update.IsStopped(); }));
    ::close(pipeEnds[0]);   // the reader is gone
    // SIGQUIT is sent between two SIGINTs, and the notice for each of them hits the closed pipe.
    for (const int signal : {SIGINT, SIGQUIT, SIGINT})
        update.Send(signal);
    update.Send(SIGCONT);
    const CCliRun run = update.Finish();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("Update firmware successful\n"));
    const QByteArray lines = ReadAll(trace);
    EXPECT_EQ(CountLines(lines, "write 00 03 18"), 200u) << "every chunk";
    EXPECT_TRUE(lines.contains("note finished with 4000 bytes"));
}

// One pause before the erase. The signal is sent as soon as the trace holds a line starting with
// waitFor.
struct BeforeCase {
    const char* name;
    QStringList pedal;
    QByteArray waitFor;   // the trace line (its start) after which the signal comes
    int signal;
};

void PrintTo(const BeforeCase& c, std::ostream* os) { *os << c.name; }

class CliUpdateStopTest : public ::testing::TestWithParam<BeforeCase> {};

TEST_P(CliUpdateStopTest, BeforeTheEraseASignalStopsWithThePedalUnchanged)
{
    const BeforeCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 400 bytes make 20 chunks, and none of them should be sent.
    const QString file = WriteFile(dir, QStringLiteral("fw.bin"), FirmwareText(400));
    const QString trace = dir.filePath(QStringLiteral("pedal.trace"));
    CUpdateProcess update(file, QStringList(c.pedal) << QStringLiteral("TRACE=") + trace);
    // This polls the trace until the pause has begun, so the signal arrives during that pause and
    // not earlier.
    ASSERT_TRUE(CUpdateProcess::WaitFor([&] { return CountLines(ReadAll(trace), c.waitFor) > 0; }));
    update.Send(c.signal);
    const CCliRun run = update.Finish();

    // A stop before the erase exits 1, and kStopped is the only stderr line.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("trellanctl: ") + kStopped + u'\n');
    const QByteArray lines = ReadAll(trace);
    // The three prefixes are the writes for update mode, erase and unlock, as the notes say, and
    // none of them may appear.
    EXPECT_EQ(CountLines(lines, "write 00 13"), 0u) << "update mode not entered";
    EXPECT_EQ(CountLines(lines, "write 00 06"), 0u) << "nothing erased";
    EXPECT_EQ(CountLines(lines, "write 00 0d 0a 70 03 87 e3"), 0u) << "not unlocked";
}

// The handshake pedal is stopped after its "write 00 09" line with SIGINT. The raw-hid pedal, on a
// real clock, is stopped while it is waking, with SIGTERM.
INSTANTIATE_TEST_SUITE_P(
    Pauses, CliUpdateStopTest,
    ::testing::Values(BeforeCase{"RestartPauseOfAHandshakePedal", {"IDS=84fe:0017"}, "write 00 09", SIGINT},
                      BeforeCase{"WakePauseOfARawHidPedal", {"IDS=0416:5020", "CLOCK=real"}, "note waking", SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
