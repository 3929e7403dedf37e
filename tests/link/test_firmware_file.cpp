// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware file check: tag "SPL-" at 16, '2' at 20, the image from 48;
// only regular files are read; the writer's files pass the check.
#include "link/FirmwareFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

#include <sys/stat.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// size bytes counting 0, 1, 2 ... with the header tag written over them.
Bytes FirmwareBytes(std::size_t size, const std::string& tag = "SPL-2")
{
    Bytes bytes(size);
    // Each byte is its index times seven, cut to 8 bits, so neighbouring bytes differ and an image
    // taken from a wrong offset fails the comparison; byte 48, the first image byte, is 336 mod
    // 256 = 80.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    // The tag is clipped at the end of the buffer: a 20-byte file gets "SPL-" at 16 to 19 but no
    // '2' at 20, and a 10-byte file gets no tag at all, which is how the Bytes20 and Bytes10 cases
    // reach the header refusal.
    for (std::size_t i = 0; i < tag.size() && 16 + i < size; ++i)
        bytes[16 + i] = static_cast<std::uint8_t>(tag[i]);
    return bytes;
}

constexpr const char* kLoaded = "";   // the step of a file that passed

// One file to read and what the check must report for it: the refusal step, the size of the image
// handed back and the user's message.
struct FileCase {
    const char* name;
    Bytes bytes;
    const char* step;   // FirmwareFileStep of the refusal
    // Bytes expected after the 48-byte header, 0 for every refused file.
    std::size_t imageSize;
    // The expected message, with the literal PATH standing for the file's path; kNotMatch names no
    // path, so the replace leaves it unchanged.
    QString message;
};

// Makes gtest print the case's name instead of a dump of its bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FirmwareFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FirmwareFileTest, ChecksTheHeaderAndTakesTheImageFromOffset48)
{
    const FileCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(c.bytes.data()), qint64(c.bytes.size()));
    out.close();

    Bytes image{0x55};   // a refused file leaves no image behind
    // The vector starts with one byte, so an exact size afterwards shows that the reader replaces
    // its content rather than appending to it or leaving it as it was.
    const CResult read = ReadFirmwareFile(path, image);
    EXPECT_EQ(read.Failed(), c.step != kLoaded);
    EXPECT_EQ(read.Step(), QString::fromLatin1(c.step));
    ASSERT_EQ(image.size(), c.imageSize);
    if (c.imageSize) {
        // The image is the file from offset 48 to its end: 1048 bytes give 1000, and 49 bytes give
        // the single byte 80.
        EXPECT_EQ(image, Bytes(c.bytes.begin() + 48, c.bytes.end()));
    }
    EXPECT_EQ(FirmwareFileMessage(read, path), QString(c.message).replace(QStringLiteral("PATH"), path));
}

// One message for every header refusal, files too short to hold the tag included.
const QString kNotMatch = QStringLiteral("Firmware not match your device.");

// A 48-byte file passes the header check but is refused at the image step, and only the empty file
// reaches the empty step, whose message is the one that names the path.
INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareFileTest,
    ::testing::Values(
        FileCase{"Bytes1048", FirmwareBytes(1048), kLoaded, 1000, {}},
        FileCase{"Bytes49", FirmwareBytes(49), kLoaded, 1, {}},
        FileCase{"VersionOne", FirmwareBytes(1048, "SPL-1"), FirmwareFileStep::kHeader, 0, kNotMatch},
        FileCase{"Underscore", FirmwareBytes(1048, "SPL_2"), FirmwareFileStep::kHeader, 0, kNotMatch},
        FileCase{"Bytes10", FirmwareBytes(10), FirmwareFileStep::kHeader, 0, kNotMatch},
        FileCase{"Bytes20", FirmwareBytes(20), FirmwareFileStep::kHeader, 0, kNotMatch},
        FileCase{"HeaderOnly", FirmwareBytes(48), FirmwareFileStep::kImage, 0,
                 QStringLiteral("The firmware file holds no firmware image.")},
        FileCase{"Empty", {}, FirmwareFileStep::kEmpty, 0, QStringLiteral("The firmware file PATH is empty.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareFileOpenTest, MissingFileSaysWhyAndTooLargeIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString absent = dir.filePath(QStringLiteral("absent.bin"));
    Bytes image;
    const CResult missing = ReadFirmwareFile(absent, image);
    // The cause keeps the step prefix and the system's error text; the message drops the prefix,
    // adds the path and ends with a full stop.
    EXPECT_EQ(missing.Cause(), QStringLiteral("read: No such file or directory"));
    EXPECT_EQ(FirmwareFileMessage(missing, absent),
              QStringLiteral("Cannot read the firmware file %1: No such file or directory.").arg(absent));
    // A sparse file: its size alone refuses it, nothing is read.
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    QFile out(big);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // resize makes a file one byte over header plus largest image without writing its bytes, so
    // the size check alone must turn it down.
    ASSERT_TRUE(out.resize(qint64(kMaxFirmwareImageSize + kFirmwareHeaderSize + 1)));
    out.close();
    const CResult tooLarge = ReadFirmwareFile(big, image);
    EXPECT_EQ(tooLarge.Step(), QString::fromLatin1(FirmwareFileStep::kTooLarge));
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(FirmwareFileMessage(tooLarge, big), QStringLiteral("The firmware file is too large for the pedal."));
}

TEST(FirmwareFileOpenTest, OnlyRegularFilesAreReadAndNothingBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo.bin"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // None of the three is a regular file, and /dev/zero would give bytes without end if it were
    // read.
    for (const QString& path : {fifo, dir.path(), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        // A FIFO without a writer would block a plain open for ever.
        auto read = std::async(std::launch::async, [path] {
            Bytes image;
            return ReadFirmwareFile(path, image);
        });
        // The read runs on its own thread, so a read that blocks shows here as a missed 10-second
        // wait.
        ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const CResult file = read.get();
        // All three are refused at the read step with the same message.
        EXPECT_EQ(file.Step(), QString::fromLatin1(FirmwareFileStep::kRead));
        EXPECT_EQ(FirmwareFileMessage(file, path),
                  QStringLiteral("Cannot read the firmware file %1: not a regular file.").arg(path));
    }
}

TEST(FirmwareFileWriterTest, WrittenFilesCarryTheirImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A one-byte image and a 1000-byte one; the tag FirmwareBytes writes at 16 is plain image data
    // here, not a header.
    for (const Bytes& image : {Bytes{0x42}, FirmwareBytes(1000)}) {
        // The writer puts its 48-byte header in front of the image.
        const Bytes bytes = FirmwareFileBytes(image);
        ASSERT_EQ(bytes.size(), 48 + image.size());
        EXPECT_TRUE(FirmwareHeaderMatches(bytes));
        const QString path = dir.filePath(QStringLiteral("written.bin"));
        QFile out(path);
        // Both passes write the same path, so Truncate keeps no bytes of the pass before.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        out.close();
        Bytes read;
        // An empty cause marks success; the image read back must equal the one written.
        EXPECT_EQ(ReadFirmwareFile(path, read).Cause(), QString());
        EXPECT_EQ(read, image);
    }
}

}  // namespace
