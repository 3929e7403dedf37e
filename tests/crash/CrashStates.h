// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The states a pulled cable can leave on the volume after a recorded run,
// under the persistence model of docs/crash-model.md:
//  - an operation is on the device once a flush that covers it has returned:
//    a flush of a file covers the writes and truncations of that file, a
//    flush of a folder the entries made, renamed and removed in it, a flush
//    of the whole file system everything; nothing else orders anything;
//  - until then any of the operations made may be on the device or not, in
//    any order, and the last write of a file may be cut at a 512-byte sector.
// A state is the operations issued before a cut point, all of them (a
// prefix), all but one that is not yet covered, or all with one uncovered
// write cut short. Both explorations visit every prefix and every state with
// one operation missing; they differ in the cut writes.
#include "crash/CrashLog.h"

#include <vector>

enum class EExploration {
    Bounded,   // a write cut at its middle sector boundary, as it was last issued
    Full,      // every uncovered last write of a file cut at every sector, at every cut point
};

struct CCrashState {
    int cut = 0;           // the operations before this index were issued
    int missing = -1;      // one of them that never reached the device
    int shortWrite = -1;   // a write among them that reached it only in part:
    qint64 keep = 0;       // its first `keep` bytes
    QString Text(const std::vector<COp>& ops) const;
};

// For each operation, the index of the first flush that covers it
// (ops.size() when none does; a flush's own entry is its index).
std::vector<int> DurableAfter(const std::vector<COp>& ops);

std::vector<CCrashState> CrashStates(const std::vector<COp>& ops, EExploration exploration);

// The volume a state leaves: its operations applied to the starting volume.
CVolumeImage StateVolume(const CVolumeImage& start, const std::vector<COp>& ops, const CCrashState& state);
