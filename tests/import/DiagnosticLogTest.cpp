// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostic log's bytes: line format, UTF-16LE, file name, size limit.
#include "import/DiagnosticLog.h"

#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// Builds the bytes the log should hold: each UTF-16 code unit as its low byte, then its high byte,
// with no byte-order mark. For example 'A' (0x0041) gives 41 00.
QByteArray Utf16Le(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

class DiagnosticLog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder and clock hooks point at the temporary folder and at m_now, so the file name
        // and timestamps follow m_now alone.
        m_log.folder = [this] { return m_dir.path() + QStringLiteral("/Log/"); };
        m_log.clock = [this] { return m_now; };
    }
    QString LogFile(const char* name) const { return m_dir.path() + QStringLiteral("/Log/") + name; }

    QTemporaryDir m_dir;
    LogContext m_log;
    // Time fields are written unpadded: hour 14, minute 3, second 9 give "14:3:9", and the day
    // picks the file 2024_1_5.txt.
    QDateTime m_now{QDate(2024, 1, 5), QTime(14, 3, 9)};
};

TEST_F(DiagnosticLog, GoldenLineWithChineseText)
{
    WriteLog(m_log, "开始转换");
    // "14:3:9  开始转换 \r\n" as UTF-16LE, no byte-order mark.
    const QByteArray expected =
        QByteArray::fromHex("310034003a0033003a00390020002000005fcb596c8f626320000d000a00");
    EXPECT_EQ(ReadBytes(LogFile("2024_1_5.txt")), expected);
}

TEST_F(DiagnosticLog, FormatsArgumentsAndKeepsTheLineFeedOfTheProgressLine)
{
    // A line is the time, two spaces, the message, one space and CRLF. A message's own "\n" stays
    // before that tail, and %.4f rounds 30.41806 to 30.4181.
    WriteLog(m_log, "得到长度vdLen %d", 20547);
    WriteLog(m_log, "当前转码进度%.4f%%\n", 30.41806);
    WriteLog(m_log, "执行命令 %s", "\"/p/bin/ffmpeg\" -i \"/a b.mp3\"");
    const QString expected = QStringLiteral("14:3:9  得到长度vdLen 20547 \r\n"
                                            "14:3:9  当前转码进度30.4181%\n \r\n"
                                            "14:3:9  执行命令 \"/p/bin/ffmpeg\" -i \"/a b.mp3\" \r\n");
    EXPECT_EQ(ReadBytes(LogFile("2024_1_5.txt")), Utf16Le(expected));
}

TEST_F(DiagnosticLog, FormatsThatAreEmptyMissingOrTooLongWriteNothing)
{
    WriteLog(m_log, "%s", "");   // an empty message still makes a line
    const qint64 oneLine = QFileInfo(LogFile("2024_1_5.txt")).size();
    EXPECT_EQ(oneLine, qint64(Utf16Le(QStringLiteral("14:3:9   \r\n")).size()));
    const char* empty = "";
    // Worked trace: the empty, null and 1025-character formats add nothing. The 1025-character
    // argument is cut to 1023 characters, so the file ends up as exactly the first line plus that
    // cut line.
    WriteLog(m_log, empty);
    WriteLog(m_log, nullptr);
    WriteLog(m_log, "%s", QByteArray(1025, 'x').constData());   // a long message is cut, not dropped
    const QByteArray tooLong(1025, 'y');
    WriteLog(m_log, tooLong.constData());
    const QByteArray bytes = ReadBytes(LogFile("2024_1_5.txt"));
    EXPECT_EQ(bytes.size(), oneLine + Utf16Le(QStringLiteral("14:3:9  ") + QString(1023, u'x') + " \r\n").size());
    EXPECT_FALSE(bytes.contains(Utf16Le(QStringLiteral("y"))));
}

TEST_F(DiagnosticLog, AfterMidnightTheRunKeepsItsFirstFile)
{
    m_now = QDateTime(QDate(2024, 1, 5), QTime(23, 59, 59));
    WriteLog(m_log, "开始转换");
    // The clock moves into the next day between the two writes, yet the second line is still
    // appended to the file the first write chose.
    m_now = QDateTime(QDate(2024, 1, 6), QTime(0, 0, 1));
    WriteLog(m_log, "等待完成");
    EXPECT_FALSE(QFileInfo::exists(LogFile("2024_1_6.txt")));
    EXPECT_EQ(ReadBytes(LogFile("2024_1_5.txt")),
              Utf16Le(QStringLiteral("23:59:59  开始转换 \r\n0:0:1  等待完成 \r\n")));
}

TEST_F(DiagnosticLog, FileOfThreeMebibytesIsEmptiedFirst)
{
    const QByteArray line = Utf16Le(QStringLiteral("14:3:9  监听开始 \r\n"));
    struct Case {
        qint64 before;
        qint64 after;
    };
    // At exactly kLogSizeLimit the file is emptied before writing, so only the new line remains.
    // Two bytes under the limit it is appended to, ending line.size() - 2 bytes over the limit.
    const Case cases[] = {{kLogSizeLimit, line.size()}, {kLogSizeLimit - 2, kLogSizeLimit - 2 + line.size()}};
    for (const Case& c : cases) {
        // The folder must exist before the oversized file is written; the second case overwrites
        // the file the first case left.
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/Log"));
        ASSERT_TRUE(WriteBytes(LogFile("2024_1_5.txt"), QByteArray(c.before, 'a')));
        WriteLog(m_log, "监听开始");
        const QByteArray bytes = ReadBytes(LogFile("2024_1_5.txt"));
        EXPECT_EQ(bytes.size(), c.after) << c.before;
        EXPECT_TRUE(bytes.endsWith(line));
    }
}

TEST_F(DiagnosticLog, DeletedFolderIsMadeAgain)
{
    WriteLog(m_log, "开始转换");
    // With the folder gone, the next write makes the folder and file again, so they hold the
    // second line only.
    ASSERT_TRUE(QDir(m_dir.path() + "/Log").removeRecursively());
    WriteLog(m_log, "等待完成");
    EXPECT_EQ(ReadBytes(LogFile("2024_1_5.txt")), Utf16Le(QStringLiteral("14:3:9  等待完成 \r\n")));
}

TEST_F(DiagnosticLog, LinesFromSeveralThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i)
                WriteLog(m_log, "填充数据 %d", t);
        });
    for (std::thread& thread : threads)
        thread.join();
    // The file holds UTF-16 code units, hence size / 2.
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(ReadBytes(LogFile("2024_1_5.txt")).constData()),
        ReadBytes(LogFile("2024_1_5.txt")).size() / 2);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Interleaved bytes from the four threads would change the count of CRLF-separated pieces or
    // break a line's prefix or trailing space, so exactly 400 whole lines shows each write went in
    // as one unit.
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("14:3:9  填充数据 ")) && line.endsWith(u' ')) << line.toStdString();
}

}  // namespace
