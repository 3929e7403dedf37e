// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The operations the file-system recorder (tools/fs-recorder) logged, read
// back for a replay.
#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

enum class EOpKind { Create, Write, Truncate, Rename, Unlink, MakeFolder, RemoveFolder, Flush, FlushAll, SyncRange };

struct COp {
    EOpKind kind = EOpKind::Create;
    QString path;        // relative to the volume root; "" is the root
    QString path2;       // a rename's new name
    qint64 number = 0;   // a write's offset, a truncate's length, a rename's flags
    bool folder = false; // a flush of a folder
    QByteArray data;     // a write's bytes
    bool IsFlush() const { return kind == EOpKind::Flush || kind == EOpKind::FlushAll; }
    QString Text() const;   // for messages: "rename BANK3/.a -> BANK3/b"
};

// Reads the log; false with `error` set when it is damaged or holds an
// operation a replay cannot follow.
bool ReadCrashLog(const QString& path, std::vector<COp>& ops, QString& error);

// A volume in memory: relative path ('/'-separated) -> content of each file;
// folders appear as "<path>/" with empty content (as SnapshotFolder makes it).
using CVolumeImage = std::map<QString, QByteArray>;

// One operation applied to the volume, as the device would show it: one
// whose file or folder is not there (an operation before it never reached
// the device) changes nothing, and data written to a file no entry names is
// lost. `keepBytes` cuts a write short.
void ApplyOp(CVolumeImage& volume, const COp& op, qint64 keepBytes = -1);
