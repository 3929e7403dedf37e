// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ImportFixtures.h"

#include "support/WavFixtures.h"

#include "common/DeviceKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QRegularExpression>
#include <limits>
#include <QtEndian>

// sox fills both channels at 48 kHz and 16 bits; the two sine specs give each of the 2 channels
// its own tone, 440 Hz and 660 Hz.
bool MakeStereoWav(const QString& path, double seconds)
{
    return RunTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth",
                                           QString::number(seconds), "sine", "440", "sine", "660"});
}

bool MakeMp3(const QString& path, double seconds)
{
    // The lavfi sine source makes a 330 Hz tone of `seconds`, encoded with libmp3lame; -y
    // overwrites a file already at `path`.
    return RunFfmpeg({"-v", "error", "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=330:duration=%1").arg(seconds), "-c:a", "libmp3lame",
                      "-y", path});
}

bool MakeEmptyWav(const QString& path)
{
    // "trim 0 0" keeps no samples at all, so the file is only a 44.1 kHz mono 16-bit header.
    return RunTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "1", "-b", "16", path, "trim", "0", "0"});
}

bool MakeJunkFile(const QString& path)
{
    QByteArray junk;
    // Always the same 4096 bytes, each masked to 7 bits: i = 0 gives 11, i = 1 gives 48, and i = 4
    // gives 159 & 0x7f = 31.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 37 + 11) & 0x7f));
    return WriteBytes(path, junk);
}

bool MakeFakeTranscoder(const QString& path, const QString& body)
{
    QFile file(path);
    // Truncate so that a script left by an earlier call is replaced whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.write("\n");
    file.close();
    // Mode 0755, so any user may run the script; the result is that of setPermissions.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray WavDataBytes(const QString& path)
{
    const QByteArray bytes = ReadBytes(path);
    // Skips the 12-byte RIFF header; each chunk after it is a 4-byte id and a little-endian 32-bit
    // length.
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == "data")
            return bytes.mid(at + 8, length);
        // Odd-length chunks carry one pad byte: a 25-byte LIST chunk at 12 puts the next chunk at
        // 12 + 8 + 25 + 1 = 46.
        at += 8 + qsizetype(length) + (length & 1);
    }
    // Empty when no data chunk is found or the file is shorter than a chunk header.
    return {};
}

bool RunFfmpeg(const QStringList& args)
{
    return RunTool(QStringLiteral("ffmpeg"), args);
}

bool MakeGraphWav(const QString& path, const QString& graph, double seconds)
{
    // -t cuts the graph at `seconds`, and -ar with pcm_s16le sets the rate and sample format
    // whatever the graph produces.
    return RunFfmpeg({"-v", "error", "-f", "lavfi", "-i", graph, "-t", QString::number(seconds), "-ar", "48000",
                      "-c:a", "pcm_s16le", "-y", path});
}

std::optional<MeasuredLoudness> MeasureEbur128(const QString& path)
{
    QString text;
    // The null muxer discards the audio; RunTool puts ffmpeg's printed text into `text`, where the
    // meter writes its summary.
    if (!RunTool(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-i", path, "-af",
                                            "ebur128=peak=true:framelog=verbose", "-f", "null", "-"},
                 &text))
        return std::nullopt;
    // Requiring the "Integrated loudness:" and "True peak:" headings matches only the summary and
    // skips the per-frame lines of the verbose log.
    const QRegularExpression integrated(QStringLiteral(R"(Integrated loudness:\s*I:\s*(-?[0-9.]+) LUFS)"));
    const QRegularExpression peak(QStringLiteral(R"(True peak:\s*Peak:\s*(-inf|-?[0-9.]+) dBFS)"));
    const QRegularExpressionMatch i = integrated.match(text);
    const QRegularExpressionMatch p = peak.match(text);
    if (!i.hasMatch() || !p.hasMatch())
        return std::nullopt;
    MeasuredLoudness measured;
    measured.integrated = i.captured(1).toDouble();
    // "-inf" is mapped explicitly to negative infinity rather than parsed as a number.
    measured.truePeak = p.captured(1) == u"-inf" ? -std::numeric_limits<double>::infinity() : p.captured(1).toDouble();
    return measured;
}

void CImportRig::SetUp()
{
    // Each ASSERT ends SetUp on failure, so a failed step skips the ones after it.
    ASSERT_TRUE(m_dir.isValid());
    m_strRoot = m_dir.filePath(QStringLiteral("volume/"));
    ASSERT_TRUE(QDir().mkpath(m_strRoot));
    // The lambda captures the rig, so the log folder is asked for only while the rig lives.
    m_log.folder = [this] { return m_dir.filePath(QStringLiteral("Log")); };
    m_strFfmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The job is given the ffmpeg found on PATH; the test fails here when there is none.
    ASSERT_FALSE(m_strFfmpeg.isEmpty());
}

ImportRequest CImportRig::VolumeRequest() const
{
    ImportRequest request;
    request.root = m_strRoot;
    request.deviceKind = KIND_CMD_DIRECT;
    request.transcoder = m_strFfmpeg;
    // The output is written under work/ in the temporary folder, outside the volume root.
    request.outputPath = m_dir.filePath(QStringLiteral("work/default.wav"));
    request.pauseMs = 0;
    return request;
}

ImportRequest CImportRig::Request(const QString& source, int bank) const
{
    ImportRequest request = VolumeRequest();
    request.sourcePath = source;
    request.bank = bank;
    // The loop name is what ImportLoopName derives from the source path.
    request.loopName = ImportLoopName(source);
    return request;
}

QString CImportRig::LogText() const
{
    QString text;
    // A missing Log folder lists nothing and gives an empty text; the files are joined one after
    // another in listing order.
    for (const QFileInfo& file : QDir(m_dir.filePath(QStringLiteral("Log"))).entryInfoList(QDir::Files)) {
        const QByteArray bytes = ReadBytes(file.filePath());
        // The bytes are read as 16-bit units, and a trailing odd byte is dropped by size / 2.
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    return text;
}
