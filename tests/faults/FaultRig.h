// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fault tests share: a program folder holding a copy of trellanctl,
// runs that a fault point kills or stops, and the checks that every bank on a
// FAT32 volume is wholly one loop.
#include "support/FatImage.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

// A program folder of its own: trellanctl (a copy, so that bin/ffmpeg beside
// it is this folder's), bin/ffmpeg (the system's ffmpeg, or a stand-in
// script) and XDG folders under it for the files the program writes itself.
class CProgramFolder {
public:
    explicit CProgramFolder(const QString& folder) : m_strFolder(folder) {}
    // `transcoderScript` empty: bin/ffmpeg links to the system's ffmpeg.
    bool Make(const QString& transcoderScript = {});
    // Copies another program (built elsewhere) into the folder.
    bool AddProgram(const QString& path);
    QString Folder() const { return m_strFolder; }
    QString Program(const QString& name) const { return m_strFolder + u'/' + name; }
    // The environment of a run; `faultPoint` is TRELLAN_FAULT_POINT's value.
    QProcessEnvironment Environment(const QString& faultPoint = {}) const;
    // Import working files (default-*.wav) left in either working folder.
    QStringList WorkFiles() const;

private:
    QString m_strFolder;
};

// One finished run.
struct CRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;   // the exit code, or the signal that ended it
    QString out;
    QString err;
    bool Killed() const;   // by SIGKILL
    bool Exited(int exitCode) const { return status == QProcess::NormalExit && code == exitCode; }
    std::string Text() const;   // for failure messages
};

// Runs `program` of the folder to its end (at most two minutes).
CRun RunProgram(const CProgramFolder& folder, const QString& program, const QStringList& args,
                const QString& faultPoint = {});
CRun RunTrellanctl(const CProgramFolder& folder, const QStringList& args, const QString& faultPoint = {});

// A run started with a fault point whose action is "stop": the test acts
// while the process is stopped there, then lets it go on.
class CStoppedRun {
public:
    CStoppedRun(const CProgramFolder& folder, const QString& program, const QStringList& args,
                const QString& point);
    CStoppedRun(const CStoppedRun&) = delete;
    CStoppedRun& operator=(const CStoppedRun&) = delete;
    ~CStoppedRun();   // kills a run still going
    // Waits until the process has stopped at the point; false when it ended
    // or did not stop within a minute.
    bool WaitStopped();
    // Sends SIGCONT and waits for the end.
    CRun Continue();
    std::string Text() const;

private:
    QProcess m_process;
    QString m_strPoint;
    QByteArray m_err;
};

// The three files of a bank; a missing file is a null QByteArray.
struct CBankFiles {
    QByteArray loop;   // Looper.wav
    QByteArray info;   // Wav.inf
    QByteArray name;   // <bank>.htn
    bool operator==(const CBankFiles&) const = default;
    bool IsEmpty() const { return loop.isNull() && info.isNull() && name.isNull(); }
};
// Sizes only: the loop's bytes are too many to print.
void PrintTo(const CBankFiles& files, std::ostream* os);
CBankFiles ReadBankFiles(const QString& root, int bank);
bool WriteBankFiles(const QString& root, int bank, const CBankFiles& files);

// Every file under root (hidden ones too) as a path relative to it, sorted.
QStringList VolumeFiles(const QString& root);
// The files a bank's loop consists of, relative to the root.
QStringList BankFileNames(int bank);

// The catalogue's row of a bank ("NAME\tDURATION", "\t" for no loop) as
// `trellanctl list` prints it; an empty text when list failed.
QString ListedRow(const CProgramFolder& folder, const QString& root, int bank);

// Fills the volume's free space with a file at `path`, then frees `keepFree`
// bytes of it again.
bool FillVolume(const QString& path, qint64 keepFree);
