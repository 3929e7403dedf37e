// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "link/PedalFamily.h"
#include "support/WavFixtures.h"
#include "audio/WavReader.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Reads a little-endian 32-bit value at a byte offset; nothing here checks the bounds, so the
// caller must keep offset + 4 within the array.
std::uint32_t Le32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// The 16-bit form of Le32At, for header fields such as the format, channel count, block align and
// bit depth.
std::uint16_t Le16At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// A source that gives `good` bytes, then fails every read.
class CFailingSource : public QIODevice {
public:
    // Opens itself at once, so the writer under test can read from it without calling open;
    // m_nGood counts the bytes still to hand out.
    explicit CFailingSource(qint64 good) : m_nGood(good) { open(QIODevice::ReadOnly); }

protected:
    // Hands out at most the remaining good bytes, each one 's', and returns -1 once they are used
    // up. With good = 5 and a 16 KiB read, the first call returns 5 and every later call returns
    // -1; with good = 0 the first read already fails.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_nGood);
        if (n <= 0)
            return -1;
        std::fill(data, data + n, 's');
        m_nGood -= n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_nGood;
};

class BankFiles : public testing::Test {
protected:
    // Creates folders only for banks 2, 3 and 10, so banks such as 4, 5 and 7 have none and show
    // how readers and writers act without a bank folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + '/';
        for (int bank : {2, 3, 10})
            ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, bank)));
    }
    // Names in the bank folder other than the expected ones (temporary files).
    QStringList Entries(int bank) const
    {
        // Lists hidden entries too, so a temporary file that a writer leaves behind next to the
        // expected name would show up in the tests' checks.
        return QDir(BankFolderPath(m_strRoot, bank)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
};

TEST(BankPaths, FormatsUnderTheRoot)
{
    // The "%1" in the root comes through unexpanded, so the paths are joined to the root and not
    // formatted into it. The bank number follows BANK without padding and also names the .htn
    // file.
    const QString root = QStringLiteral("/media/u/PEDAL%1/");
    EXPECT_EQ(BankFolderPath(root, 0), "/media/u/PEDAL%1/BANK0");
    EXPECT_EQ(LoopWavPath(root, 3), "/media/u/PEDAL%1/BANK3/Looper.wav");
    EXPECT_EQ(LoopNamePath(root, 10), "/media/u/PEDAL%1/BANK10/10.htn");
    EXPECT_EQ(WavInfoPath(root, 7), "/media/u/PEDAL%1/BANK7/Wav.inf");
    // Banks 0 to 10 are valid, and -1 and 11 are the first values outside on each side.
    EXPECT_TRUE(IsValidBank(0) && IsValidBank(10));
    EXPECT_FALSE(IsValidBank(-1) || IsValidBank(11));
}

struct NameCase {
    const char* label;
    QString name;
    QByteArray bytes;   // the 32 bytes of the name file
    QString readBack;
};

const QString kThreeByteChar = QString::fromUtf8("\xE4\xB8\xAD");   // U+4E2D, 3 bytes in UTF-8

std::vector<NameCase> NameCases()
{
    // Eleven three-byte characters take 33 bytes in UTF-8, one more than the 32-byte file holds.
    const QString eleven = kThreeByteChar.repeated(11);
    // The file is always 32 bytes: the UTF-8 name, then zeros. A 31-character ASCII name leaves
    // one zero byte, and an empty name gives 32 zeros. The eleven-character name is cut after 32
    // bytes, so ten whole characters remain and the two bytes left of the eleventh read back as
    // two replacement characters.
    return {
        {"looper", "LOOPER", QByteArray("LOOPER") + QByteArray(26, '\0'), "LOOPER"},
        {"solo", "Solo", QByteArray("Solo") + QByteArray(28, '\0'), "Solo"},
        {"ascii_31", QString(31, 'a'), QByteArray(31, 'a') + QByteArray(1, '\0'), QString(31, 'a')},
        {"cut_inside_a_character", eleven, eleven.toUtf8().left(32),
         kThreeByteChar.repeated(10) + QString(2, QChar::ReplacementCharacter)},
        {"empty", "", QByteArray(32, '\0'), ""},
    };
}

// Lets gtest print a case by its label instead of dumping its QString and byte members.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class NameFile : public BankFiles, public testing::WithParamInterface<NameCase> {};

TEST_P(NameFile, WritesThirtyTwoBytesAndReadsBack)
{
    const NameCase& c = GetParam();
    // Checks the bytes in memory, then that the file written to bank 3 holds the same bytes, and
    // that both readers decode them to the expected text.
    EXPECT_EQ(LoopNameFileBytes(c.name), c.bytes);
    ASSERT_TRUE(WriteLoopName(m_strRoot, 3, c.name).Succeeded());
    EXPECT_EQ(ReadBytes(LoopNamePath(m_strRoot, 3)), c.bytes);
    QString read;
    // An empty cause means the read succeeded.
    ASSERT_EQ(ReadLoopNameFile(m_strRoot, 3, read).Cause(), QString());
    EXPECT_EQ(read, c.readBack);
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), c.readBack);
    // Bank 3 starts empty, so any entry besides the name file would be a leftover temporary file.
    EXPECT_EQ(Entries(3), QStringList{"3.htn"});
}

