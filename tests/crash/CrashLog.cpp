// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash/CrashLog.h"

#include "FsRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Maps a logged record kind onto the replay's operation kind and returns false for any kind the
// replay has no rule for. A rename counts as followable only when its flags hold nothing but
// RENAME_NOREPLACE, the one flag Rename below honours.
bool KindOf(quint32 kind, quint32 flags, COp& op)
{
    switch (kind) {
    case FSREC_CREATE: op.kind = EOpKind::Create; return true;
    case FSREC_WRITE: op.kind = EOpKind::Write; return true;
    case FSREC_TRUNCATE: op.kind = EOpKind::Truncate; return true;
    case FSREC_RENAME:
        op.kind = EOpKind::Rename;
        return (flags & ~quint32(RENAME_NOREPLACE)) == 0;
    case FSREC_UNLINK: op.kind = EOpKind::Unlink; return true;
    case FSREC_MKDIR: op.kind = EOpKind::MakeFolder; return true;
    case FSREC_RMDIR: op.kind = EOpKind::RemoveFolder; return true;
    case FSREC_FSYNC:
        op.kind = EOpKind::Flush;
        // The folder bit of a flush record is kept in op.folder, so callers can tell a flush of a
        // folder from a flush of a file.
        op.folder = (flags & FSREC_FOLDER) != 0;
        return true;
    case FSREC_SYNCFS: op.kind = EOpKind::FlushAll; return true;
    case FSREC_SYNC_RANGE: op.kind = EOpKind::SyncRange; return true;
    default: return false;
    }
}

}  // namespace

// The names are indexed by the enum's value, so they must stay in EOpKind's order. A write of 1300
// bytes at offset 0 to "B/.p" reads "write B/.p @0 +1300".
QString COp::Text() const
{
    static const char* const names[] = {"create", "write", "truncate", "rename", "unlink", "mkdir", "rmdir",
                                        "flush", "flush all", "sync range"};
    QString text = QString::fromLatin1(names[int(kind)]) + u' ' + path;
    if (kind == EOpKind::Rename)
        text += QStringLiteral(" -> ") + path2;
    if (kind == EOpKind::Write)
        text += QStringLiteral(" @%1 +%2").arg(number).arg(data.size());
    if (kind == EOpKind::Truncate)
        text += QStringLiteral(" to %1").arg(number);
    return text;
}

// Each record is a fixed header followed by its path, second path and data, back to back, with
// sizes given by the header. Reading stops at the first short, damaged or unfollowable record,
// with `error` set. Records are appended to `ops`, which is not cleared, and the ones read before
// a failure stay in it.
bool ReadCrashLog(const QString& path, std::vector<COp>& ops, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray log = file.readAll();
    qsizetype at = 0;
    while (at < log.size()) {
        FsRecHeader h{};
        // A tail shorter than a header means the log ends partway through a record.
        if (log.size() - at < qsizetype(sizeof h)) {
            error = QStringLiteral("a cut record at byte %1").arg(at);
            return false;
        }
        // The header is copied out rather than cast in place, because it can start at any byte
        // offset in the buffer.
        std::memcpy(&h, log.constData() + at, sizeof h);
        at += sizeof h;
        // The three sizes are summed as qint64, and a body longer than the bytes left marks the
        // record as damaged.
        const qint64 body = qint64(h.pathSize) + h.path2Size + h.dataSize;
        if (h.magic != FSREC_MAGIC || log.size() - at < body) {
            error = QStringLiteral("a damaged record at byte %1").arg(at);
            return false;
        }
        COp op;
        op.path = QString::fromUtf8(log.mid(at, h.pathSize));
        op.path2 = QString::fromUtf8(log.mid(at + h.pathSize, h.path2Size));
        op.data = log.mid(at + h.pathSize + h.path2Size, h.dataSize);
        // A rename's flags travel in `number`, where Rename looks for RENAME_NOREPLACE. Every
        // other kind keeps the header's number, which is an offset or a length.
        op.number = h.kind == FSREC_RENAME ? h.flags : h.number;
        at += body;
        if (!KindOf(h.kind, h.flags, op)) {
            error = QStringLiteral("an operation a replay cannot follow: kind %1 on '%2' (%3)")
                        .arg(h.kind)
                        .arg(op.path, QString::fromUtf8(op.data));
            return false;
        }
        ops.push_back(std::move(op));
    }
    return true;
}

