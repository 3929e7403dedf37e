// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <stop_token>

// How far a backup or a restore has come: files and bytes copied (or, while
// a restore checks the backup first, checked) of all.
struct CBackupProgress {
    bool checking = false;
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

// Where a backup or a restore reports its progress (from the thread that runs it).
class IBackupProgress {
public:
    virtual ~IBackupProgress() = default;
    virtual void SetBackupProgress(const CBackupProgress& progress) = 0;
};

struct CBackupRequest {
    QString root;                     // the pedal's volume, ending in '/'
    QString targetFolder;             // the new backup folder goes in here (created when missing)
    std::optional<int> pedalKind;     // the pedal that answered, if any
    QString firmware;                 // its firmware version; empty when unknown
    QDateTime when = QDateTime::currentDateTime();   // names the folder
};

struct CBackupOutcome {
    CResult result;
    bool cancelled = false;
    QString folder;       // the complete backup folder (on success)
    int banks = 0;
    int files = 0;
    qint64 bytes = 0;
    bool readBackFromDisk = false;   // every copy was read back from its disk, none from memory
};

// "Trellan backup YYYY-MM-DD HH-MM-SS" of a local time.
QString BackupFolderName(const QDateTime& when);
// A regular expression matching every name BackupFolderName gives.
QString BackupFolderNamePattern();

// What the check after a copy read, for the user: "every file written to
// the <disk>, read back from it past the cache and checked (SHA-256)", or
// that the files were checked from memory (a file system with no disk).
QString ReadBackText(bool fromDisk, const QString& disk);

// Copies every bank file of the pedal (Looper.wav, Wav.inf and the name file
// of each bank that has files) into a new folder of the target folder, laid
// out as on the pedal, with manifest.json. It holds the volume's lock
// (library/VolumeLock.h) throughout, and each bank's commit lock while it
// copies the bank, after recovering what an unfinished commit left there: a
// bank is copied as one whole state. The folder is written under a hidden
// temporary name (CHiddenFolder); each file's hash is taken as it is read,
// each copy is written to the disk, its cached pages dropped and read back
// from the disk against that hash, the folder entries are written to the disk,
// and only then does the folder get its final name. A failed or stopped backup
// leaves no folder behind.
class CBackupJob {
public:
    CBackupJob(CBackupRequest request, IBackupProgress& progress);
    CBackupOutcome Run(std::stop_token stop = {});

private:
    CBackupRequest m_request;
    IBackupProgress& m_progress;
};
