// SPDX-License-Identifier: GPL-3.0-or-later
// The persistence model the crash states follow (docs/crash-model.md): what
// each flush covers, which states a run leaves, and how a state is replayed.
#include "crash/CrashStates.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

COp Op(EOpKind kind, const QString& path, const QString& path2 = {}, bool folder = false)
{
    COp op;
    op.kind = kind;
    op.path = path;
    op.path2 = path2;
    op.folder = folder;
    return op;
}

COp Write(const QString& path, qint64 offset, int size)
{
    COp op = Op(EOpKind::Write, path);
    op.number = offset;
    op.data = QByteArray(size, 'w');
    return op;
}

bool HasState(const std::vector<CCrashState>& states, int cut, int missing, int shortWrite = -1)
{
    return std::any_of(states.begin(), states.end(), [&](const CCrashState& s) {
        return s.cut == cut && s.missing == missing && s.shortWrite == shortWrite;
    });
}

// A pending file written and flushed, renamed in, a mark: the commit's shape.
const std::vector<COp> kCommit{
    Op(EOpKind::Create, "B/.p"),            // 0
    Write("B/.p", 0, 1300),                 // 1
    Op(EOpKind::Flush, "B/.p"),             // 2: the file's data
    Op(EOpKind::Rename, "B/x", "B/.x.aside"),   // 3
    Op(EOpKind::Flush, "B", {}, true),      // 4: the folder's entries
    Op(EOpKind::Rename, "B/.p", "B/x"),     // 5
    Op(EOpKind::Create, "B/.done"),         // 6
    Op(EOpKind::Flush, "B", {}, true),      // 7
    Op(EOpKind::Unlink, "B/.x.aside"),      // 8
    Op(EOpKind::Rename, "C/a", "B/a"),      // 9: across folders
    Op(EOpKind::Flush, "B", {}, true),      // 10
    Op(EOpKind::Flush, "C/a"),              // 11: a file's flush orders no entry
    Op(EOpKind::FlushAll, ""),              // 12
};

TEST(CrashModel, AFlushCoversWhatItNames)
{
    EXPECT_EQ(DurableAfter(kCommit), (std::vector<int>{4, 2, 2, 4, 4, 7, 7, 7, 10, 12, 10, 11, 12}));
    // Data follow their file through a rename; a flush of another file orders nothing.
    const std::vector<COp> renamed{Write("B/.p", 0, 10), Op(EOpKind::Rename, "B/.p", "B/x"), Op(EOpKind::Flush, "B/x"),
                                   Write("B/y", 0, 10), Op(EOpKind::Flush, "B/x"), Op(EOpKind::SyncRange, "B/y")};
    EXPECT_EQ(DurableAfter(renamed), (std::vector<int>{2, 6, 2, 6, 4, 6}));
}

TEST(CrashModel, StatesAreThePrefixesOneMissingOperationAndCutWrites)
{
    const std::vector<CCrashState> states = CrashStates(kCommit, EExploration::Bounded);
    struct Case {
        const char* label;
        int cut, missing, shortWrite;
        bool expected;
    };
    const Case cases[] = {
        {"nothing yet", 0, -1, -1, true},
        {"every prefix", 7, -1, -1, true},
        {"the mark without the renamed file: no flush between them", 7, 5, -1, true},
        {"the aside rename missing once flushed", 6, 3, -1, false},
        {"the pending file missing while its rename stands", 4, 0, -1, true},
        {"the aside file gone, the mark not yet", 9, 6, -1, false},
        {"the write cut when last issued", 2, -1, 1, true},
        {"a flushed write is never cut", 6, -1, 1, false},
        {"a flush is no state of its own", 3, -1, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasState(states, c.cut, c.missing, c.shortWrite), c.expected) << c.label;

    // 1300 bytes at 0: boundaries at 512 and 1024; the bounded set cuts at the middle one.
    std::vector<qint64> keeps;
    for (const CCrashState& s : states) {
        if (s.shortWrite == 1)
            keeps.push_back(s.keep);
    }
    EXPECT_EQ(keeps, (std::vector<qint64>{1024}));
}

TEST(CrashModel, TheFullExplorationCutsEverySectorAtEveryCut)
{
    const std::vector<COp> ops{Op(EOpKind::Create, "f"), Write("f", 100, 5000), Op(EOpKind::Create, "g")};
    const auto cutsOf = [&](EExploration exploration) {
        std::vector<std::pair<int, qint64>> cuts;
        for (const CCrashState& s : CrashStates(ops, exploration)) {
            if (s.shortWrite == 1)
                cuts.emplace_back(s.cut, s.keep);
        }
        return cuts;
    };
    // Sector boundaries inside [100, 5100): 512 ... 4608, nine of them.
    EXPECT_EQ(cutsOf(EExploration::Bounded), (std::vector<std::pair<int, qint64>>{{2, 2460}}));
    const auto full = cutsOf(EExploration::Full);
    ASSERT_EQ(full.size(), 18u);
    EXPECT_EQ(full.front(), (std::pair<int, qint64>{2, 412}));
    EXPECT_EQ(full.back(), (std::pair<int, qint64>{3, 4508}));
}

TEST(CrashModel, AReplayFollowsWhatReachedTheDevice)
{
    const CVolumeImage start{{"B/", ""}, {"B/x", "old"}, {"C/", ""}, {"C/a", "a"}};
    struct Case {
        const char* label;
        CCrashState state;
        CVolumeImage expected;
    };
    const Case cases[] = {
        {"the whole run", {int(kCommit.size())},
         {{"B/", ""}, {"B/x", QByteArray(1300, 'w')}, {"B/.done", ""}, {"B/a", "a"}, {"C/", ""}}},
        // Without the pending file's entry its data and rename go nowhere.
        {"the pending file's entry lost", {7, 0}, {{"B/", ""}, {"B/.x.aside", "old"}, {"B/.done", ""}, {"C/", ""}, {"C/a", "a"}}},
        {"a write cut at its first sector", {2, -1, 1, 512},
         {{"B/", ""}, {"B/x", "old"}, {"B/.p", QByteArray(512, 'w')}, {"C/", ""}, {"C/a", "a"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StateVolume(start, kCommit, c.state), c.expected) << c.label;

    // Writes past the end fill with zeros; a folder goes only once empty; a
    // folder renamed takes its files; a rename that must not replace does not.
    COp noReplace = Op(EOpKind::Rename, "E/f", "E/g");
    noReplace.number = RENAME_NOREPLACE;
    const std::vector<COp> ops{Write("B/x", 5, 2), Op(EOpKind::RemoveFolder, "C"), Op(EOpKind::Unlink, "C/a"),
                               Op(EOpKind::RemoveFolder, "C"), Op(EOpKind::MakeFolder, "D"),
                               Op(EOpKind::Create, "D/g"), Op(EOpKind::Rename, "D", "E"), Op(EOpKind::Create, "E/f"),
                               noReplace};
    EXPECT_EQ(StateVolume(start, ops, {int(ops.size())}),
              (CVolumeImage{{"B/", ""}, {"B/x", QByteArray("old\0\0ww", 7)}, {"E/", ""}, {"E/f", ""}, {"E/g", ""}}));
}

}  // namespace
