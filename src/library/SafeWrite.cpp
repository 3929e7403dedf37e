// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/SafeWrite.h"

#include "library/PendingFile.h"

#include <QFileDevice>
#include <algorithm>

namespace {
// Each copy moves at most 256 KiB per read and write. CopyBytesPadded allocates only min(count,
// kCopyBlock), so a 10-byte copy allocates 10 bytes.
constexpr qint64 kCopyBlock = 256 * 1024;

// A short write (the file system filled up in the middle) is retried for the
// rest, which then fails with the system's reason on the device.
bool WriteAll(QIODevice& to, const char* data, qint64 n)
{
    while (n > 0) {
        const qint64 written = to.write(data, n);
        // A write that takes zero bytes counts as a failure, like -1, so a device that accepts
        // nothing ends the loop instead of spinning.
        if (written <= 0)
            return false;
        data += written;
        n -= written;
    }
    return true;
}
}  // namespace

CResult WriteFileReplacing(const QString& path, const std::function<bool(QIODevice&)>& writeBody)
{
    // The steps run in order (open, body, finish, commit), and each failure returns before Commit.
    // Only a file whose body and finish both succeeded replaces the target.
    CPendingFile file(path);
    if (const CResult opened = file.Open(); opened.Failed())
        return opened;
    if (!writeBody(file.Device()))
        return CResult::Fail(QStringLiteral("write ") + file.TargetName(), file.Device().errorString());
    if (const CResult finished = file.Finish(); finished.Failed())
        return finished;
    return file.Commit();
}

QString CopyFailureReason(const QIODevice& from, const QIODevice& to)
{
    // The target is asked first, so when both sides failed the write's reason is reported.
    // qobject_cast yields null for a device that is not a file, and that side is skipped.
    const auto* target = qobject_cast<const QFileDevice*>(&to);
    if (target != nullptr && target->error() != QFileDevice::NoError)
        return target->errorString();
    const auto* source = qobject_cast<const QFileDevice*>(&from);
    if (source != nullptr && source->error() != QFileDevice::NoError)
        return QStringLiteral("read: ") + source->errorString();
    return QStringLiteral("reading or writing failed");
}

bool CopyBytesPadded(QIODevice& from, QIODevice& to, qint64 count)
{
    // A count of zero skips the loop, writes nothing and returns true.
    QByteArray block(std::min(count, kCopyBlock), '\0');
    bool sourceEnded = false;
    while (count > 0) {
        const qint64 want = std::min<qint64>(count, block.size());
        qint64 got = 0;
        // Once a read returns 0, sourceEnded stays set and no later block reads again. With count
        // 600 KiB and a 300 KiB source: block one copies 256 KiB; block two reads 44 KiB and pads
        // 212 KiB; block three is 88 KiB of zeros.
        while (!sourceEnded && got < want) {
            const qint64 n = from.read(block.data() + got, want - got);
            if (n < 0)
                return false;   // a read error is no end of the source
            sourceEnded = n == 0;
            got += n;
        }
        // This also clears whatever the previous block left past `got`.
        std::fill(block.data() + got, block.data() + want, '\0');
        if (!WriteAll(to, block.constData(), want))
            return false;
        count -= want;
    }
    return true;
}

bool CopyAllBytes(QIODevice& from, QIODevice& to, const std::function<bool(qint64 written)>& afterChunk)
{
    QByteArray block(kCopyBlock, '\0');
    qint64 written = 0;
    for (;;) {
        const qint64 got = from.read(block.data(), block.size());
        if (got < 0)
            return false;
        // A read of 0 succeeds only at the real end. A device that returns nothing while not at
        // its end stops the copy as a failure.
        if (got == 0)
            return from.atEnd();
        if (!WriteAll(to, block.constData(), got))
            return false;
        written += got;
        // `written` is the running total: after two full blocks afterChunk receives 524288.
        if (afterChunk && !afterChunk(written))
            return false;
    }
}