// Each instance is named after its label, so labels must stay valid test-name characters such as
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, NameFile, testing::ValuesIn(NameCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(BankFiles, NameFileContentsAsRead)
{
    struct Case {
        const char* label;
        std::optional<QByteArray> file;   // nullopt: no name file
        QString name;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "LOOPER"},
        {"empty", QByteArray(), ""},
        {"starts_with_zero", QByteArray("\0Intro", 6), ""},
        {"short_unpadded", QByteArray("Intro"), "Intro"},
        {"longer_than_32", QByteArray(32, 'b') + "tail", QString(32, 'b')},
        {"invalid_utf8", QByteArray("A\xFF" "B"), QStringLiteral("A\uFFFDB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the previous case's file first, so the "missing" case really has no file; bank
        // 10's folder comes from SetUp.
        QFile::remove(LoopNamePath(m_strRoot, 10));
        if (c.file) {
            ASSERT_TRUE(WriteBytes(LoopNamePath(m_strRoot, 10), *c.file));
        }
        // Reading stops at the first zero byte or after 32 bytes, and bad UTF-8 becomes U+FFFD. A
        // missing file shows "LOOPER", while an empty file or one that starts with a zero shows an
        // empty name.
        EXPECT_EQ(ReadLoopName(m_strRoot, 10), c.name);
        QString read;
        // ReadLoopNameFile fails only when the file is absent; content that is short, long or
        // malformed still counts as read.
        EXPECT_EQ(ReadLoopNameFile(m_strRoot, 10, read).Failed(), !c.file);
    }
    // The reader says why the shown name is the default one.
    QString read;
    // Bank 4 has no folder, so the cause names the file, the missing folder and the system's
    // message.
    EXPECT_EQ(ReadLoopNameFile(m_strRoot, 4, read).Cause(), "read 4.htn: BANK4: No such file or directory");
}

TEST_F(BankFiles, WritersReportFailureAndKeepThePreviousFile)
{
    // A missing bank folder: nothing is created, and the cause says so.
    EXPECT_EQ(WriteLoopName(m_strRoot, 5, "Solo").Cause(), "create 5.htn: No such file or directory");
    // Neither writer creates a missing bank folder, unlike WriteLooperWav further down.
    EXPECT_EQ(WriteWavInfo(m_strRoot, 400, 5).Cause(), "create Wav.inf: No such file or directory");
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 5)));

    // A folder standing where the file should be cannot be replaced.
    ASSERT_TRUE(QDir().mkdir(LoopNamePath(m_strRoot, 2)));
    ASSERT_TRUE(QDir().mkdir(WavInfoPath(m_strRoot, 2)));
    // The cause names the rename step: the writer first writes a temporary file and then renames
    // it onto the target, and that rename fails on a folder.
    EXPECT_EQ(WriteLoopName(m_strRoot, 2, "Solo").Cause(), "rename 2.htn: Is a directory");
    EXPECT_TRUE(WriteWavInfo(m_strRoot, 400, 2).Failed());
    EXPECT_TRUE(QFileInfo(LoopNamePath(m_strRoot, 2)).isDir());
    // Only the two blocking folders remain, because both failed writes removed their temporary
    // files. The joined list is printed if the count differs.
    EXPECT_EQ(Entries(2).size(), 2) << Entries(2).join(' ').toStdString();
}

TEST_F(BankFiles, WavInfoRecord)
{
    ASSERT_TRUE(WriteWavInfo(m_strRoot, 400, 3).Succeeded());
    const QByteArray record = ReadBytes(WavInfoPath(m_strRoot, 3));
    // The record is 304 bytes: sixteen header bytes, a 272-byte zero gap and four 32-bit values at
    // offsets 288 to 300.
    ASSERT_EQ(record.size(), 304);
    // With L = 400, the record holds its own size 304 at 0, L at 4 and at 12, zero at 8, ones at
    // 288, 292 and 296, and 2 x 400 + 3 = 803 at 300.
    const std::pair<int, std::uint32_t> values[] = {{0, 304}, {4, 400}, {8, 0}, {12, 400},
                                                     {288, 1}, {292, 1}, {296, 1}, {300, 803}};
    for (const auto& [offset, value] : values)
        EXPECT_EQ(Le32At(record, offset), value) << "offset " << offset;
    EXPECT_EQ(record.mid(16, 272), QByteArray(272, '\0'));
    // 2 x L + 3 wraps in 32 bits.
    EXPECT_EQ(Le32At(WavInfoRecord(0x80000000u), 300), 3u);
    // Writing again replaces the record whole.
    ASSERT_TRUE(WriteWavInfo(m_strRoot, 7, 3).Succeeded());
    EXPECT_EQ(ReadBytes(WavInfoPath(m_strRoot, 3)), WavInfoRecord(7));
    // Rewriting the record left no temporary file in bank 3.
    EXPECT_EQ(Entries(3), QStringList{"Wav.inf"});
}

