// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankCommit.h"

#include "common/FaultPoint.h"
#include "library/PendingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAsideSuffix = QStringLiteral(".aside");
const QString kAbsentSuffix = QStringLiteral(".none");

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

bool Exists(const QString& path)
{
    struct stat st{};
    return ::lstat(Native(path).constData(), &st) == 0;
}

// An exclusive lock on a bank folder, released when the object goes. On a
// file system without locks, or a folder that cannot be opened, nothing is
// held and nothing is refused.
class CFolderLock {
public:
    CFolderLock(const QString& folder, bool wait)
        : m_fd(::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        int locked = 0;
        do {
            locked = ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (locked != 0 && errno == EINTR);
        m_bBusy = locked != 0 && errno == EWOULDBLOCK;
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;
    ~CFolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Another commit holds the folder.
    bool Busy() const { return m_bBusy; }
    // Puts the folder's entries on the disk (a pulled volume keeps each step).
    void Sync() const
    {
        if (m_fd >= 0)
            ::fsync(m_fd);
    }

private:
    int m_fd;
    bool m_bBusy = false;
};

// The marks an unfinished commit left in a folder.
struct CMarks {
    QStringList aside;    // targets whose old file is aside
    QStringList absent;   // targets that had no old file
    bool done = false;    // the new files all stand
    bool Any() const { return done || !aside.isEmpty() || !absent.isEmpty(); }
};

CMarks ReadMarks(const QString& folder)
{
    CMarks marks;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name == CommitDoneName()) {
            marks.done = true;
            continue;
        }
        if (!name.startsWith(u'.'))
            continue;
        for (const auto& [suffix, list] : {std::pair{kAsideSuffix, &marks.aside}, std::pair{kAbsentSuffix, &marks.absent}}) {
            if (name.size() > suffix.size() + 1 && name.endsWith(suffix))
                list->append(name.mid(1, name.size() - 1 - suffix.size()));
        }
    }
    return marks;
}

CResult Fail(const QString& step, int error)
{
    return CResult::Fail(step, ErrnoText(error));
}

// Removes a file; one that is not there counts as removed.
bool RemoveFile(const QString& path)
{
    return ::unlink(Native(path).constData()) == 0 || errno == ENOENT;
}

// The old files back in place, the new ones of targets that had none removed.
// A new file goes before its old one comes back, so no rename lands on an
// existing file; a kill in between leaves the aside file for the next time.
CResult PutOldBack(const QString& folder, const CMarks& marks)
{
    for (const QString& target : marks.aside) {
        if (!RemoveFile(folder + u'/' + target))
            return Fail(QStringLiteral("remove new ") + target, errno);
        if (std::rename(Native(folder + u'/' + AsideName(target)).constData(),
                        Native(folder + u'/' + target).constData()) != 0)
            return Fail(QStringLiteral("put back ") + target, errno);
    }
    for (const QString& target : marks.absent) {
        if (!RemoveFile(folder + u'/' + target))
            return Fail(QStringLiteral("remove new ") + target, errno);
        if (!RemoveFile(folder + u'/' + AbsentName(target)))
            return Fail(QStringLiteral("remove ") + AbsentName(target), errno);
    }
    return CResult::Ok();
}

// The old files removed once the new ones all stand; ".commit-done" last.
CResult RemoveOldFiles(const QString& folder, const CMarks& marks)
{
    for (const QString& target : marks.aside) {
        if (!RemoveFile(folder + u'/' + AsideName(target)))
            return Fail(QStringLiteral("remove ") + AsideName(target), errno);
    }
    for (const QString& target : marks.absent) {
        if (!RemoveFile(folder + u'/' + AbsentName(target)))
            return Fail(QStringLiteral("remove ") + AbsentName(target), errno);
    }
    if (!RemoveFile(folder + u'/' + CommitDoneName()))
        return Fail(QStringLiteral("remove ") + CommitDoneName(), errno);
    return CResult::Ok();
}

// With the folder locked: whatever an unfinished commit left, made whole.
CResult RecoverLocked(const QString& folder)
{
    const CMarks marks = ReadMarks(folder);
    if (!marks.Any())
        return CResult::Ok();
    return marks.done ? RemoveOldFiles(folder, marks) : PutOldBack(folder, marks);
}

// Undoes a commit that failed in this process; what cannot be undone now is
// left marked for the next recovery.
CResult RollBack(const QString& folder, const CResult& cause)
{
    RecoverLocked(folder);
    return cause;
}

const char* FaultPointFor(const QString& targetName)
{
    if (targetName.compare(QStringLiteral("Looper.wav"), Qt::CaseInsensitive) == 0)
        return "commit.loop";
    if (targetName.compare(QStringLiteral("Wav.inf"), Qt::CaseInsensitive) == 0)
        return "commit.record";
    return "commit.name";
}

