// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankCommit.h"

#include "common/FaultPoint.h"
#include "library/BankFileOpen.h"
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
// existing file; a cut in between leaves the aside file for the next time.
// The ".none" marks go only once the rest is on the device: one that went
// first would leave a new file no mark speaks for.
CResult PutOldBack(const QString& folder, const CMarks& marks, const CBankFolderLock& lock)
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
    }
    if (marks.absent.isEmpty())
        return CResult::Ok();
    if (const CResult flushed = lock.Sync(); flushed.Failed())
        return flushed;
    for (const QString& target : marks.absent) {
        if (!RemoveFile(folder + u'/' + AbsentName(target)))
            return Fail(QStringLiteral("remove ") + AbsentName(target), errno);
    }
    return CResult::Ok();
}

// The old files and the ".none" marks removed, once the new files all stand.
CResult RemoveAsideFiles(const QString& folder, const CMarks& marks)
{
    for (const QString& target : marks.aside) {
        if (!RemoveFile(folder + u'/' + AsideName(target)))
            return Fail(QStringLiteral("remove ") + AsideName(target), errno);
    }
    for (const QString& target : marks.absent) {
        if (!RemoveFile(folder + u'/' + AbsentName(target)))
            return Fail(QStringLiteral("remove ") + AbsentName(target), errno);
    }
    return CResult::Ok();
}

CResult RemoveDoneMark(const QString& folder)
{
    if (!RemoveFile(folder + u'/' + CommitDoneName()))
        return Fail(QStringLiteral("remove ") + CommitDoneName(), errno);
    return CResult::Ok();
}

// ".commit-done" goes only once the rest is on the device: without it, aside
// files still there would be put back beside new files whose old ones are gone.
CResult RemoveOldFiles(const QString& folder, const CMarks& marks, const CBankFolderLock& lock)
{
    if (const CResult removed = RemoveAsideFiles(folder, marks); removed.Failed())
        return removed;
    if (const CResult flushed = lock.Sync(); flushed.Failed())
        return flushed;
    return RemoveDoneMark(folder);
}

// With the folder locked: whatever an unfinished commit left, made whole.
CResult RecoverLocked(const QString& folder, const CBankFolderLock& lock)
{
    const CMarks marks = ReadMarks(folder);
    if (!marks.Any())
        return CResult::Ok();
    return marks.done ? RemoveOldFiles(folder, marks, lock) : PutOldBack(folder, marks, lock);
}

// Undoes a commit that failed in this process; what cannot be undone now is
// left marked for the next recovery, and the cause says so.
CResult RollBack(const QString& folder, const CBankFolderLock& lock, const CResult& cause)
{
    if (const CResult undone = RecoverLocked(folder, lock); undone.Failed())
        return CResult::Fail(cause.Step(), cause.Reason() + QStringLiteral("; not undone yet: ") + undone.Cause());
    // The old files are back; a flush that fails leaves them for the system
    // to write, and the cause that started the roll-back is what the caller needs.
    static_cast<void>(lock.Sync());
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
            if (const CResult aside = MoveAside(folder, target); aside.Failed())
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
        if (const CResult aside = MoveAside(folder, QFileInfo(path).fileName()); aside.Failed())
            return aside;
    }
    return CResult::Ok();
}

// Step 3: the new files in.
CResult MoveNewFilesIn(std::span<CPendingFile* const> files)
{
    for (CPendingFile* file : files) {
        if (const CResult renamed = file->Commit(); renamed.Failed())
            return renamed;
        FaultPoint(FaultPointFor(file->TargetName()));
    }
    return CResult::Ok();
}

