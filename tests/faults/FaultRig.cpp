// SPDX-License-Identifier: GPL-3.0-or-later
#include "faults/FaultRig.h"

#include "library/BankPaths.h"
#include "support/StoppedProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace {

// Runs trellanctl and helper programs as child processes from a private program folder, giving
// each run up to two minutes. It also reads and writes a bank's files on a volume. CProgramFolder
// builds the folder and an environment that points HOME and the XDG folders into it and passes a
// fault point. RunProgram starts a process, waits, and packs its exit into a CRun. CStoppedRun
// instead starts the process with a ":stop" fault point, waits for the point's mark on stderr and
// for the process to stop, and resumes it on Continue. The file helpers keep a missing file as a
// null array, distinct from an empty one.
constexpr int kRunTimeoutMs = 120000;

bool WriteExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    // Sets mode 0755 so that the written shell script can be run.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray ReadFileOrNull(const QString& path)
{
    QFile file(path);
    // Anything that is not a regular file, or cannot be opened, reads as null, meaning missing.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // An empty file is returned as a non-null empty array, so callers can tell it from a missing
    // one.
    if (bytes.isNull())
        bytes = QByteArray("");   // present but empty
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // A null array writes nothing and reports success: any file already at the path is neither
    // created nor removed.
    if (bytes.isNull())
        return true;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The process state letter of /proc/<pid>/stat ('T': stopped).
void StartRun(QProcess& process, const CProgramFolder& folder, const QString& program, const QStringList& args,
              const QString& faultPoint)
{
    process.setProcessEnvironment(folder.Environment(faultPoint));
    process.start(folder.Program(program), args);
    // Closing stdin gives the child end of input at once.
    process.closeWriteChannel();
}

CRun FinishedRun(QProcess& process, const QByteArray& errBefore = {})
{
    CRun run;
    // A process that never started also makes waitForFinished return false, but it is NotRunning,
    // so it falls through and reports its status.
    if (!process.waitForFinished(kRunTimeoutMs) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        // A hung run is killed and reported with code -2, which is neither an exit code nor a
        // signal number.
        run.err = QStringLiteral("(did not end within two minutes) ");
        run.code = -2;
        return run;
    }
    run.status = process.exitStatus();
    run.code = process.exitCode();   // the signal's number after a crash exit
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    // Stderr already read by CStoppedRun comes first, so the text is whole and in order.
    run.err += QString::fromUtf8(errBefore + process.readAllStandardError());
    return run;
}

}  // namespace

bool CProgramFolder::Make(const QString& transcoderScript)
{
    const QDir dir(m_strFolder);
    if (!dir.mkpath(QStringLiteral("bin")) || !dir.mkpath(QStringLiteral("home")))
        return false;
    // QFile::copy does not overwrite, so Make fails on a folder that already holds trellanctl.
    if (!QFile::copy(QStringLiteral(TRELLAN_BUNDLE_DIR "/trellanctl"), Program(QStringLiteral("trellanctl"))))
        return false;
    const QString transcoder = Program(QStringLiteral("bin/ffmpeg"));
    if (transcoderScript.isEmpty())
        return QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), transcoder);
    return WriteExecutable(transcoder, "#!/bin/sh\n" + transcoderScript.toUtf8() + "\n");
}

bool CProgramFolder::AddProgram(const QString& path)
{
    return QFile::copy(path, Program(QFileInfo(path).fileName()));
}

QProcessEnvironment CProgramFolder::Environment(const QString& faultPoint) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = Program(QStringLiteral("home"));
    // Home and the XDG cache, state and config folders all point into the program folder, so runs
    // share no settings or caches with the user or with other program folders.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Any inherited fault point is removed first, so a run without one never hits a fault.
    env.remove(QStringLiteral("TRELLAN_FAULT_POINT"));
    if (!faultPoint.isEmpty())
        env.insert(QStringLiteral("TRELLAN_FAULT_POINT"), faultPoint);
    return env;
}

QStringList CProgramFolder::WorkFiles() const
{
    QStringList files;
    for (const QString& folder : {Program(QStringLiteral("bin/bak")), Program(QStringLiteral("home/.cache/trellan"))}) {
        // Collects the files named default-* in the backup and cache folders, hidden ones
        // included.
        for (const QString& name : QDir(folder).entryList({QStringLiteral("default-*")}, QDir::Files | QDir::Hidden))
            files << folder + u'/' + name;
    }
    return files;
}

bool CRun::Killed() const
{
    // A kill -9 shows as a crash exit whose code is the signal number.
    return status == QProcess::CrashExit && code == SIGKILL;
}