TEST_F(BankFiles, WavInfoRecordRoundTripsAndTheReaderTakesNothingElse)
{
    // Covers zero, both extremes and a length whose check value wraps. The output starts at 1,
    // which is none of these lengths, so a reader that wrote nothing would be caught.
    for (const std::uint32_t length : {0u, 7u, 400u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        std::uint32_t read = 1;
        ASSERT_EQ(ReadWavInfoRecord(WavInfoRecord(length), read).Cause(), QString());
        EXPECT_EQ(read, length);
    }
    // Flips the lowest bit of one byte in a valid record, so exactly one value is off.
    const auto spoilt = [](int offset) {
        QByteArray record = WavInfoRecord(400);
        record[offset] = char(record[offset] ^ 0x01);
        return record;
    };
    const struct {
        const char* label;
        QByteArray bytes;
        QString cause;
    } cases[] = {
        {"short", WavInfoRecord(400).left(300), "read Wav.inf: 300 bytes, not 304"},
        {"long", WavInfoRecord(400) + '\0', "read Wav.inf: 305 bytes, not 304"},
        {"own size", spoilt(0), "read Wav.inf: the value at byte 0 is not the one written"},
        {"second length", spoilt(12), "read Wav.inf: the value at byte 12 is not the one written"},
        {"gap", spoilt(100), "read Wav.inf: the value at byte 100 is not the one written"},
        {"check value", spoilt(300), "read Wav.inf: the value at byte 300 is not the one written"},
    };
    // A record of the wrong size is refused by its size. One with any changed value, even inside
    // the zero gap, is refused with the offset of that value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint32_t read = 1;
        EXPECT_EQ(ReadWavInfoRecord(c.bytes, read).Cause(), c.cause);
        EXPECT_EQ(read, 1u) << "a refused record gives no length";
    }
}

// The fmt fields expected for each device kind; byteRate is 44100 times blockAlign.
struct HeaderCase {
    DeviceKind deviceKind;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
    std::uint16_t bits;
};

class LooperHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(LooperHeader, CanonicalFortyFourBytes)
{
    const HeaderCase& c = GetParam();
    // LoopHeaderOf picks the header variant from the device kind. A data length of 1000 gives a
    // RIFF length of 1000 + 36 = 1036.
    const QByteArray h = LooperWavHeader(1000, LoopHeaderOf(c.deviceKind));
    ASSERT_EQ(h.size(), 44);
    EXPECT_EQ(h.mid(0, 4), "RIFF");
    EXPECT_EQ(Le32At(h, 4), 1036u);
    EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
    // A 16-byte fmt chunk for PCM format 1, one channel, at 44100 Hz.
    EXPECT_EQ(Le32At(h, 16), 16u);
    EXPECT_EQ(Le16At(h, 20), 1);
    EXPECT_EQ(Le16At(h, 22), 1);
    EXPECT_EQ(Le32At(h, 24), 44100u);
    EXPECT_EQ(Le32At(h, 28), c.byteRate);
    EXPECT_EQ(Le16At(h, 32), c.blockAlign);
    EXPECT_EQ(Le16At(h, 34), c.bits);
    EXPECT_EQ(h.mid(36, 4), "data");
    EXPECT_EQ(Le32At(h, 40), 1000u);
}

// Raw HID gets the 24-bit header with 3-byte frames (3 x 44100 = 132300 bytes per second); both
// command kinds get 32 bits with 4-byte frames (176400).
INSTANTIATE_TEST_SUITE_P(Kinds, LooperHeader,
                         testing::Values(HeaderCase{KIND_RAW_HID, 132300, 3, 24}, HeaderCase{KIND_CMD_HANDSHAKE, 176400, 4, 32},
                                         HeaderCase{KIND_CMD_DIRECT, 176400, 4, 32}));

