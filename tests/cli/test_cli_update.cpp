// trellanctl update: the bundle's program with the virtual pedal preloaded
// (its keys file beside the program is the one both sides read).
#include "support/CliPedal.h"
#include "support/LinkTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::string FirmwareText(std::size_t imageSize, const std::string& tag = "SPL-2")
{
    std::string text(48 + imageSize, '\x5A');
    text.replace(16, tag.size(), tag);
    return text;
}

struct UpdateCase {
    const char* name;
    QStringList pedal;          // PEDAL_SIM_ settings
    std::string file;           // content of FIRMWARE; "-" for a missing file
    int exitCode;
    QString out;
    QString err;                // after "trellanctl: "; empty for none
    std::string traceNote;      // a note the pedal must have traced, or empty
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class CliUpdateTest : public ::testing::TestWithParam<UpdateCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
};

TEST_P(CliUpdateTest, RunsTheTransferAndTellsItsResult)
{
    const UpdateCase& c = GetParam();
    QString path = m_dir.filePath(QStringLiteral("absent.bin"));
    if (c.file != "-")
        path = WriteFile(m_dir, QStringLiteral("fw.bin"), c.file);
    const QString trace = m_dir.filePath(QStringLiteral("pedal.trace"));
    QStringList pedal = c.pedal;
    pedal << QStringLiteral("TRACE=") + trace;
    const CCliRun run = RunWithPedal({QStringLiteral("update"), path}, pedal);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    const QString err = QString(c.err).replace(QStringLiteral("PATH"), path);
    EXPECT_EQ(run.err, err.isEmpty() ? QString() : QStringLiteral("trellanctl: ") + err + u'\n');
    if (!c.traceNote.empty()) {
        QFile file(trace);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(QByteArray::fromStdString(c.traceNote))) << c.traceNote;
    }
}

const QString kFailed = QStringLiteral("Update firmware failed! Please Try again or reconnect device.");

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUpdateTest,
    ::testing::Values(
        UpdateCase{"Direct", {"IDS=84fe:0018"}, FirmwareText(100), 0, "Update firmware successful\n", {},
                   "note finished with 100 bytes"},
        UpdateCase{"ChunkUnanswered", {"IDS=84fe:0018", "FAULTS=03#2:silent"}, FirmwareText(100), 1, {}, kFailed, {}},
        UpdateCase{"NoPedal", {"IDS=none"}, FirmwareText(100), 3, {}, "no pedal found", {}},
        UpdateCase{"WrongHeader", {"IDS=84fe:0018"}, FirmwareText(100, "SPL-1"), 2, {},
                   "Firmware not match your device.", {}},
        UpdateCase{"HeaderOnly", {"IDS=84fe:0018"}, FirmwareText(0), 2, {},
                   "The firmware file holds no firmware image.", {}},
        UpdateCase{"MissingFile", {"IDS=84fe:0018"}, "-", 2, {}, "cannot read PATH", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliUpdateUsageTest, NeedsExactlyOneFile)
{
    for (const QStringList& args : {QStringList{QStringLiteral("update")},
                                    QStringList{QStringLiteral("update"), QStringLiteral("a"), QStringLiteral("b")}}) {
        const CCliRun run = RunWithPedal(args, {"IDS=84fe:0018"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("update FIRMWARE"))) << run.err.toStdString();
    }
}

}  // namespace