CResult CheckFiles(std::span<CPendingFile* const> files, std::span<const QString> removed, const QString& folder)
{
    QStringList targets;
    for (const CPendingFile* file : files) {
        if (!file->IsFinished())
            return CResult::Fail(QStringLiteral("commit ") + file->TargetName(), QStringLiteral("the file is not complete"));
        if (QFileInfo(file->TargetPath()).absolutePath() != folder)
            return CResult::Fail(QStringLiteral("commit ") + file->TargetName(), QStringLiteral("not in ") + folder);
        if (!file->CanReplaceTarget())
            return CResult::Fail(QStringLiteral("rename ") + file->TargetName(), QStringLiteral("a folder of that name is in the way"));
        targets << file->TargetName();
    }
    for (const QString& path : removed) {
        const QFileInfo info(path);
        if (info.absolutePath() != folder)
            return CResult::Fail(QStringLiteral("remove ") + info.fileName(), QStringLiteral("not in ") + folder);
        if (targets.contains(info.fileName(), Qt::CaseInsensitive))
            return CResult::Fail(QStringLiteral("remove ") + info.fileName(), QStringLiteral("it is also written"));
        if (info.isDir() && !info.isSymLink())
            return CResult::Fail(QStringLiteral("remove ") + info.fileName(), QStringLiteral("it is a folder"));
    }
    return CResult::Ok();
}

CResult MoveAside(const QString& folder, const QString& target)
{
    if (std::rename(Native(folder + u'/' + target).constData(), Native(folder + u'/' + AsideName(target)).constData()) != 0)
        return Fail(QStringLiteral("move aside ") + target, errno);
    return CResult::Ok();
}

// Step 2: every target aside or marked absent, every file to drop aside.
CResult MoveTargetsAside(std::span<CPendingFile* const> files, std::span<const QString> removed, const QString& folder)
{
    for (const CPendingFile* file : files) {
        const QString target = file->TargetName();
        if (Exists(file->TargetPath())) {
            if (const CResult aside = MoveAside(folder, target); !aside)
                return aside;
            continue;
        }
        const int fd = ::open(Native(folder + u'/' + AbsentName(target)).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fail(QStringLiteral("create ") + AbsentName(target), errno);
        ::close(fd);
    }
    for (const QString& path : removed) {
        if (!Exists(path))
            continue;
        if (const CResult aside = MoveAside(folder, QFileInfo(path).fileName()); !aside)
            return aside;
    }
    return CResult::Ok();
}

// Steps 3 and 4: the new files in, then the mark that they all stand.
CResult MoveNewFilesIn(std::span<CPendingFile* const> files, const QString& folder)
{
    for (CPendingFile* file : files) {
        if (const CResult renamed = file->Commit(); !renamed)
            return renamed;
        FaultPoint(FaultPointFor(file->TargetName()));
    }
    const int fd = ::open(Native(folder + u'/' + CommitDoneName()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(QStringLiteral("create ") + CommitDoneName(), errno);
    ::close(fd);
    return CResult::Ok();
}

}  // namespace

QString AsideName(const QString& targetName)
{
    return u'.' + targetName + kAsideSuffix;
}

QString AbsentName(const QString& targetName)
{
    return u'.' + targetName + kAbsentSuffix;
}

QString CommitDoneName()
{
    return QStringLiteral(".commit-done");
}

CResult RecoverBankFolder(const QString& folder, bool wait)
{
    if (!ReadMarks(folder).Any()) {
        RemoveStalePendingFiles(folder);
        return CResult::Ok();
    }
    const CFolderLock lock(folder, wait);
    if (lock.Busy())
        return CResult::Ok();
    const CResult recovered = RecoverLocked(folder);
    RemoveStalePendingFiles(folder);
    lock.Sync();
    return recovered.Within(QStringLiteral("recover ") + QFileInfo(folder).fileName());
}

CResult CommitBankFiles(std::span<CPendingFile* const> files, std::span<const QString> removed)
{
    if (files.empty() && removed.empty())
        return CResult::Ok();
    const QString folder = QFileInfo(files.empty() ? removed.front() : files.front()->TargetPath()).absolutePath();
    if (const CResult checked = CheckFiles(files, removed, folder); !checked)
        return checked;
    const CFolderLock lock(folder, true);
    if (const CResult recovered = RecoverLocked(folder); !recovered)
        return recovered.Within(QStringLiteral("recover an earlier write"));
    RemoveStalePendingFiles(folder);
    if (const CResult aside = MoveTargetsAside(files, removed, folder); !aside)
        return RollBack(folder, aside);
    lock.Sync();
    FaultPoint("commit.aside");
    if (const CResult in = MoveNewFilesIn(files, folder); !in)
        return RollBack(folder, in);
    lock.Sync();
    FaultPoint("commit.cleanup");
    // The new files stand; marks a failing cleanup leaves go at the next recovery.
    RemoveOldFiles(folder, ReadMarks(folder));
    lock.Sync();
    return CResult::Ok();
}
