#include "library/PendingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {
// ".<target name>." followed by the six characters mkostemp puts in place of XXXXXX.
QString PendingPrefix(const QFileInfo& target)
{
    return QStringLiteral(".") + target.fileName() + u'.';
}
}  // namespace

CPendingFile::CPendingFile(const QString& targetPath) : m_strTarget(targetPath) {}

void CPendingFile::RemoveLeftovers(const QString& targetPath)
{
    const QFileInfo target(targetPath);
    const QString prefix = PendingPrefix(target);
    const QDir folder = target.absoluteDir();
    const QStringList candidates =
        folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates)
        QFile::remove(folder.filePath(name));
}

CPendingFile::~CPendingFile()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_bOpen && !m_bCommitted)
        QFile::remove(m_strTemp);
}

bool CPendingFile::Open()
{
    const QFileInfo target(m_strTarget);
    // Hidden, and in the target's folder so that the rename stays on one volume.
    QByteArray pattern =
        QFile::encodeName(target.absolutePath() + u'/' + PendingPrefix(target) + QStringLiteral("XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    m_bOpen = true;
    // mkostemp makes the file private; the loop keeps the target's permissions.
    const QFileDevice::Permissions mode =
        target.exists() ? target.permissions()
                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther;
    m_strTemp = QFile::decodeName(pattern);
    if (!m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QFile::setPermissions(m_strTemp, mode);
    return true;
}

bool CPendingFile::Finish()
{
    if (!m_file.isOpen())
        return false;
    bool ok = m_file.flush() && m_file.error() == QFileDevice::NoError;
    ok = ::fsync(m_file.handle()) == 0 && ok;
    m_file.close();
    return ok && m_file.error() == QFileDevice::NoError;
}

bool CPendingFile::CanReplaceTarget() const
{
    const QFileInfo target(m_strTarget);
    return !target.exists() || target.isSymLink() || target.isFile();
}

bool CPendingFile::Commit()
{
    if (!m_bOpen || m_file.isOpen() || m_bCommitted)
        return false;
    m_bCommitted = std::rename(QFile::encodeName(m_strTemp).constData(),
                               QFile::encodeName(m_strTarget).constData()) == 0;
    return m_bCommitted;
}
