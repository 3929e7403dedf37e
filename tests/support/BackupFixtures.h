// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pedal volumes and folder snapshots for the backup and restore tests.
#include <QByteArray>
#include <QString>
#include <map>

// Relative path ('/'-separated) -> content of every file under a folder,
// hidden ones included; folders appear as "<path>/" with empty content.
using CFolderSnapshot = std::map<QString, QByteArray>;
CFolderSnapshot SnapshotFolder(const QString& folder);

// Fills the volume at `root` (ending in '/') as a full pedal: a loop in
// each of the eleven banks, each with its own samples (`seed` varies them),
// Wav.inf and a name with non-ASCII characters; bank 4 holds the kind-1
// header variant, bank 7 has no name file (a loop the pedal recorded) and
// bank 9's loop spans several copy blocks (`bigLoopBytes` of samples).
bool MakeFullPedal(const QString& root, int seed = 1, int bigLoopBytes = 3 * 1024 * 1024 + 123);

// The name MakeFullPedal gives a bank.
QString FullPedalName(int bank, int seed = 1);