TEST(LooperHeaderReader, RoundTripsBothVariantsAndNamesTheByteThatDiffers)
{
    for (const ELoopHeader variant : {ELoopHeader::Pcm32, ELoopHeader::Stated24}) {
        // 0xFFFFFFFF - 36 is the largest length whose RIFF length, the length plus 36, still fits
        // in 32 bits.
        for (const std::uint32_t length : {0u, 1600u, 0xFFFFFFFFu - 36u}) {
            SCOPED_TRACE(testing::Message() << int(variant) << " " << length);
            CLooperWavHeader read;
            // Samples after the header are not the header's business.
            ASSERT_EQ(ReadLooperWavHeader(LooperWavHeader(length, variant) + "samples", read).Cause(), QString());
            EXPECT_EQ(read.dataLength, length);
            EXPECT_EQ(read.variant, variant);
        }
    }
    const auto spoilt = [](int offset) {
        QByteArray header = LooperWavHeader(1600, ELoopHeader::Pcm32);
        header[offset] = char(header[offset] ^ 0x01);
        return header;
    };
    const struct {
        const char* label;
        QByteArray bytes;
        QString cause;
    } cases[] = {
        {"short", LooperWavHeader(1600, ELoopHeader::Pcm32).left(43), "Looper.wav header: 43 bytes, not 44"},
        {"riff length", spoilt(4), "Looper.wav header: byte 4 is not the pedal's header"},
        {"stereo", spoilt(22), "Looper.wav header: byte 22 is not the pedal's header"},
        {"data tag", spoilt(36), "Looper.wav header: byte 36 is not the pedal's header"},
    };
    // A header one byte short is refused by its size; otherwise the cause names the single byte
    // that differs from the header the reader expects.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts from values that no header here produces, so a reader that changed them on
        // refusal would be seen.
        CLooperWavHeader read{7, ELoopHeader::Stated24};
        EXPECT_EQ(ReadLooperWavHeader(c.bytes, read).Cause(), c.cause);
        EXPECT_EQ(read.dataLength, 7u) << "a refused header leaves the fields";
    }
}

TEST_F(BankFiles, LooperWavRoundTripsThroughTheReader)
{
    // 16 bytes repeated 100 times make 1600 bytes, the data length checked in the header below.
    const QByteArray samples = QByteArray("0123456789abcdef").repeated(100);
    QBuffer source;
    source.setData(samples);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Bank 7 has no folder yet: the writer creates it.
    ASSERT_TRUE(WriteLooperWav(m_strRoot, 7, ELoopHeader::Pcm32, source, std::uint32_t(samples.size())).Succeeded());
    WavInfo info;
    // The project's own WAV reader must accept the written file, not just find it byte-equal to
    // LooperWavHeader output.
    ASSERT_EQ(ReadWavFile(LoopWavPath(m_strRoot, 7), info, true), WAV_OK);
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 7)), LooperWavHeader(1600, ELoopHeader::Pcm32) + samples);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(info.pData.get()), info.dwDataLength), samples);
    // The writer created bank 7's folder, which now holds only the loop and no temporary file.
    EXPECT_EQ(Entries(7), QStringList{"Looper.wav"});
}

TEST_F(BankFiles, LooperWavPadsAShortSourceWithZeros)
{
    QBuffer source;
    source.setData("abc");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Asks for 8 bytes from a 3-byte source, so the file ends in five zero bytes after "abc".
    ASSERT_TRUE(WriteLooperWav(m_strRoot, 3, ELoopHeader::Stated24, source, 8).Succeeded());
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 3)), LooperWavHeader(8, ELoopHeader::Stated24) + QByteArray("abc\0\0\0\0\0", 8));
}

TEST_F(BankFiles, LooperWavRefusesWhatItCannotStore)
{
    // An existing file lets the test see that a refused write leaves it as it was.
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), "previous"));
    QBuffer source;
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // A length the 32-bit RIFF length cannot cover.
    EXPECT_TRUE(WriteLooperWav(m_strRoot, 3, ELoopHeader::Pcm32, source, 0xFFFFFFFFu - 43).Failed());
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 3)), "previous");
    // A bank folder that cannot be created (a file stands in its place).
    ASSERT_TRUE(WriteBytes(BankFolderPath(m_strRoot, 4), "not a folder"));
    EXPECT_TRUE(WriteLooperWav(m_strRoot, 4, ELoopHeader::Pcm32, source, 0).Failed());
}

TEST_F(BankFiles, LooperWavFailsOnAReadErrorAndKeepsThePreviousFile)
{
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), "previous"));
    // The source fails on its first read, after five bytes, and after 300 KiB of the 400 KiB asked
    // for, so a failure in the middle of the copy is covered.
    for (const qint64 good : {qint64(0), qint64(5), qint64(300 * 1024)}) {
        SCOPED_TRACE(good);
        CFailingSource source(good);
        EXPECT_TRUE(WriteLooperWav(m_strRoot, 3, ELoopHeader::Pcm32, source, 400 * 1024).Failed());
        EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 3)), "previous");
        // Each failed write removed its temporary file, so only the old Looper.wav remains.
        EXPECT_EQ(Entries(3), QStringList{"Looper.wav"});
    }
}

}  // namespace
