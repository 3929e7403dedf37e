// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>

// One backup or restore at a time on a pedal volume, across processes: an
// exclusive flock on the volume's root folder, taken without waiting and
// held while the object lives (a killed process lets go with its files).
//
// How it composes with the bank commit's lock (library/BankCommit.h): an
// import, a rename or a delete does not take the volume lock; each commit
// locks the one bank folder it writes. A restore commits bank by bank under
// the same bank locks, so a bank is never written by two at once; a backup
// takes each bank's lock (and its recovery) while it reads the bank, so it
// waits for a commit in progress and never records half of one. Two backups
// or restores, or one of each, refuse each other with BusyText().
class CVolumeLock {
public:
    explicit CVolumeLock(const QString& root);
    ~CVolumeLock();
    CVolumeLock(const CVolumeLock&) = delete;
    CVolumeLock& operator=(const CVolumeLock&) = delete;

    // Success while the lock is held; otherwise BusyText() when another
    // backup or restore holds it, or why the root could not be opened.
    const CResult& Result() const { return m_result; }

    // "another program is writing to the pedal"
    static QString BusyText();

private:
    int m_fd = -1;
    CResult m_result;
};
