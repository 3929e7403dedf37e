#include "support/ImportFixtures.h"

#include "support/WavFixtures.h"

#include <QFile>
#include <QtEndian>

bool MakeStereoWav(const QString& path, double seconds)
{
    return RunTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth",
                                           QString::number(seconds), "sine", "440", "sine", "660"});
}

bool MakeMp3(const QString& path, double seconds)
{
    return RunFfmpeg({"-v", "error", "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=330:duration=%1").arg(seconds), "-c:a", "libmp3lame",
                      "-y", path});
}

bool MakeEmptyWav(const QString& path)
{
    return RunTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "1", "-b", "16", path, "trim", "0", "0"});
}

bool MakeJunkFile(const QString& path)
{
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 37 + 11) & 0x7f));
    return WriteBytes(path, junk);
}

bool MakeFakeTranscoder(const QString& path, const QString& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.write("\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray WavDataBytes(const QString& path)
{
    const QByteArray bytes = ReadBytes(path);
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == "data")
            return bytes.mid(at + 8, length);
        at += 8 + qsizetype(length) + (length & 1);
    }
    return {};
}

bool RunFfmpeg(const QStringList& args)
{
    return RunTool(QStringLiteral("ffmpeg"), args);
}
