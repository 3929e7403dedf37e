// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <cmath>

namespace {

// Writes the value low byte first, so 0x0102 becomes the bytes 02 01; every header field built
// below goes through this or Le32.
QByteArray Le16(std::uint16_t v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(v, b.data());
    return b;
}

QByteArray Le32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

}  // namespace

// A negative statedLength takes the body's real size. Any other value is written as given, so a
// test can state a length the body does not have.
QByteArray Chunk(const char (&id)[5], const QByteArray& body, std::int64_t statedLength)
{
    const auto length = std::uint32_t(statedLength < 0 ? body.size() : statedLength);
    return QByteArray(id, 4) + Le32(length) + body;
}

QByteArray BuildWav(const WavLayout& layout)
{
    // With the defaults, 1 channel × 32 bits / 8 gives a block of 4 bytes and a byte rate of 44100
    // × 4 = 176400.
    const std::uint16_t blockAlign = std::uint16_t(layout.channels * layout.bits / 8);
    QByteArray fmt = Le16(layout.formatTag) + Le16(layout.channels) + Le32(layout.rate) +
                     Le32(layout.rate * blockAlign) + Le16(blockAlign) + Le16(layout.bits);
    fmt.resize(layout.fmtBodySize, '\0');
    // The data chunk states layout.dataLength but carries layout.data, so the two can disagree.
    // With the default fmt body and nothing between the chunks, the file is 44 header bytes
    // followed by the data.
    const QByteArray body = QByteArray("WAVE") + Chunk("fmt ", fmt) + layout.chunksBeforeData +
                            Chunk("data", layout.data, layout.dataLength);
    return Chunk("RIFF", body);
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // Creates the missing parent folders first; true only when every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteSparseLoop(const QString& path, std::uint32_t dataLength)
{
    // The default layout has no data bytes, so the 44-byte header alone is written. The resize
    // then extends the file without writing the data.
    WavLayout layout;
    layout.dataLength = dataLength;
    if (!WriteBytes(path, BuildWav(layout)))
        return false;
    QFile file(path);
    return file.resize(44 + qint64(dataLength));
}

bool RunTool(const QString& program, const QStringList& args, QString* log)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Waits up to 120 seconds. A program that fails to start or does not finish in time gives
    // false.
    const bool finished = process.waitForFinished(120000);
    if (log)
        *log += QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool MakeSoxLoop(const QString& path, const QStringList& effects)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The rate given for the input too: synthesised at 44100 Hz, not resampled to it.
    const QStringList format{QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("1")};
    // The sox arguments, in order: "-r 44100 -c 1 -n", then "-r 44100 -c 1 -b 32 -e
    // signed-integer" and the path, then the effects.
    return RunTool(QStringLiteral("sox"), format + QStringList{QStringLiteral("-n")} + format +
                                              QStringList{QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-e"),
                                                          QStringLiteral("signed-integer"), path} +
                                              effects);
}

bool MakeSoxLoop(const QString& path, double seconds)
{
    return MakeSoxLoop(path, {QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                              QStringLiteral("440")});
}

bool WriteToneLoop(const QString& path, double seconds)
{
    // Truncated, so 0.5 seconds gives 22050 samples, that is 88200 bytes.
    const auto samples = static_cast<std::uint32_t>(seconds * 44100);
    QByteArray data;
    data.reserve(int(samples * 4));
    for (std::uint32_t i = 0; i < samples; ++i) {
        // Half of full scale, scaled to the 32-bit signed range and stored little-endian.
        const double value = std::sin(2 * 3.14159265358979 * 440 * i / 44100.0) * 0.5;
        data += Le32(static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 2147483647.0)));
    }
    WavLayout layout;
    layout.dataLength = samples * 4;
    layout.data = data;
    return WriteBytes(path, BuildWav(layout));
}
