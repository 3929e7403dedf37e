// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankFileOpen.h"

#include "library/PendingFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A descriptor closed when the object goes, unless released.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QString LinkRefusal(const QString& what)
{
    return what + QStringLiteral(" is a symbolic link, which is never followed");
}

// Why an entry of `dirFd` could not be opened as `kind` (errno of the open
// in `error`): a link or the wrong kind of entry named as such.
QString WhyNotOpened(int dirFd, const QByteArray& name, int error, bool wantFolder)
{
    struct stat st{};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return LinkRefusal(QStringLiteral("it"));
        if (wantFolder && !S_ISDIR(st.st_mode))
            return QStringLiteral("it is not a folder");
    }
    return ErrnoText(error);
}

CResult OpenFailure(const QString& path, const QString& reason)
{
    return CResult::Fail(QStringLiteral("open ") + BankFileLabel(path), reason);
}

}  // namespace

QString BankFileLabel(const QString& path)
{
    const QFileInfo file(path);
    return QFileInfo(file.path()).fileName() + u'/' + file.fileName();
}

CResult CheckBankFolder(const QString& folder)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return CResult::Ok();
    const QString name = QFileInfo(folder).fileName();
    if (S_ISLNK(st.st_mode))
        return CResult::Fail(name, LinkRefusal(QStringLiteral("the bank folder")));
    if (!S_ISDIR(st.st_mode))
        return CResult::Fail(name, QStringLiteral("the bank folder is not a folder"));
    return CResult::Ok();
}

int OpenBankFileFd(const QString& path, CResult& cause)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.path());
    const CFd parent(::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.Get() < 0) {
        cause = OpenFailure(path, ErrnoText(errno));
        return -1;
    }
    const QByteArray folderName = QFile::encodeName(folder.fileName());
    const CFd bank(::openat(parent.Get(), folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (bank.Get() < 0) {
        const int error = errno;
        cause = OpenFailure(path, QStringLiteral("%1: %2").arg(folder.fileName(),
                                                              WhyNotOpened(parent.Get(), folderName, error, true)));
        return -1;
    }
    // Non-blocking, so that a FIFO in its place cannot hold the open.
    const QByteArray fileName = QFile::encodeName(file.fileName());
    CFd opened(::openat(bank.Get(), fileName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (opened.Get() < 0) {
        const int error = errno;
        cause = OpenFailure(path, WhyNotOpened(bank.Get(), fileName, error, false));
        return -1;
    }
    struct stat st{};
    if (::fstat(opened.Get(), &st) != 0) {
        cause = OpenFailure(path, ErrnoText(errno));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        cause = OpenFailure(path, QStringLiteral("it is not a regular file"));
        return -1;
    }
    const int flags = ::fcntl(opened.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(opened.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        cause = OpenFailure(path, ErrnoText(errno));
        return -1;
    }
    cause = CResult::Ok();
    return opened.Release();
}

CResult OpenBankFile(const QString& path, QFile& file)
{
    CResult cause;
    const int fd = OpenBankFileFd(path, cause);
    if (fd < 0)
        return cause;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OpenFailure(path, file.errorString());
    }
    return CResult::Ok();
}