namespace {

// "B/x" gives "B" and "x" gives "", which IsFolder takes as the root.
QString Parent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// A folder is keyed as "<path>/". The empty path is the root, which always counts as present.
bool IsFolder(const CVolumeImage& volume, const QString& path)
{
    return path.isEmpty() || volume.contains(path + u'/');
}

bool IsFile(const CVolumeImage& volume, const QString& path)
{
    return !path.isEmpty() && volume.contains(path);
}

bool Exists(const CVolumeImage& volume, const QString& path)
{
    return IsFile(volume, path) || IsFolder(volume, path);
}

// Every entry at or under a folder's path.
std::vector<QString> Subtree(const CVolumeImage& volume, const QString& folder)
{
    // Map order keeps every key that starts with "<folder>/" contiguous from lower_bound onward.
    // The result includes the folder's own "<folder>/" marker.
    std::vector<QString> paths;
    const QString prefix = folder + u'/';
    for (auto it = volume.lower_bound(prefix); it != volume.end() && it->first.startsWith(prefix); ++it)
        paths.push_back(it->first);
    return paths;
}

// Nothing happens when the new name's parent folder is absent, or when RENAME_NOREPLACE is set and
// something already has that name.
void Rename(CVolumeImage& volume, const COp& op)
{
    const bool noReplace = (op.number & RENAME_NOREPLACE) != 0;
    if (!IsFolder(volume, Parent(op.path2)) || (noReplace && Exists(volume, op.path2)))
        return;
    if (IsFile(volume, op.path)) {
        volume.erase(op.path2 + u'/');
        volume[op.path2] = volume[op.path];
        volume.erase(op.path);
        return;
    }
    // Renaming a folder first clears whatever sits at the new name, both a subtree and a file. It
    // then moves every key under the old prefix, marker included. Renaming "D" to "E" turns "D/"
    // and "D/g" into "E/" and "E/g". The root itself is never renamed.
    if (!IsFolder(volume, op.path) || op.path.isEmpty())
        return;
    for (const QString& path : Subtree(volume, op.path2))
        volume.erase(path);
    volume.erase(op.path2);
    for (const QString& path : Subtree(volume, op.path)) {
        volume[op.path2 + path.mid(op.path.size())] = volume[path];
        volume.erase(path);
    }
}

// A negative `keepBytes` keeps the whole write. Otherwise at most `keepBytes` of the data lands. A
// gap past the file's end is filled with zeros: writing 2 bytes at offset 5 into "old" gives
// "old\0\0ww".
void Write(CVolumeImage& volume, const COp& op, qint64 keepBytes)
{
    if (!IsFile(volume, op.path))
        return;
    QByteArray& bytes = volume[op.path];
    const qint64 size = keepBytes < 0 ? op.data.size() : std::min<qint64>(keepBytes, op.data.size());
    if (bytes.size() < op.number + size)
        bytes.append(QByteArray(op.number + size - bytes.size(), '\0'));
    bytes.replace(op.number, size, op.data.left(size));
}

}  // namespace

// Create and MakeFolder need an existing parent folder and do nothing when the name is already
// taken.
void ApplyOp(CVolumeImage& volume, const COp& op, qint64 keepBytes)
{
    switch (op.kind) {
    case EOpKind::Create:
        if (IsFolder(volume, Parent(op.path)) && !Exists(volume, op.path))
            volume[op.path] = QByteArray("");
        return;
    case EOpKind::Write:
        Write(volume, op, keepBytes);
        return;
    case EOpKind::Truncate:
        if (IsFile(volume, op.path)) {
            QByteArray& bytes = volume[op.path];
            // Shortens or zero-extends the file to exactly `number` bytes. A 3-byte file truncated
            // to 5 keeps its 3 bytes and gains 2 zeros.
            bytes = bytes.left(op.number);
            bytes.append(QByteArray(op.number - bytes.size(), '\0'));
        }
        return;
    case EOpKind::Rename:
        Rename(volume, op);
        return;
    case EOpKind::Unlink:
        // Only a file's key matches here; a folder's "<path>/" marker is left alone, and an absent
        // path changes nothing.
        volume.erase(op.path);
        return;
    case EOpKind::MakeFolder:
        if (IsFolder(volume, Parent(op.path)) && !Exists(volume, op.path))
            volume[op.path + u'/'] = QByteArray("");
        return;
    // Subtree counts the folder's own marker, so a size of 1 means the folder is empty.
    case EOpKind::RemoveFolder:
        // A folder that still holds entries (their removal was lost) stays.
        if (IsFolder(volume, op.path) && Subtree(volume, op.path).size() == 1)
            volume.erase(op.path + u'/');
        return;
    // Flushes change nothing in the image itself.
    case EOpKind::Flush:
    case EOpKind::FlushAll:
    case EOpKind::SyncRange:
        return;
    }
}
