// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A file written under a hidden temporary name in its target's folder,
// ".<name>.<pid>-XXXXXX", and put in place (rename over the target) only by
// Commit, or with others by CommitBankFiles (library/BankCommit.h). Until then
// the target keeps its previous content; a pending file never committed is
// removed by the destructor, and one left by a killed process by
// RemoveStalePendingFiles.
class CPendingFile {
public:
    // How the temporary name says who wrote it. Outside the pedal (an export
    // into a folder another computer may share) it names this computer too:
    // ".<name>.<host>-<pid>-XXXXXX", so that only this computer's leftovers
    // are ever taken for its own.
    enum class EWriter { Process, HostAndProcess };

    explicit CPendingFile(const QString& targetPath, EWriter writer = EWriter::Process);
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;
    ~CPendingFile();   // removes the temporary file unless committed

    // Creates the temporary file; fails ("create NAME: reason") when the
    // folder does not take it.
    CResult Open();
    QIODevice& Device() { return m_file; }
    // Writes everything to the disk and closes; fails ("write NAME: reason")
    // on any write error.
    CResult Finish();
    // True once Finish succeeded and the file waits to be put in place.
    bool IsFinished() const { return m_bFinished && !m_bCommitted; }
    // True when a rename can put the file in place: the target is missing or
    // a file (a folder in its place would refuse it).
    bool CanReplaceTarget() const;
    // Renames the finished file over the target ("rename NAME: reason").
    CResult Commit();
    QString TargetPath() const { return m_strTarget; }
    // The temporary file's path while it waits (empty before Open): what a
    // check of the written bytes reads before the commit.
    QString TempPath() const { return m_strTemp; }
    // The target's file name, as causes name it.
    QString TargetName() const;

    // Removes the pending files of `targetPath` that an earlier process of
    // this computer left (killed before it committed or removed them): only
    // names of the EWriter::HostAndProcess form with this computer's name and
    // the id of a process that is gone. Nothing else beside the target is
    // touched, whatever it is called.
    static void RemoveLeftovers(const QString& targetPath);

    // This computer's name as pending names hold it: letters, digits and '-'.
    static QString HostTag();

private:
    CResult Failure(const QString& verb, const QString& reason) const;

    QString m_strTarget;
    EWriter m_writer;
    QString m_strTemp;
    QFile m_file;
    bool m_bOpen = false;
    bool m_bFinished = false;
    bool m_bCommitted = false;
};

// Open, write `bytes`, Finish: the cause of the first step that failed.
CResult WritePendingBytes(CPendingFile& file, const QByteArray& bytes);

// The text of an errno value ("No space left on device").
QString ErrnoText(int error);

// True while a process of that id runs (signals may be refused to it).
bool IsProcessRunning(qint64 pid);

// Removes the pending files in `folder` that no running process writes: those
// whose process id is gone, and those of the older ".<name>.XXXXXX" form for
// the bank files Looper.wav, Wav.inf and <n>.htn. Returns how many went.
int RemoveStalePendingFiles(const QString& folder);
