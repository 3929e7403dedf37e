// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash/CrashStates.h"

#include <QHash>
#include <algorithm>
#include <set>

namespace {

// Enumerates the volumes a crash can leave after a recorded list of operations, and rebuilds any
// one of them, with cut writes kept to 512-byte sector boundaries. DurableAfter finds, for each
// operation, the first flush that covers it. It uses FileIds to follow files across renames and
// FolderFlushFrom for entries. CrashStates walks every cut point and, from those indices, emits
// three kinds of state: the prefix, the prefix with one uncovered operation left out, and the
// prefix with an uncovered last write cut at a boundary from CutLengths. StateVolume replays one
// state onto a copy of the starting volume.
constexpr qint64 kSector = 512;

QString Parent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Returns the part before the last slash, or an empty string when there is none: "a/b/c" gives
    // "a/b", and "c" gives an empty string.
    return slash < 0 ? QString() : path.left(slash);
}

bool IsEntryOp(EOpKind kind)
{
    return kind == EOpKind::Create || kind == EOpKind::Rename || kind == EOpKind::Unlink ||
           kind == EOpKind::MakeFolder || kind == EOpKind::RemoveFolder;
}

bool IsDataOp(EOpKind kind)
{
    return kind == EOpKind::Write || kind == EOpKind::Truncate;
}

// Which file each data operation and each file flush concerns, following
// the file through its renames: files are known by an id, not a name.
std::vector<int> FileIds(const std::vector<COp>& ops)
{
    QHash<QString, int> ids;
    int next = 0;
    // Gives a fresh id to a path seen for the first time, so a file never created in the log still
    // gets one when it is written, flushed or renamed.
    const auto idOf = [&](const QString& path) {
        if (!ids.contains(path))
            ids.insert(path, next++);
        return ids.value(path);
    };
    // Operations other than create, write, truncate and flush keep -1.
    std::vector<int> files(ops.size(), -1);
    for (size_t i = 0; i < ops.size(); ++i) {
        const COp& op = ops[i];
        switch (op.kind) {
        case EOpKind::Create:
            // A create always starts a new file and replaces any id the path had, so writes to a
            // path recreated after an unlink are a different file from the writes before it.
            ids.insert(op.path, next++);
            files[i] = ids.value(op.path);
            break;
        case EOpKind::Rename:
            // The new name takes over the old file's id, and the old name is dropped; a later use
            // of the old name gets a new id.
            ids.insert(op.path2, idOf(op.path));
            ids.remove(op.path);
            break;
        case EOpKind::Unlink:
            ids.remove(op.path);
            break;
        case EOpKind::Write:
        case EOpKind::Truncate:
        case EOpKind::Flush:
            files[i] = idOf(op.path);
            break;
        default:
            break;
        }
    }
    return files;
}

// The first flush at or after `from` that covers the entries of `folder`.
int FolderFlushFrom(const std::vector<COp>& ops, size_t from, const QString& folder)
{
    for (size_t f = from; f < ops.size(); ++f) {
        const COp& flush = ops[f];
        // A folder flush matches only on its exact path, so a flush of a parent or a child folder
        // does not cover these entries.
        if (flush.kind == EOpKind::FlushAll || (flush.kind == EOpKind::Flush && flush.folder && flush.path == folder))
            return int(f);
    }
    return int(ops.size());
}

// The bytes a cut write keeps: every sector boundary inside it.
std::vector<qint64> CutLengths(const COp& write, EExploration exploration)
{
    std::vector<qint64> keeps;
    const qint64 end = write.number + write.data.size();
    // Only boundaries strictly inside the write count: the first is the boundary after its start,
    // and a boundary equal to its end is excluded. A write at 100 of 1200 bytes ends at 1300 and
    // yields keeps 412 and 924; a write inside one sector yields none.
    for (qint64 boundary = (write.number / kSector + 1) * kSector; boundary < end; boundary += kSector)
        keeps.push_back(boundary - write.number);
    if (exploration == EExploration::Full || keeps.size() <= 1)
        return keeps;
    // Bounded keeps only the middle length: of 412 and 924 it takes index 1, which is 924.
    return {keeps[keeps.size() / 2]};
}

}  // namespace

