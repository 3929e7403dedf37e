// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>
#include <memory>
#include <span>

class CPendingFile;

// Puts every entry made, renamed or removed in the folder on the device (a
// bank folder made in the volume root stands once the root is flushed).
CResult FlushFolder(const QString& folder);

// The lock a commit holds on its bank folder: an exclusive flock on the
// folder, across processes and between threads of one (each lock opens the
// folder anew). While one is held, no commit or recovery changes the folder.
// On a file system without locks, or a folder that cannot be opened, nothing
// is held and nothing is refused. With `wait` false a lock held elsewhere is
// not waited for (Busy()).
class CBankFolderLock {
public:
    CBankFolderLock(const QString& folder, bool wait);
    ~CBankFolderLock();
    CBankFolderLock(const CBankFolderLock&) = delete;
    CBankFolderLock& operator=(const CBankFolderLock&) = delete;

    // Another commit holds the folder.
    bool Busy() const { return m_bBusy; }
    // Puts the folder's entries on the device: the steps before it land
    // before any step after it. A file system that cannot flush one folder
    // (EINVAL) flushes all of itself instead.
    CResult Sync() const;

private:
    int m_fd;
    int m_nOpenError;
    bool m_bBusy = false;
};

// The all-or-nothing replacement of files of one bank folder: Looper.wav,
// Wav.inf and the name file, or any set of them (an import, a restore).
//
// CommitBankFiles, on finished pending files whose targets share a folder,
// and the files of that folder that the new set drops (`removed`):
//  1. locks the folder against other commits and recoveries (flock), and
//     recovers what an earlier process left (RecoverBankFolder);
//  2. aside: renames each target that exists, and each file to drop, to
//     ".<name>.aside", and marks each target that does not exist with an
//     empty ".<name>.none";
//  3. in: renames each pending file over its target;
//  4. done: creates ".commit-done": from here the new files stand;
//  5. cleanup: removes the aside files and marks, then ".commit-done".
// The folder is flushed after steps 2, 3 and 4 and within 5, before
// ".commit-done" goes: a pulled cable keeps only what was flushed, in any
// order, so each step reaches the device before the next begins
// (docs/crash-model.md). When a step of 2 to 4 or a flush before the mark
// fails, the old files go back in place and the new ones are removed. A flush
// that fails after the mark fails the commit with the new files in place
// ("the new files are in place, but: flush the folder: REASON"). A process
// killed or cut between 2 and 5 leaves the marks of step 2 behind;
// RecoverBankFolder then puts the old files back (no ".commit-done": the new
// set may be incomplete) or ends the cleanup (".commit-done"). So a bank
// holds wholly its old files or wholly its new ones, once recovered. The
// cause of a failure names the step and the reason. A file to drop that is
// not there is no failure. A bank folder that is a symbolic link
// (library/BankFileOpen.h) is refused before anything is done.
CResult CommitBankFiles(std::span<CPendingFile* const> files, std::span<const QString> removed = {});

// Brings a bank folder left in the middle of a commit to a whole state, as
// above (flushing the folder between its steps and at the end), and removes the pending files of processes that are gone
// (RemoveStalePendingFiles). With `wait` false a folder that a running commit
// holds is left to it (success). A bank folder that is a symbolic link is
// refused and left untouched.
CResult RecoverBankFolder(const QString& folder, bool wait = true);

// The marks a commit leaves while it runs, for the names a target may have.
QString AsideName(const QString& targetName);     // ".<name>.aside"
QString AbsentName(const QString& targetName);    // ".<name>.none"
QString CommitDoneName();                         // ".commit-done"

// For a reader that must see a bank whole (a backup): locks the bank folder,
// waiting while a commit runs, then recovers what an unfinished commit left
// there, as RecoverBankFolder does. The folder stays locked while `lock`
// lives, also when the recovery failed (the failure names the folder).
CResult LockAndRecoverBankFolder(const QString& folder, std::unique_ptr<CBankFolderLock>& lock);
