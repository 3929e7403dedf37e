#include "library/BankFiles.h"

#include "library/BankPaths.h"
#include "library/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <limits>

namespace {

void PutLe32(QByteArray& bytes, int offset, std::uint32_t value)
{
    qToLittleEndian<quint32>(value, bytes.data() + offset);
}

bool WriteBytesReplacing(const QString& path, const QByteArray& bytes)
{
    return WriteFileReplacing(path, [&bytes](QIODevice& out) {
        return out.write(bytes) == bytes.size();
    });
}

}  // namespace

QString DefaultLoopName()
{
    return QStringLiteral("LOOPER");
}

QByteArray LoopNameFileBytes(const QString& name)
{
    QByteArray bytes = name.toUtf8().left(kLoopNameFileSize);
    bytes.append(kLoopNameFileSize - bytes.size(), '\0');
    return bytes;
}

QString LoopNameFromBytes(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    return zero < 0 ? text : text.left(zero);
}

QString ReadLoopName(const QString& root, int bank)
{
    const QString path = LoopNamePath(root, bank);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return DefaultLoopName();
    return LoopNameFromBytes(file.read(kLoopNameFileSize));
}

bool WriteLoopName(const QString& root, int bank, const QString& name)
{
    return WriteBytesReplacing(LoopNamePath(root, bank), LoopNameFileBytes(name));
}

QByteArray WavInfoRecord(std::uint32_t dataLength)
{
    QByteArray record(kWavInfoSize, '\0');
    PutLe32(record, 0, kWavInfoSize);
    PutLe32(record, 4, dataLength);
    PutLe32(record, 12, dataLength);
    PutLe32(record, 288, 1);
    PutLe32(record, 292, 1);
    PutLe32(record, 296, 1);
    PutLe32(record, 300, 2u * dataLength + 3u);   // wraps in 32 bits, as the pedal expects
    return record;
}

bool WriteWavInfo(const QString& root, std::uint32_t dataLength, int bank)
{
    return WriteBytesReplacing(WavInfoPath(root, bank), WavInfoRecord(dataLength));
}

bool WriteLooperWav(const QString& root, int bank, DeviceKind deviceKind, QIODevice& samples,
                    std::uint32_t dataLength)
{
    // The whole file must stay addressable by the header's 32-bit RIFF length.
    if (dataLength > std::numeric_limits<std::uint32_t>::max() - kLooperWavHeaderSize)
        return false;
    if (!QDir().mkpath(BankFolderPath(root, bank)))
        return false;
    const QByteArray header = LooperWavHeader(dataLength, deviceKind);
    return WriteFileReplacing(LoopWavPath(root, bank), [&](QIODevice& out) {
        return out.write(header) == header.size() && CopyBytesPadded(samples, out, dataLength);
    });
}