QString CCrashState::Text(const std::vector<COp>& ops) const
{
    QString text = QStringLiteral("after %1 of %2 operations").arg(cut).arg(ops.size());
    if (missing >= 0)
        text += QStringLiteral(", without #%1 (%2)").arg(missing).arg(ops[size_t(missing)].Text());
    if (shortWrite >= 0)
        text += QStringLiteral(", #%1 (%2) cut to %3 bytes").arg(shortWrite).arg(ops[size_t(shortWrite)].Text()).arg(keep);
    return text;
}

std::vector<int> DurableAfter(const std::vector<COp>& ops)
{
    const std::vector<int> files = FileIds(ops);
    // Every operation starts as never covered, and kinds that are neither a flush, an entry nor a
    // data operation keep that value.
    std::vector<int> durable(ops.size(), int(ops.size()));
    for (size_t i = 0; i < ops.size(); ++i) {
        const COp& op = ops[i];
        if (op.IsFlush()) {
            durable[i] = int(i);
        } else if (IsEntryOp(op.kind)) {
            durable[i] = FolderFlushFrom(ops, i + 1, Parent(op.path));
            // A rename between folders touches both of them, so it is covered only once both
            // folders are flushed, that is, at the later of the two flushes.
            if (op.kind == EOpKind::Rename && Parent(op.path2) != Parent(op.path))
                durable[i] = std::max(durable[i], FolderFlushFrom(ops, i + 1, Parent(op.path2)));
        } else if (IsDataOp(op.kind)) {
            for (size_t f = i + 1; f < ops.size(); ++f) {
                const COp& flush = ops[f];
                // A data operation is covered by a whole-system flush, or by a file flush whose
                // file id matches; a flush made under the file's later name therefore counts too.
                if (flush.kind == EOpKind::FlushAll ||
                    (flush.kind == EOpKind::Flush && !flush.folder && files[f] == files[i])) {
                    durable[i] = int(f);
                    break;
                }
            }
        }
    }
    return durable;
}

std::vector<CCrashState> CrashStates(const std::vector<COp>& ops, EExploration exploration)
{
    const std::vector<int> durable = DurableAfter(ops);
    const std::vector<int> files = FileIds(ops);
    std::vector<CCrashState> states;
    for (int cut = 0; cut <= int(ops.size()); ++cut) {
        // A flush changes nothing on its own: its state is the one before it.
        if (cut > 0 && ops[size_t(cut - 1)].IsFlush())
            continue;
        states.push_back({cut});
        std::vector<int> pending;
        for (int i = 0; i < cut; ++i) {
            // An operation is uncovered at this cut when its covering flush is at or after cut,
            // meaning it has not yet been issued; flushes themselves are never left out.
            if (!ops[size_t(i)].IsFlush() && durable[size_t(i)] >= cut)
                pending.push_back(i);
        }
        // Without the last operation the state is the prefix before it.
        for (const int i : pending) {
            if (i != cut - 1)
                states.push_back({cut, i});
        }
        // The last write of each file, cut short while it is not covered.
        std::set<int> seenFiles;
        for (int i = cut - 1; i >= 0; --i) {
            const COp& op = ops[size_t(i)];
            // Scanning backward, the first write met for each file id is that file's last write.
            // The id is recorded even when the write is then skipped, so an earlier write of the
            // same file is never cut. Truncations do not mark the file.
            if (op.kind != EOpKind::Write || !seenFiles.insert(files[size_t(i)]).second)
                continue;
            // A covered write reached the device whole. Bounded cuts only the write issued just
            // before the cut.
            if (durable[size_t(i)] < cut || (exploration == EExploration::Bounded && i != cut - 1))
                continue;
            for (const qint64 keep : CutLengths(op, exploration))
                states.push_back({cut, -1, i, keep});
        }
    }
    return states;
}

CVolumeImage StateVolume(const CVolumeImage& start, const std::vector<COp>& ops, const CCrashState& state)
{
    CVolumeImage volume = start;
    // Replays the operations in log order up to cut, skipping the missing one. Only the cut write
    // gets the kept length; every other operation gets -1.
    for (int i = 0; i < state.cut; ++i) {
        if (i != state.missing)
            ApplyOp(volume, ops[size_t(i)], i == state.shortWrite ? state.keep : -1);
    }
    return volume;
}
