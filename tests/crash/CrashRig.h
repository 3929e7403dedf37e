// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs trellanctl under the file-system recorder, then replays every crash
// state of the run onto a copy of the starting volume and checks each after
// the program's recovery (a scan, `trellanctl list`).
#include "crash/CrashStates.h"
#include "faults/FaultRig.h"
#include "support/BackupFixtures.h"

#include <QStringList>
#include <array>

// A run of trellanctl with the recorder preloaded; `root` is the volume.
struct CRecordedRun {
    CRun run;
    std::vector<COp> ops;
    QString error;   // the log could not be read
};
CRecordedRun RecordTrellanctl(const CProgramFolder& program, const QString& root, const QStringList& args,
                              const QString& faultPoint = {});

// The rows `trellanctl --root ROOT list` prints, one per bank ("NAME\tTIME");
// empty when it failed.
QStringList ListRows(const CProgramFolder& program, const QString& root);

// Every file and folder of a volume, replacing what `root` held.
bool WriteSnapshot(const QString& root, const CFolderSnapshot& snapshot);

// The outcome of the states of one run.
struct CCrashFigures {
    int operations = 0;
    int flushes = 0;
    int states = 0;     // crash states visited
    int distinct = 0;   // distinct volumes among them (each recovered and checked)
    int losing = 0;     // states after whose recovery a bank is neither its old nor its new loop
    int unstable = 0;   // states whose second recovery changed the volume or the list
    int disagreeing = 0;   // states whose list does not show the loop the bank holds
    QStringList failures;  // the first few, described
    QString Text() const;
};

// Every bank, before the run and after it.
struct CBankVersions {
    std::array<CBankFiles, 11> old;
    std::array<CBankFiles, 11> fresh;
    QStringList oldRows;
    QStringList freshRows;
};
CBankVersions BankVersions(const CProgramFolder& program, const QString& work, const CFolderSnapshot& before,
                           const CFolderSnapshot& after);

CCrashFigures ExploreCrashStates(const CProgramFolder& program, const QString& work, const CFolderSnapshot& start,
                                 const std::vector<COp>& ops, const CBankVersions& versions,
                                 EExploration exploration);

// TRELLAN_CRASH_FULL=1 asks for the full exploration.
EExploration ExplorationFromEnvironment();