std::string CRun::Text() const
{
    return QStringLiteral("[%1 %2] stdout: %3 stderr: %4")
        .arg(status == QProcess::NormalExit ? QStringLiteral("exit") : QStringLiteral("signal"))
        .arg(code)
        .arg(out, err)
        .toStdString();
}

CRun RunProgram(const CProgramFolder& folder, const QString& program, const QStringList& args,
                const QString& faultPoint)
{
    QProcess process;
    StartRun(process, folder, program, args, faultPoint);
    return FinishedRun(process);
}

CRun RunTrellanctl(const CProgramFolder& folder, const QStringList& args, const QString& faultPoint)
{
    return RunProgram(folder, QStringLiteral("trellanctl"), args, faultPoint);
}

CStoppedRun::CStoppedRun(const CProgramFolder& folder, const QString& program, const QStringList& args,
                         const QString& point)
    : m_strPoint(point)
{
    StartRun(m_process, folder, program, args, point + QStringLiteral(":stop"));
    m_process.setReadChannel(QProcess::StandardError);   // the point's mark comes there
}

CStoppedRun::~CStoppedRun()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A run still alive when this is destroyed is killed, sent SIGCONT, and waited for.
    m_process.kill();
    SignalProcess(m_process, SIGCONT);
    m_process.waitForFinished();
}

bool CStoppedRun::WaitStopped()
{
    // The mark names the point without its hit count: "commit.loop#2" waits for "fault point
    // commit.loop" followed by a newline.
    const QByteArray mark = "fault point " + m_strPoint.section(u'#', 0, 0).toUtf8() + "\n";
    while (!m_err.contains(mark)) {
        // Returns false when the process ends first, or prints nothing for a minute.
        if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(60000))
            return false;
        m_err += m_process.readAllStandardError();
    }
    // Seeing the mark is not enough; the process must also have reached the stopped state.
    return WaitUntilStopped(m_process.processId());
}

CRun CStoppedRun::Continue()
{
    SignalProcess(m_process, SIGCONT);
    // Passes on the stderr read while waiting, so the CRun holds all of it.
    return FinishedRun(m_process, m_err);
}

std::string CStoppedRun::Text() const
{
    return QString::fromUtf8(m_err).toStdString();
}

void PrintTo(const CBankFiles& files, std::ostream* os)
{
    const auto size = [](const QByteArray& bytes) {
        return bytes.isNull() ? std::string("missing") : std::to_string(bytes.size()) + " bytes";
    };
    *os << "{Looper.wav " << size(files.loop) << ", Wav.inf " << size(files.info) << ", name file "
        << size(files.name) << '}';
}

CBankFiles ReadBankFiles(const QString& root, int bank)
{
    return {ReadFileOrNull(LoopWavPath(root, bank)), ReadFileOrNull(WavInfoPath(root, bank)),
            ReadFileOrNull(LoopNamePath(root, bank))};
}

bool WriteBankFiles(const QString& root, int bank, const CBankFiles& files)
{
    // Stops at the first failing step, and the missing files in `files` are left unwritten.
    return QDir().mkpath(BankFolderPath(root, bank)) && WriteFile(LoopWavPath(root, bank), files.loop) &&
           WriteFile(WavInfoPath(root, bank), files.info) && WriteFile(LoopNamePath(root, bank), files.name);
}

QStringList VolumeFiles(const QString& root)
{
    QStringList files;
    // Hidden and system files are included, so no file left on the volume escapes the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

QStringList BankFileNames(int bank)
{
    // For bank 5 this gives BANK5/5.htn, BANK5/Looper.wav and BANK5/Wav.inf.
    const QString folder = QStringLiteral("BANK%1/").arg(bank);
    return {folder + QStringLiteral("%1.htn").arg(bank), folder + QStringLiteral("Looper.wav"),
            folder + QStringLiteral("Wav.inf")};
}

QString ListedRow(const CProgramFolder& folder, const QString& root, int bank)
{
    const CRun run = RunTrellanctl(folder, {"--root", root, "list"});
    if (!run.Exited(0))
        return {};
    // The tab in the prefix keeps bank 1 from matching the row of bank 10.
    const QString prefix = QString::number(bank) + u'\t';
    for (const QString& line : run.out.split(u'\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    // Returns an empty string when list fails or prints no row for the bank.
    return {};
}

bool FillVolume(const QString& path, qint64 keepFree)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Writes 128 KiB blocks until a write comes back short or a flush fails, as happens once the
    // volume is full.
    const QByteArray block(1 << 17, '\x5a');
    while (file.write(block) == block.size() && file.flush()) {
    }
    file.close();
    // The last write may have been cut; what reached the disk is the size.
    const qint64 size = QFileInfo(path).size();
    // Then gives back keepFree bytes by shrinking the file; it fails when the file is no larger
    // than keepFree.
    return size > keepFree && file.resize(size - keepFree);
}
