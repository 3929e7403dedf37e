// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/PendingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// ".<name>.<pid>-XXXXXX": the name of the target, the writing process.
const QRegularExpression& PendingNamePattern()
{
    // Group 1 is the target's name and group 2 the writing process's id, with the six characters
    // mkostemp put in place of XXXXXX at the end.
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.([0-9]+)-[A-Za-z0-9]{6}$"));
    return pattern;
}

// What older versions left: ".<bank file>.XXXXXX", without a process id.
const QRegularExpression& OlderPendingNamePattern()
{
    // These names carry no process id, so only the three bank-file names count, matched ignoring
    // case.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.(Looper\\.wav|Wav\\.inf|[0-9]+\\.htn)\\.[A-Za-z0-9]{6}$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool IsEndedProcess(qint64 pid)
{
    // This process's own id is never taken as ended, so files it is still writing are left alone.
    return pid != QCoreApplication::applicationPid() && !IsProcessRunning(pid);
}

bool IsStalePendingName(const QString& name)
{
    // A name with a process id is stale only once that process has gone; an older-form name has no
    // id and is always stale.
    const QRegularExpressionMatch match = PendingNamePattern().match(name);
    if (match.hasMatch())
        return IsEndedProcess(match.captured(2).toLongLong());
    return OlderPendingNamePattern().match(name).hasMatch();
}

// A pending file of one target that this computer's ended process left:
// exactly ".<target name>.<host>-<pid>-XXXXXX".
bool IsOwnStalePendingOf(const QString& name, const QString& prefix)
{
    static const QRegularExpression withPid(QStringLiteral("^([0-9]+)-[A-Za-z0-9]{6}$"));
    // For example, target take.wav and host tag studio give ".take.wav.studio-";
    // ".take.wav.studio-4242-a1B2c3" leaves "4242-a1B2c3" to match, and 4242 is the id checked.
    const QString ours = prefix + CPendingFile::HostTag() + u'-';
    if (!name.startsWith(ours))
        return false;
    const QRegularExpressionMatch match = withPid.match(name.mid(ours.size()));
    return match.hasMatch() && IsEndedProcess(match.captured(1).toLongLong());
}

}  // namespace

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool IsProcessRunning(qint64 pid)
{
    // Ids of zero or below, which kill would read as process groups, and ids that do not fit pid_t
    // are never taken as running.
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // Signal 0 only tests whether the process exists; EPERM means it exists but belongs to another
    // user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

int RemoveStalePendingFiles(const QString& folder)
{
    int removed = 0;
    // Hidden is needed because every pending name begins with a dot.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (IsStalePendingName(name) && QFile::remove(folder + u'/' + name))
            ++removed;
    }
    return removed;
}

CPendingFile::CPendingFile(const QString& targetPath, EWriter writer) : m_strTarget(targetPath), m_writer(writer) {}

QString CPendingFile::HostTag()
{
    QString tag = QSysInfo::machineHostName();
    // Each character other than a letter, digit or '-' becomes '-', so "my.box" gives "my-box"; an
    // empty name gives "host".
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("-"));
    return tag.isEmpty() ? QStringLiteral("host") : tag;
}

void CPendingFile::RemoveLeftovers(const QString& targetPath)
{
    const QFileInfo target(targetPath);
    const QString prefix = u'.' + target.fileName() + u'.';
    const QDir folder = target.absoluteDir();
    // The wildcard only narrows the list; IsOwnStalePendingOf decides which names go.
    const QStringList candidates = folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates) {
        if (IsOwnStalePendingOf(name, prefix))
            QFile::remove(folder.filePath(name));
    }
}

CPendingFile::~CPendingFile()
{
    if (m_file.isOpen())
        m_file.close();
    // m_bOpen is set as soon as mkostemp creates the file, so a temporary file that QFile failed
    // to take is removed too.
    if (m_bOpen && !m_bCommitted)
        QFile::remove(m_strTemp);
}

QString CPendingFile::TargetName() const
{
    return QFileInfo(m_strTarget).fileName();
}

CResult CPendingFile::Failure(const QString& verb, const QString& reason) const
{
    return CResult::Fail(verb + u' ' + TargetName(), reason);
}

CResult CPendingFile::Open()
{
    const QFileInfo target(m_strTarget);
    // Hidden, and in the target's folder so that the rename stays on one volume.
    const QString writer = m_writer == EWriter::HostAndProcess ? HostTag() + u'-' : QString();
    // mkostemp overwrites the X's in this buffer in place, so m_strTemp is decoded from it
    // afterwards.
    QByteArray pattern =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' + writer +
                          QStringLiteral("%1-XXXXXX").arg(QCoreApplication::applicationPid()));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure(QStringLiteral("create"), ErrnoText(errno));
    // Set before any later step can fail, so that the destructor removes the file mkostemp made.
    m_bOpen = true;
    // mkostemp makes the file private; the loop keeps the target's permissions.
    const QFileDevice::Permissions mode =
        target.exists() ? target.permissions()
                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther;
    m_strTemp = QFile::decodeName(pattern);
    // Once open succeeds, the QFile owns the descriptor; on failure it has to be closed here.
    if (!m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failure(QStringLiteral("create"), m_file.errorString());
    }
    QFile::setPermissions(m_strTemp, mode);
    return CResult::Ok();
}

CResult CPendingFile::Finish()
{
    if (!m_file.isOpen())
        return Failure(QStringLiteral("write"), QStringLiteral("the file is not open"));
    // The error check also catches a write that failed earlier without being noticed.
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError) {
        const QString reason = m_file.errorString();
        m_file.close();
        return Failure(QStringLiteral("write"), reason);
    }
    // fsync puts the bytes on the disk before Commit can rename the file over the target; errno is
    // saved because close may change it.
    if (::fsync(m_file.handle()) != 0) {
        const int error = errno;
        m_file.close();
        return Failure(QStringLiteral("write"), ErrnoText(error));
    }
    m_file.close();
    // Closing can report an error of its own.
    if (m_file.error() != QFileDevice::NoError)
        return Failure(QStringLiteral("write"), m_file.errorString());
    m_bFinished = true;
    return CResult::Ok();
}

bool CPendingFile::CanReplaceTarget() const
{
    const QFileInfo target(m_strTarget);
    // A link in the target's place is replaced by the rename itself; whatever it leads to is not
    // touched.
    return !target.exists() || target.isSymLink() || target.isFile();
}

CResult CPendingFile::Commit()
{
    if (!IsFinished())
        return Failure(QStringLiteral("rename"), QStringLiteral("the file is not complete"));
    // The temporary file sits in the target's folder, so rename replaces the target in one step on
    // the same volume.
    if (std::rename(QFile::encodeName(m_strTemp).constData(), QFile::encodeName(m_strTarget).constData()) != 0)
        return Failure(QStringLiteral("rename"), ErrnoText(errno));
    m_bCommitted = true;
    return CResult::Ok();
}

CResult WritePendingBytes(CPendingFile& file, const QByteArray& bytes)
{
    if (const CResult opened = file.Open(); opened.Failed())
        return opened;
    // A short write fails here without calling Finish, so the file is never finished and the
    // destructor removes it.
    if (file.Device().write(bytes) != bytes.size())
        return CResult::Fail(QStringLiteral("write ") + file.TargetName(), file.Device().errorString());
    return file.Finish();
}
