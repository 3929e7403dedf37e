// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupFiles.h"

#include "library/BackupHashing.h"
#include "library/BackupManifest.h"
#include "library/BankCommit.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray NativePath(const QString& path)
{
    // POSIX calls need the path in the file system's 8-bit encoding, not as a QString.
    return QFile::encodeName(path);
}

// The failure of `step` with the text of errno's value now.
CResult ErrnoFailure(const QString& step)
{
    // Must be called straight after the failing call, before anything else can change errno.
    return CResult::Fail(step, ErrnoText(errno));
}

// Runs `call` (fsync, syncfs) on `path` opened for reading.
CResult CallOnOpenPath(const QString& path, const QString& step, int (*call)(int fd))
{
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoFailure(step);
    const int called = call(fd);
    // errno is saved before close, which may overwrite it; the descriptor is closed whether the
    // call failed or not.
    const int error = errno;
    ::close(fd);
    if (called != 0)
        return CResult::Fail(step, ErrnoText(error));
    return CResult::Ok();
}

// "<host>-<pid>-<random>": the part of a hidden folder's name after its
// base name, so that a folder whose process is gone can be told from one
// being written, here or on another computer.
QString HiddenFolderTag()
{
    // Host and pid tell the cleanup who made the folder; the base-36 random part keeps two folders
    // of one process apart.
    return QStringLiteral("%1-%2-%3")
        .arg(ThisHostTag())
        .arg(QCoreApplication::applicationPid())
        .arg(QString::number(QRandomGenerator::global()->generate(), 36));
}

// The entries of a folder, hidden ones too, as lstat sees them.
QFileInfoList FolderEntries(const QString& folder)
{
    // Hidden and System make dot-files and broken links show up too, so nothing is missed when
    // deciding whether a folder holds only backup work.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The files a backup writes into a bank folder of its own: the bank's files.
bool HoldsOnlyBankFiles(const QFileInfo& folder, int bank)
{
    // Every entry must be a plain file whose bank-relative path is one of the bank's files; an
    // empty folder passes, since all_of holds on no entries.
    if (folder.isSymLink() || !folder.isDir())
        return false;
    const QStringList names = BankFileRelativePaths(bank);
    const QFileInfoList entries = FolderEntries(folder.absoluteFilePath());
    return std::all_of(entries.begin(), entries.end(), [&](const QFileInfo& entry) {
        return !entry.isSymLink() && entry.isFile() &&
               names.contains(BankFolderPath({}, bank) + u'/' + entry.fileName());
    });
}

// The bank of a backup's bank folder entry ("BANK3"), if it is one.
std::optional<int> BankOfFolderName(const QString& name)
{
    // The name is compared with each bank's folder name, from 0 to kBankCount - 1.
    for (int bank = 0; bank < kBankCount; ++bank) {
        if (name == BankFolderPath({}, bank))
            return bank;
    }
    return std::nullopt;
}

// Removes a hidden backup folder when it holds only what a backup writes:
// manifest.json and bank folders of bank files. False, and nothing removed,
// when anything else is there.
bool RemoveBackupWork(const QString& path)
{
    const QFileInfoList entries = FolderEntries(path);
    // This first pass only checks, so a folder holding anything foreign is left wholly untouched.
    for (const QFileInfo& entry : entries) {
        const std::optional<int> bank = BankOfFolderName(entry.fileName());
        const bool manifest = entry.fileName() == QLatin1String(kBackupManifestName) && !entry.isSymLink() &&
                              entry.isFile();
        if (!manifest && !(bank && HoldsOnlyBankFiles(entry, *bank)))
            return false;
    }
    // The second pass deletes; only the final rmdir's result counts, and it fails if anything is
    // still inside.
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            for (const QFileInfo& file : FolderEntries(entry.absoluteFilePath()))
                ::unlink(NativePath(file.absoluteFilePath()).constData());
            ::rmdir(NativePath(entry.absoluteFilePath()).constData());
        } else {
            ::unlink(NativePath(entry.absoluteFilePath()).constData());
        }
    }
    return ::rmdir(NativePath(path).constData()) == 0;
}

// rename(2) that never replaces an existing entry; EINVAL where the file
// system cannot promise that.
int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // AT_FDCWD on both sides resolves relative paths the way rename(2) does.
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
}

}  // namespace

CResult MakeFolders(const QString& path, const QString& step)
{
    std::error_code error;
    // The error_code overload reports failure instead of throwing.
    std::filesystem::create_directories(std::filesystem::path(NativePath(path).toStdString()), error);
    if (error)
        return CResult::Fail(step, QString::fromLocal8Bit(error.message().c_str()));
    // An existing file of that name yields no error above, so the path is checked to be a folder.
    if (!QFileInfo(path).isDir())
        return CResult::Fail(step, QStringLiteral("%1 is not a folder").arg(path));
    return CResult::Ok();
}

CHiddenFolder::~CHiddenFolder()
{
    Release();
}

