// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WavFixtures.h"
#include "audio/WavReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// 0.1 s at 44100 Hz: 4410 samples of 4 bytes.
constexpr std::uint32_t kToolDataLength = 4410 * 4;

// The expected result, and the format fields the reader is expected to have filled. The refused
// cases show that fields are filled in order (channels, rate, bits): stereo leaves the rate and
// bits at 0, 48 kHz leaves the bits at 0, and 16-bit still reports 16.
struct ToolCase {
    const char* name;
    const char* program;
    QStringList args;   // "OUT" stands for the output path
    int result;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
};

// "-n" gives sox no input file. The format options go before the output, and synth makes 0.1 s of
// 440 Hz, which is 4410 samples at 44100 Hz.
QStringList Sox(const QStringList& format)
{
    return QStringList{"-n"} + format + QStringList{"OUT", "synth", "0.1", "sine", "440"};
}

// ffmpeg's lavfi source makes 0.1 s of sine at 44100 Hz, and -y lets it overwrite the output.
QStringList Ffmpeg(const QStringList& format)
{
    return QStringList{"-v", "error", "-f", "lavfi", "-i", "sine=d=0.1:sample_rate=44100"} + format +
           QStringList{"-y", "OUT"};
}

const ToolCase kToolCases[] = {
    {"sox_mono_44k_s32", "sox", Sox({"-r", "44100", "-c", "1", "-e", "signed", "-b", "32"}), WAV_OK, 1, 44100, 32},
    {"sox_mono_44k_float", "sox", Sox({"-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32"}), WAV_OK, 1, 44100, 32},
    {"ffmpeg_extensible_list", "ffmpeg", Ffmpeg({"-ac", "1", "-c:a", "pcm_s32le"}), WAV_OK, 1, 44100, 32},
    {"ffmpeg_mono_float", "ffmpeg", Ffmpeg({"-ac", "1", "-c:a", "pcm_f32le"}), WAV_OK, 1, 44100, 32},
    {"sox_stereo", "sox", Sox({"-r", "44100", "-c", "2", "-e", "signed", "-b", "32"}), WAV_BAD_FORMAT, 2, 0, 0},
    {"sox_48k", "sox", Sox({"-r", "48000", "-c", "1", "-e", "signed", "-b", "32"}), WAV_BAD_FORMAT, 1, 48000, 0},
    {"sox_16bit", "sox", Sox({"-r", "44100", "-c", "1", "-b", "16"}), WAV_BAD_FORMAT, 1, 44100, 16},
    {"ffmpeg_24bit", "ffmpeg", Ffmpeg({"-ac", "1", "-c:a", "pcm_s24le"}), WAV_BAD_FORMAT, 1, 44100, 24},
    {"ffmpeg_stereo_48k_16bit", "ffmpeg", Ffmpeg({"-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le"}), WAV_BAD_FORMAT, 2, 0, 0},
};

// Lets gtest print a case by its name rather than by its fields.
void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToolMadeWav : public testing::TestWithParam<ToolCase> {
protected:
    QTemporaryDir m_dir;

    // Every "OUT" in the arguments becomes the temporary path. The tool's log is shown only when
    // the tool fails.
    QString Make(const ToolCase& c)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(c.name) + ".wav");
        QStringList args = c.args;
        args.replaceInStrings(QStringLiteral("OUT"), path);
        QString log;
        EXPECT_TRUE(RunTool(QString::fromLatin1(c.program), args, &log)) << log.toStdString();
        return path;
    }
};

