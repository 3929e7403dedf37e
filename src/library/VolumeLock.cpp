// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/VolumeLock.h"

#include "library/PendingFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// O_DIRECTORY fails unless the root is a folder. O_CLOEXEC keeps programs this process starts from
// inheriting the descriptor and with it the lock.
CVolumeLock::CVolumeLock(const QString& root)
    : m_fd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    const QString step = QStringLiteral("lock the pedal's volume");
    if (m_fd < 0) {
        m_result = CResult::Fail(step, ErrnoText(errno));
        return;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. A signal
    // interrupting the call (EINTR) retries it.
    int locked = 0;
    do {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return;
    // A file system without locks holds nothing and refuses nothing.
    if (errno == EWOULDBLOCK)
        m_result = CResult::Fail({}, BusyText());
    else if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS)
        m_result = CResult::Fail(step, ErrnoText(errno));
}

// Closing the descriptor releases the flock. The descriptor stays open even when locking failed,
// so it is closed here too.
CVolumeLock::~CVolumeLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString CVolumeLock::BusyText()
{
    return QStringLiteral("another program is writing to the pedal");
}
