// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QByteArray>
#include <QString>

// File-system steps of backups and restores. Each failure carries `step`
// (or the file's name) and the system's reason.

// Creates a folder and its missing parents.
CResult MakeFolders(const QString& path, const QString& step);

// Creates a new hidden folder ".<baseName>.<pid>-<random>" in `parent`.
CResult MakeHiddenFolder(const QString& parent, const QString& baseName, QString& path);

// Removes the hidden folders of `parent` that MakeHiddenFolder made for base
// names starting with `namePrefix` and whose process is gone (a backup that
// was killed), with what they hold. Returns how many went.
int RemoveStaleHiddenFolders(const QString& parent, const QString& namePrefix);

// Writes a file's or a folder's entries through to the disk.
CResult SyncPath(const QString& path, const QString& step);

// Writes everything of the file system that holds `path` through to the disk
// in one go: one flush of the disk for all files of a backup, where a sync of
// each file would wait for the disk once per file.
CResult SyncFileSystem(const QString& path, const QString& step);

// Checks that a file holds `size` bytes hashing to `sha256Hex`: the file
// named `name` is reported as missing or damaged otherwise.
CResult CheckFile(const QString& path, const QString& name, const QByteArray& sha256Hex, qint64 size);

// Gives the folder `from` the name `baseName` in `parent` without replacing
// anything there: " (2)", " (3)"... are added while a name is taken.
CResult RenameIntoPlace(const QString& from, const QString& parent, const QString& baseName, QString& path);