TEST_P(ToolMadeWav, FieldsResultAndSamples)
{
    const ToolCase& c = GetParam();
    const QString path = Make(c);
    WavInfo info;
    // A read without data (false) must leave pData null, while still reporting the fields and a
    // data length of 4410 × 4 bytes for accepted files, or 0 for refused ones.
    EXPECT_EQ(ReadWavFile(path, info, false), c.result);
    EXPECT_EQ(info.nChannels, c.channels);
    EXPECT_EQ(info.nSamplesPerSec, c.rate);
    EXPECT_EQ(info.wBitsPerSample, c.bits);
    EXPECT_EQ(info.pData, nullptr);
    EXPECT_EQ(info.dwDataLength, c.result == WAV_OK ? kToolDataLength : 0u);
    if (c.result != WAV_OK)
        return;

    WavInfo withData;
    ASSERT_EQ(ReadWavFile(path, withData, true), WAV_OK);
    ASSERT_NE(withData.pData, nullptr);
    // Both tools end the file with the data chunk.
    const QByteArray file = ReadBytes(path);
    EXPECT_EQ(withData.nDataOffset + withData.dwDataLength, std::uint64_t(file.size()));
    EXPECT_EQ(file.mid(qsizetype(withData.nDataOffset - 8), 4), QByteArray("data"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(withData.pData.get()), withData.dwDataLength),
              file.right(withData.dwDataLength));
}

