// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"
#include "library/BackupHashing.h"

#include <QByteArray>
#include <QString>

// File-system steps of backups and restores. Each failure carries `step`
// (or the file's name) and the system's reason.

// Creates a folder and its missing parents.
CResult MakeFolders(const QString& path, const QString& step);

// The folder a backup writes under a hidden name until it is complete:
// ".<baseName>.<host>-<pid>-<random>" in its parent, where <host> is
// ThisHostTag(). It is locked (flock) while the object lives, so that a
// cleanup (RemoveStaleHiddenFolders) never takes a folder still written.
class CHiddenFolder {
public:
    CHiddenFolder() = default;
    ~CHiddenFolder();
    CHiddenFolder(const CHiddenFolder&) = delete;
    CHiddenFolder& operator=(const CHiddenFolder&) = delete;

    // Creates and locks the folder.
    CResult Make(const QString& parent, const QString& baseName);
    const QString& Path() const { return m_strPath; }
    // The folder was renamed: it is no longer this object's to lock.
    void Release();

private:
    QString m_strPath;
    int m_fd = -1;
};

// 12 hex digits naming this computer in hidden folder names: a hash of its
// machine id (of its host name when it has none), never the id itself.
QString ThisHostTag();

// Removes the hidden folders of `parent` that CHiddenFolder made for base
// names matching `baseNamePattern` (a regular expression of the whole base
// name) and that no backup writes any more: made on this computer, by a
// process that is gone, not locked, and holding only what a backup writes
// (manifest.json and bank folders of bank files). Anything else stays, a
// folder of another computer or a user's included. Returns how many went.
int RemoveStaleHiddenFolders(const QString& parent, const QString& baseNamePattern);

// Writes a file's or a folder's entries through to the disk.
CResult SyncPath(const QString& path, const QString& step);

// Writes everything of the file system that holds `path` through to the disk
// in one go: one flush of the disk for all files of a backup, where a sync of
// each file would wait for the disk once per file.
CResult SyncFileSystem(const QString& path, const QString& step);

// Checks that a file holds `size` bytes hashing to `sha256Hex`: the file
// named `name` is reported as missing or damaged otherwise. `alsoInto`, when
// given, takes the bytes read.
CResult CheckFile(const QString& path, const QString& name, const QByteArray& sha256Hex, qint64 size,
                  IStreamDigest* alsoInto = nullptr);

// CheckFile of what the device holds, read back past the page cache
// (HashFileFromDevice). A difference is reported as the bytes read back from
// the disk differing from those written. `fromDevice` is cleared when the
// bytes came from memory (a file system with no device).
CResult CheckFileOnDevice(const QString& path, const QString& name, const QByteArray& sha256Hex, qint64 size,
                          bool& fromDevice);

// Creates a folder whose parent exists (never the parent: a volume that is
// gone must not be made again on the computer's own disk). An existing folder
// is fine; a link or a file of that name is not.
CResult MakeFolder(const QString& path, const QString& step);

// Gives the folder `from` the name `baseName` in `parent` without replacing
// anything there: " (2)", " (3)"... are added while a name is taken.
CResult RenameIntoPlace(const QString& from, const QString& parent, const QString& baseName, QString& path);