// Step 4: the mark that the new files all stand.
CResult MarkDone(const QString& folder)
{
    const int fd = ::open(Native(folder + u'/' + CommitDoneName()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(QStringLiteral("create ") + CommitDoneName(), errno);
    ::close(fd);
    return CResult::Ok();
}

// Puts the entries of the folder open as `fd` on the device; a file system
// that cannot flush one folder (EINVAL) flushes all of itself instead.
CResult SyncFolder(int fd, int openError)
{
    const auto fail = [](int error) { return CResult::Fail(QStringLiteral("flush the folder"), ErrnoText(error)); };
    if (fd < 0)
        return fail(openError);
    if (::fsync(fd) == 0)
        return CResult::Ok();
    if (errno == EINVAL && ::syncfs(fd) == 0)
        return CResult::Ok();
    return fail(errno);
}

// A step that failed once the new files stand: they stay, the failure is told.
CResult AfterTheMark(const CResult& failed)
{
    return failed.Within(QStringLiteral("the new files are in place, but"));
}

}  // namespace

CBankFolderLock::CBankFolderLock(const QString& folder, bool wait)
    : m_fd(::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_nOpenError(errno)
{
    if (m_fd < 0)
        return;
    int locked = 0;
    do {
        locked = ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (locked != 0 && errno == EINTR);
    m_bBusy = locked != 0 && errno == EWOULDBLOCK;
}

CBankFolderLock::~CBankFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Every entry made, renamed or removed in the folder goes to the device.
CResult FlushFolder(const QString& folder)
{
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const CResult synced = SyncFolder(fd, errno);
    if (fd >= 0)
        ::close(fd);
    return synced;
}

CResult CBankFolderLock::Sync() const
{
    return SyncFolder(m_fd, m_nOpenError);
}

CResult LockAndRecoverBankFolder(const QString& folder, std::unique_ptr<CBankFolderLock>& lock)
{
    lock = std::make_unique<CBankFolderLock>(folder, true);
    RemoveStalePendingFiles(folder);
    if (!ReadMarks(folder).Any())
        return CResult::Ok();
    CResult recovered = RecoverLocked(folder, *lock);
    if (const CResult flushed = lock->Sync(); recovered.Succeeded() && flushed.Failed())
        recovered = flushed;
    return recovered.Within(QStringLiteral("recover ") + QFileInfo(folder).fileName());
}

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
    // A linked bank folder is never entered: its marks are not ours to act on.
    if (const CResult checked = CheckBankFolder(folder); checked.Failed())
        return checked.Within(QStringLiteral("recover"));
    if (!ReadMarks(folder).Any()) {
        RemoveStalePendingFiles(folder);
        return CResult::Ok();
    }
    const CBankFolderLock lock(folder, wait);
    if (lock.Busy())
        return CResult::Ok();
    CResult recovered = RecoverLocked(folder, lock);
    RemoveStalePendingFiles(folder);
    if (const CResult flushed = lock.Sync(); recovered.Succeeded() && flushed.Failed())
        recovered = flushed;
    return recovered.Within(QStringLiteral("recover ") + QFileInfo(folder).fileName());
}

// Each flush orders the step before it before the step after it: the old
// files aside (and the new ones pending) before any new file goes in, every
// new file in before the mark, the mark before the old files go.
CResult CommitBankFiles(std::span<CPendingFile* const> files, std::span<const QString> removed)
{
    if (files.empty() && removed.empty())
        return CResult::Ok();
    const QString folder = QFileInfo(files.empty() ? removed.front() : files.front()->TargetPath()).absolutePath();
    if (const CResult linked = CheckBankFolder(folder); linked.Failed())
        return linked;
    if (const CResult checked = CheckFiles(files, removed, folder); checked.Failed())
        return checked;
    const CBankFolderLock lock(folder, true);
    if (const CResult recovered = RecoverLocked(folder, lock); recovered.Failed())
        return recovered.Within(QStringLiteral("recover an earlier write"));
    RemoveStalePendingFiles(folder);
    if (const CResult aside = MoveTargetsAside(files, removed, folder); aside.Failed())
        return RollBack(folder, lock, aside);
    if (const CResult flushed = lock.Sync(); flushed.Failed())
        return RollBack(folder, lock, flushed);
    FaultPoint("commit.aside");
    if (const CResult in = MoveNewFilesIn(files); in.Failed())
        return RollBack(folder, lock, in);
    if (const CResult flushed = lock.Sync(); flushed.Failed())
        return RollBack(folder, lock, flushed);
    if (const CResult marked = MarkDone(folder); marked.Failed())
        return RollBack(folder, lock, marked);
    // From here the new files stand; the marks a failure leaves go at the
    // next recovery. A bank folder made for them stands once the volume
    // root is flushed too.
    if (const CResult flushed = lock.Sync(); flushed.Failed())
        return AfterTheMark(flushed);
    if (const CResult flushed = FlushFolder(QFileInfo(folder).absolutePath()); flushed.Failed())
        return AfterTheMark(flushed);
    FaultPoint("commit.cleanup");
    if (RemoveAsideFiles(folder, ReadMarks(folder)).Failed())
        return CResult::Ok();
    if (const CResult flushed = lock.Sync(); flushed.Failed())
        return AfterTheMark(flushed);
    if (RemoveDoneMark(folder).Failed())
        return CResult::Ok();
    if (const CResult flushed = lock.Sync(); flushed.Failed())
        return AfterTheMark(flushed);
    return CResult::Ok();
}