// Names each instance after its case, in place of an index.
INSTANTIATE_TEST_SUITE_P(Tools, ToolMadeWav, testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hand-made files, including malformed ones.
struct ByteCase {
    const char* name;
    QByteArray bytes;
    int result;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint32_t dataLength;
    std::uint64_t dataOffset;
};

// Only the claimed data length and the bytes are set. The "canonical" case shows that the rest
// gives a 44-byte header for mono, 44100 Hz, 32-bit audio.
WavLayout Loop(std::uint32_t dataLength, const QByteArray& data = {})
{
    WavLayout layout;
    layout.dataLength = dataLength;
    layout.data = data;
    return layout;
}

// Copies the layout, applies one change and returns it, so a case can alter a single field inline.
WavLayout With(WavLayout layout, const std::function<void(WavLayout&)>& change)
{
    change(layout);
    return layout;
}

// Overwrites with.size() bytes at the offset, leaving the total length unchanged.
QByteArray Replace(QByteArray bytes, int offset, const QByteArray& with)
{
    return bytes.replace(offset, with.size(), with);
}

// A 44-byte header followed by eight bytes of 'x'.
const QByteArray kGoodLoop = BuildWav(Loop(8, QByteArray(8, 'x')));

std::vector<ByteCase> ByteCases()
{
    // The first two cases show the size check coming before the RIFF check: 39 bytes are refused
    // as bad format even with RIFF, while 40 bytes without RIFF give a bad header.
    // fmt_body_past_end writes 0x03E8 = 1000 as the fmt length at offset 16. A chunk with a
    // three-byte body takes 11 bytes, so data follows at 55, or at 56 with a pad byte. Refused
    // headers still report 1, 44100 and 32, because fmt was read first.
    return {
        {"canonical", kGoodLoop, WAV_OK, 1, 44100, 32, 8, 44},
        {"size_39_with_riff", kGoodLoop.left(39), WAV_BAD_FORMAT, 0, 0, 0, 0, 0},
        {"size_40_not_riff", Replace(kGoodLoop.left(40), 0, "RIFX"), WAV_BAD_HEADER, 0, 0, 0, 0, 0},
        {"no_wave", Replace(kGoodLoop, 8, "AVI "), WAV_BAD_HEADER, 0, 0, 0, 0, 0},
        {"chunk_before_fmt",
         Chunk("RIFF", QByteArray("WAVE") + Chunk("JUNK", QByteArray(4, '\0')) + kGoodLoop.mid(12)),
         WAV_BAD_HEADER, 0, 0, 0, 0, 0},
        {"fmt_body_15", BuildWav(With(Loop(0), [](WavLayout& l) { l.fmtBodySize = 15; })),
         WAV_BAD_FORMAT, 0, 0, 0, 0, 0},
        {"fmt_body_past_end", Replace(kGoodLoop, 16, QByteArray("\xE8\x03", 2)), WAV_BAD_FORMAT, 0, 0, 0, 0, 0},
        {"extensible_40",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.formatTag = 0xFFFE; l.fmtBodySize = 40; })),
         WAV_OK, 1, 44100, 32, 4, 68},
        {"float_tag", BuildWav(With(Loop(0), [](WavLayout& l) { l.formatTag = 3; })), WAV_OK, 1, 44100, 32, 0, 44},
        {"list_chunk_skipped",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.chunksBeforeData = Chunk("LIST", "INFOxxxx"); })),
         WAV_OK, 1, 44100, 32, 4, 60},
        {"odd_chunk_not_aligned",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.chunksBeforeData = Chunk("odd ", "123"); })),
         WAV_OK, 1, 44100, 32, 4, 55},
        {"odd_chunk_with_pad_byte",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.chunksBeforeData = Chunk("odd ", "123") + '\0'; })),
         WAV_OK, 1, 44100, 32, 4, 56},
        // the pad byte, then a further chunk before data
        {"odd_chunk_pad_then_list",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) {
             // 8 + 1 bytes for the one-byte chunk plus its pad byte make 10, and the 0x41 =
             // 65-byte LIST makes 73, so the data lies at 44 + 10 + 73 = 127.
             l.chunksBeforeData = Chunk("odd ", "1") + '\0' + Chunk("LIST", QByteArray(0x41, 'i'));
         })),
         WAV_OK, 1, 44100, 32, 4, 44 + 10 + 73},
        // a 17-byte fmt body, padded to 18
        {"odd_fmt_body_with_pad_byte",
         Replace(BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.fmtBodySize = 18; })), 16, QByteArray("\x11", 1)),
         WAV_OK, 1, 44100, 32, 4, 46},
        {"odd_fmt_body_not_aligned",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.fmtBodySize = 17; })),
         WAV_OK, 1, 44100, 32, 4, 45},
        // no pad byte, and the padded position reads "ata0": a chunk id to the first walk
        {"odd_junk_unpadded_then_data",
         BuildWav(With(Loop(529200, QByteArray(529200, '\0')),
                       [](WavLayout& l) { l.chunksBeforeData = Chunk("junk", "abc"); })),
         WAV_OK, 1, 44100, 32, 529200, 44 + 11},
        {"odd_chunk_cut_by_end", BuildWav(Loop(0)).left(36) + Chunk("odd ", "123"), WAV_BAD_HEADER, 1, 44100, 32, 0, 0},
        {"no_data_chunk",
         BuildWav(Loop(0)).left(36) + Chunk("LIST", "INFO") + Chunk("fact", "1234"),
         WAV_BAD_HEADER, 1, 44100, 32, 0, 0},
        {"chunk_length_past_end",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.chunksBeforeData = Chunk("LIST", "INFO", 0xFFFFFFF0); })),
         WAV_BAD_HEADER, 1, 44100, 32, 0, 0},
        {"data_header_cut", BuildWav(Loop(0)).left(42), WAV_BAD_HEADER, 1, 44100, 32, 0, 0},
        {"data_length_zero", BuildWav(Loop(0)), WAV_OK, 1, 44100, 32, 0, 44},
        // a cut loop counts what remains; a claim of 4 GiB costs nothing
        {"data_longer_than_file", BuildWav(Loop(1000, "abcd")), WAV_OK, 1, 44100, 32, 4, 44},
        {"data_claims_4_gib", BuildWav(Loop(0xFFFFFFFF, QByteArray(16, 's'))), WAV_OK, 1, 44100, 32, 16, 44},
        {"odd_data_chunk_at_end", BuildWav(Loop(3, "abc")), WAV_OK, 1, 44100, 32, 3, 44},
        // the walk ends at the first header that is no chunk: zeros are not
        // walked 8 bytes at a time (a data chunk after them is not looked for)
        {"zeros_after_header", BuildWav(Loop(0)).left(36) + QByteArray(4096, '\0'), WAV_BAD_HEADER, 1, 44100, 32, 0, 0},
        {"data_after_zeros", BuildWav(Loop(0)).left(36) + QByteArray(64, '\0') + Chunk("data", "abcd"),
         WAV_BAD_HEADER, 1, 44100, 32, 0, 0},
        {"control_character_in_id",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.chunksBeforeData = Chunk("LI\x01T", "INFO"); })),
         WAV_BAD_HEADER, 1, 44100, 32, 0, 0},
        // many small chunks ahead of data, read through the header window
        {"many_chunks_before_data",
         BuildWav(With(Loop(4, "abcd"), [](WavLayout& l) { l.chunksBeforeData = Chunk("fill", "ab").repeated(20000); })),
         WAV_OK, 1, 44100, 32, 4, 44 + 20000 * 10},
        {"zero_channels", BuildWav(With(Loop(0), [](WavLayout& l) { l.channels = 0; })), WAV_BAD_FORMAT, 0, 0, 0, 0, 0},
    };
}

