// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankFiles.h"

#include "library/BankCommit.h"
#include "library/BankFileOpen.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"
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

// A bank file replaced whole, never through a linked bank folder.
CResult WriteBytesReplacing(const QString& path, const QByteArray& bytes)
{
    if (const CResult folder = CheckBankFolder(QFileInfo(path).path()); folder.Failed())
        return folder;
    CPendingFile file(path);
    if (const CResult written = WritePendingBytes(file, bytes); written.Failed())
        return written;
    if (const CResult committed = file.Commit(); committed.Failed())
        return committed;
    // The new entry stands on the device only once its folder is flushed.
    return FlushFolder(QFileInfo(path).path());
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

CResult ReadLoopNameFile(const QString& root, int bank, QString& name)
{
    // Never through a link, only a regular file (library/BankFileOpen.h).
    QFile file;
    if (const CResult opened = OpenBankFile(LoopNamePath(root, bank), file); opened.Failed())
        return CResult::Fail(QStringLiteral("read ") + QFileInfo(LoopNamePath(root, bank)).fileName(), opened.Reason());
    name = LoopNameFromBytes(file.read(kLoopNameFileSize));
    return CResult::Ok();
}

QString ReadLoopName(const QString& root, int bank)
{
    QString name;
    return ReadLoopNameFile(root, bank, name).Succeeded() ? name : DefaultLoopName();
}

QString FitLoopName(const QString& name)
{
    QString fitted;
    qsizetype utf8Bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype units = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = name.mid(i, units);
        const qsizetype bytes = character.toUtf8().size();
        if (fitted.size() + units > kMaxLoopNameUnits || utf8Bytes + bytes > kLoopNameFileSize)
            break;
        fitted += character;
        utf8Bytes += bytes;
        i += units;
    }
    return fitted;
}

CResult WriteLoopName(const QString& root, int bank, const QString& name)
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

CResult ReadWavInfoRecord(const QByteArray& bytes, std::uint32_t& dataLength)
{
    const QString step = QStringLiteral("read Wav.inf");
    if (bytes.size() != kWavInfoSize)
        return CResult::Fail(step, QStringLiteral("%1 bytes, not %2").arg(bytes.size()).arg(kWavInfoSize));
    const auto stated = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const QByteArray expected = WavInfoRecord(stated);
    for (int offset = 0; offset < kWavInfoSize; offset += 4) {
        if (bytes.mid(offset, 4) != expected.mid(offset, 4))
            return CResult::Fail(step, QStringLiteral("the value at byte %1 is not the one written").arg(offset));
    }
    dataLength = stated;
    return CResult::Ok();
}

CResult WriteWavInfo(const QString& root, std::uint32_t dataLength, int bank)
{
    return WriteBytesReplacing(WavInfoPath(root, bank), WavInfoRecord(dataLength));
}

CResult CheckLooperWavLength(std::uint32_t dataLength)
{
    if (dataLength > std::numeric_limits<std::uint32_t>::max() - kLooperWavHeaderSize)
        return CResult::Fail(QStringLiteral("write Looper.wav"),
                             QStringLiteral("%1 bytes of samples do not fit a WAV file").arg(dataLength));
    return CResult::Ok();
}

CResult WriteLooperWav(const QString& root, int bank, ELoopHeader variant, QIODevice& samples,
                       std::uint32_t dataLength)
{
    if (const CResult fits = CheckLooperWavLength(dataLength); fits.Failed())
        return fits;
    if (const CResult folder = CheckBankFolder(BankFolderPath(root, bank)); folder.Failed())
        return folder;
    if (!QDir().mkpath(BankFolderPath(root, bank)))
        return CResult::Fail(QStringLiteral("create ") + QFileInfo(BankFolderPath(root, bank)).fileName(),
                             QStringLiteral("cannot create the folder"));
    CPendingFile file(LoopWavPath(root, bank));
    if (const CResult opened = file.Open(); opened.Failed())
        return opened;
    const QByteArray header = LooperWavHeader(dataLength, variant);
    if (file.Device().write(header) != header.size() || !CopyBytesPadded(samples, file.Device(), dataLength))
        return CResult::Fail(QStringLiteral("write Looper.wav"), CopyFailureReason(samples, file.Device()));
    if (const CResult finished = file.Finish(); finished.Failed())
        return finished;
    return file.Commit();
}