CResult CHiddenFolder::Make(const QString& parent, const QString& baseName)
{
    const QString step = QStringLiteral("create a folder in %1").arg(parent);
    // Each attempt draws a new random part; EEXIST moves on to another name, any other error stops
    // at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = parent + QStringLiteral("/.") + baseName + u'.' + HiddenFolderTag();
        if (::mkdir(NativePath(candidate).constData(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            return ErrnoFailure(step);
        }
        m_strPath = candidate;
        // O_NOFOLLOW and O_DIRECTORY open only the folder just made; the non-blocking flock lasts
        // as long as m_fd stays open, until Release or destruction.
        m_fd = ::open(NativePath(candidate).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX | LOCK_NB);
        return CResult::Ok();
    }
    return CResult::Fail(step, ErrnoText(EEXIST));
}

void CHiddenFolder::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset so a later Release or the destructor never closes the descriptor twice.
    m_fd = -1;
}

QString ThisHostTag()
{
    // Worked out once per process; every later call returns the same tag.
    static const QString tag = [] {
        QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty())
            id = QSysInfo::machineHostName().toUtf8();
        CSha256 sha;
        // The fixed prefix keys the hash, and only its first 12 hex digits (48 bits) are kept.
        const QByteArray keyed = "trellan backup host " + id;
        sha.Add(keyed.constData(), static_cast<std::size_t>(keyed.size()));
        return QString::fromLatin1(sha.HexDigest().left(12));
    }();
    return tag;
}

int RemoveStaleHiddenFolders(const QString& parent, const QString& baseNamePattern)
{
    // Group 1 is the host tag and group 2 the pid; the base-name pattern is wrapped in (?:) so an
    // alternation in it stays inside the group.
    const QRegularExpression tag(QStringLiteral("^\\.(?:%1)\\.([0-9a-f]{12})-([0-9]+)-[0-9a-z]{1,13}$").arg(baseNamePattern));
    int removed = 0;
    for (const QFileInfo& entry : FolderEntries(parent)) {
        const QRegularExpressionMatch match = tag.match(entry.fileName());
        if (entry.isSymLink() || !entry.isDir() || !match.hasMatch() || match.captured(1) != ThisHostTag())
            continue;
        const qint64 pid = match.captured(2).toLongLong();
        // Folders of this process or of a process still running are never touched.
        if (pid == QCoreApplication::applicationPid() || IsProcessRunning(pid))
            continue;
        // A backup of another process namespace on this computer still holds its lock.
        const CBankFolderLock lock(entry.absoluteFilePath(), false);
        // Busy means another process still holds the folder's lock.
        if (lock.Busy())
            continue;
        // Only folders removed completely are counted.
        removed += RemoveBackupWork(entry.absoluteFilePath()) ? 1 : 0;
    }
    return removed;
}

CResult SyncPath(const QString& path, const QString& step)
{
    // The path is opened read-only, which works for folders as well as files.
    return CallOnOpenPath(path, step, ::fsync);
}

CResult CheckFile(const QString& path, const QString& name, const QByteArray& sha256Hex, qint64 size,
                  IStreamDigest* alsoInto)
{
    const QFileInfo info(path);
    // A link counts as missing even when its target is a file.
    if (info.isSymLink() || !info.isFile())
        return CResult::Fail(name, QStringLiteral("missing"));
    QByteArray sha;
    qint64 read = 0;
    if (const CResult hashed = HashFile(path, name, sha, read, alsoInto); hashed.Failed())
        return hashed;
    // The size is compared before the hash, so a shorter file is reported by its byte count.
    if (read != size)
        return CResult::Fail(name, QStringLiteral("damaged: %1 bytes, not %2").arg(read).arg(size));
    if (sha != sha256Hex)
        return CResult::Fail(name, QStringLiteral("damaged: its SHA-256 differs"));
    return CResult::Ok();
}

CResult CheckFileOnDevice(const QString& path, const QString& name, const QByteArray& sha256Hex, qint64 size,
                          bool& fromDevice)
{
    CDeviceReadBack readBack;
    if (const CResult read = HashFileFromDevice(path, name, readBack); read.Failed())
        return read;
    // ANDed so one file read from memory clears the flag for a whole run of checks; the caller
    // starts it true.
    fromDevice = fromDevice && readBack.fromDevice;
    if (readBack.size != size)
        return CResult::Fail(name, QStringLiteral("read back from the disk: %1 bytes, not %2").arg(readBack.size).arg(size));
    if (readBack.sha256 != sha256Hex)
        return CResult::Fail(name, QStringLiteral("read back from the disk: the bytes differ from those written"));
    return CResult::Ok();
}

CResult MakeFolder(const QString& path, const QString& step)
{
    if (::mkdir(NativePath(path).constData(), 0777) == 0)
        return CResult::Ok();
    // EEXIST is accepted only when the existing entry is a real folder, not a link or a file.
    if (errno != EEXIST)
        return ErrnoFailure(step);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return CResult::Fail(step, QStringLiteral("%1 is not a folder").arg(path));
    return CResult::Ok();
}

CResult RenameIntoPlace(const QString& from, const QString& parent, const QString& baseName, QString& path)
{
    for (int n = 1; n < 100; ++n) {
        // n = 1 tries `baseName` itself, n = 2 "baseName (2)", and so on up to " (99)".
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
        // EEXIST or ENOTEMPTY means the name is taken, so the next one is tried; any other error
        // ends the search.
        if (errno != EEXIST && errno != ENOTEMPTY)
            return ErrnoFailure(QStringLiteral("name the backup folder"));
    }
    // All 99 names were taken.
    return CResult::Fail(QStringLiteral("name the backup folder"), ErrnoText(EEXIST));
}