void PrintTo(const ByteCase& c, std::ostream* os)
{
    *os << c.name;
}

class HandMadeWav : public testing::TestWithParam<ByteCase> {
protected:
    QTemporaryDir m_dir;
};

// A header-only read: each field is expected to be as far as the reader got before it stopped.
TEST_P(HandMadeWav, ResultAndFieldsReached)
{
    const ByteCase& c = GetParam();
    const QString path = m_dir.filePath("case.wav");
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    WavInfo info;
    EXPECT_EQ(ReadWavFile(path, info, false), c.result);
    EXPECT_EQ(info.nChannels, c.channels);
    EXPECT_EQ(info.nSamplesPerSec, c.rate);
    EXPECT_EQ(info.wBitsPerSample, c.bits);
    EXPECT_EQ(info.dwDataLength, c.dataLength);
    EXPECT_EQ(info.nDataOffset, c.dataOffset);
}

// On success, the data must be exactly the bytes at dataOffset. For a claim longer than the file,
// only the bytes actually present count.
TEST_P(HandMadeWav, DataIsWhatTheFileHolds)
{
    const ByteCase& c = GetParam();
    const QString path = m_dir.filePath("case.wav");
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    WavInfo info;
    ASSERT_EQ(ReadWavFile(path, info, true), c.result);
    if (c.result != WAV_OK) {
        EXPECT_EQ(info.pData, nullptr);
        return;
    }
    ASSERT_NE(info.pData, nullptr);
    const QByteArray expected = c.bytes.mid(qsizetype(c.dataOffset), c.dataLength);
    // Checks that the case's own offset and length fit inside its bytes, so a wrong table entry
    // fails here rather than comparing short data.
    ASSERT_EQ(expected.size(), qsizetype(c.dataLength));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(info.pData.get()), c.dataLength), expected);
}

INSTANTIATE_TEST_SUITE_P(Bytes, HandMadeWav, testing::ValuesIn(ByteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing path, a directory and a FIFO all give WAV_CANNOT_OPEN with no data. The FIFO has no
// writer, and under POSIX a blocking open for reading would not return, so refusing it is expected
// to leave the test free to finish.
TEST(WavReaderFiles, ThingsThatAreNotRegularFilesCannotBeOpened)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.wav");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.wav"));
    for (const QString& path : {dir.filePath("missing.wav"), dir.filePath("folder.wav"), fifo}) {
        WavInfo info;
        EXPECT_EQ(ReadWavFile(path, info, true), WAV_CANNOT_OPEN) << path.toStdString();
        EXPECT_EQ(info.pData, nullptr);
    }
}

// A symbolic link to a regular file is followed, and the 8 bytes of data in kGoodLoop are found
// through it.
TEST(WavReaderFiles, ReadsThroughALinkToALoop)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("loop.wav");
    ASSERT_TRUE(WriteBytes(target, kGoodLoop));
    ASSERT_TRUE(QFile::link(target, dir.filePath("link.wav")));
    WavInfo info;
    EXPECT_EQ(ReadWavFile(dir.filePath("link.wav"), info, false), WAV_OK);
    EXPECT_EQ(info.dwDataLength, 8u);
}

}  // namespace
