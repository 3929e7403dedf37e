// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupFiles.h"

#include "library/BackupHashing.h"
#include "library/LoopOps.h"
#include "library/PendingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray NativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// The failure of `step` with the text of errno's value now.
CResult ErrnoFailure(const QString& step)
{
    return CResult::Fail(step, ErrnoText(errno));
}

// Runs `call` (fsync, syncfs) on `path` opened for reading.
CResult CallOnOpenPath(const QString& path, const QString& step, int (*call)(int fd))
{
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoFailure(step);
    const int called = call(fd);
    const int error = errno;
    ::close(fd);
    if (called != 0)
        return CResult::Fail(step, ErrnoText(error));
    return CResult::Ok();
}

// "<pid>-<random>": the part of a hidden folder's name after its base name,
// so that a folder whose process is gone can be told from one being written.
QString HiddenFolderTag()
{
    return QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(
        QString::number(QRandomGenerator::global()->generate(), 36));
}

// rename(2) that never replaces an existing entry; EINVAL where the file
// system cannot promise that.
int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
}

}  // namespace

CResult MakeFolders(const QString& path, const QString& step)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(NativePath(path).toStdString()), error);
    if (error)
        return CResult::Fail(step, QString::fromLocal8Bit(error.message().c_str()));
    if (!QFileInfo(path).isDir())
        return CResult::Fail(step, QStringLiteral("%1 is not a folder").arg(path));
    return CResult::Ok();
}

CResult MakeHiddenFolder(const QString& parent, const QString& baseName, QString& path)
{
    const QString step = QStringLiteral("create a folder in %1").arg(parent);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = parent + QStringLiteral("/.") + baseName + u'.' + HiddenFolderTag();
        if (::mkdir(NativePath(candidate).constData(), 0777) == 0) {
            path = candidate;
            return CResult::Ok();
        }
        if (errno != EEXIST)
            return ErrnoFailure(step);
    }
    return CResult::Fail(step, ErrnoText(EEXIST));
}

int RemoveStaleHiddenFolders(const QString& parent, const QString& namePrefix)
{
    static const QRegularExpression tag(QStringLiteral("^\\.(.+)\\.(?:([0-9]+)-)?[0-9a-z]+$"));
    int removed = 0;
    const QFileInfoList entries =
        QDir(parent).entryInfoList({u'.' + namePrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = tag.match(entry.fileName());
        if (entry.isSymLink() || !match.hasMatch() || !match.captured(1).startsWith(namePrefix))
            continue;
        // A folder without a process id is of an older version: no backup writes it any more.
        const qint64 pid = match.captured(2).isEmpty() ? 0 : match.captured(2).toLongLong();
        if (pid == QCoreApplication::applicationPid() || (pid != 0 && IsProcessRunning(pid)))
            continue;
        removed += DeleteFolderTree(entry.absoluteFilePath()) ? 1 : 0;
    }
    return removed;
}

CResult SyncPath(const QString& path, const QString& step)
{
    return CallOnOpenPath(path, step, ::fsync);
}

CResult SyncFileSystem(const QString& path, const QString& step)
{
    return CallOnOpenPath(path, step, ::syncfs);
}

CResult CheckFile(const QString& path, const QString& name, const QByteArray& sha256Hex, qint64 size)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return CResult::Fail(name, QStringLiteral("missing"));
    QByteArray sha;
    qint64 read = 0;
    if (const CResult hashed = HashFile(path, name, sha, read); !hashed)
        return hashed;
    if (read != size)
        return CResult::Fail(name, QStringLiteral("damaged: %1 bytes, not %2").arg(read).arg(size));
    if (sha != sha256Hex)
        return CResult::Fail(name, QStringLiteral("damaged: its SHA-256 differs"));
    return CResult::Ok();
}


CResult RenameIntoPlace(const QString& from, const QString& parent, const QString& baseName, QString& path)
{
    for (int n = 1; n < 100; ++n) {
        const QString candidate =
            parent + u'/' + baseName + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n));
        const QByteArray to = NativePath(candidate);
        int renamed = RenameNoReplace(NativePath(from), to);
        if (renamed != 0 && errno == EINVAL) {
            // No such promise on this file system: look first (a rename of a
            // folder would replace an empty folder of the same name).
            if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
                continue;
            renamed = std::rename(NativePath(from).constData(), to.constData());
        }
        if (renamed == 0) {
            path = candidate;
            return CResult::Ok();
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            return ErrnoFailure(QStringLiteral("name the backup folder"));
    }
    return CResult::Fail(QStringLiteral("name the backup folder"), ErrnoText(EEXIST));
}
