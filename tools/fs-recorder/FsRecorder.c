// SPDX-License-Identifier: GPL-3.0-or-later
// A preload library that records the file-system operations a program makes
// under one folder (see FsRecorder.h). Each recorded operation runs and is
// logged under one lock, so the log's order is the order the operations were
// made in; a process forked from a recorded one records nothing until it
// executes a program of its own.
#define _GNU_SOURCE
#include "FsRecorder.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// Only fds below this are tracked. FdPath gives NULL and SetFdPath does nothing for higher ones,
// so their writes, flushes and truncations pass through unrecorded.
#define MAX_FDS 4096

// Held around each real call under the root together with its record, and around every change to
// g_fdPath.
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Below zero until Start opens the log, and Active treats that as recording off.
static int g_log = -1;
// The pid Start saw: a forked child has another pid, so it records nothing.
static pid_t g_pid;
// The root with trailing slashes trimmed, so UnderRoot can match it as a prefix.
static char g_root[PATH_MAX];
static size_t g_rootLen;
// Each entry is a strdup copy owned here, and NULL means the fd is untracked.
static char* g_fdPath[MAX_FDS];   // relative path of each open fd under the root

// Declares a static pointer real_<name> in the calling function. On first use it looks up, with
// dlsym(RTLD_NEXT), the next definition of name after this library, such as the C library's, so a
// wrapper reaches the real call instead of itself.
#define REAL(name) static __typeof__(name)* real_##name; if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

// Runs when the library is loaded. Both environment variables are needed and the root must be
// absolute and fit g_root; otherwise g_log stays -1 and nothing is recorded.
__attribute__((constructor)) static void Start(void)
{
    const char* log = getenv("TRELLAN_FSREC_LOG");
    const char* root = getenv("TRELLAN_FSREC_ROOT");
    if (!log || !root || root[0] != '/' || strlen(root) >= sizeof g_root)
        return;
    strcpy(g_root, root);
    g_rootLen = strlen(g_root);
    // "/data//" becomes "/data", and a root of "/" keeps its one slash.
    while (g_rootLen > 1 && g_root[g_rootLen - 1] == '/')
        g_root[--g_rootLen] = '\0';
    // Opened by raw syscall so this library's openat wrapper never sees it. O_APPEND lets several
    // processes share the log. O_CLOEXEC keeps the fd from an executed program, whose own load of
    // this library opens the log again. If the open fails, g_log stays negative and recording is
    // off.
    g_log = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    g_pid = getpid();
}

// Recording is on in the process that loaded the library (not in a child
// between fork and exec).
static int Active(void)
{
    return g_log >= 0 && getpid() == g_pid;
}

// Writes through the raw syscall rather than the interposed write. A short write continues where
// it stopped and EINTR retries; any other failure, or a zero-byte write, gives up silently.
static void WriteAll(const char* data, size_t size)
{
    while (size > 0) {
        const long n = syscall(SYS_write, g_log, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= (size_t)n;
    }
}

// One record in one write, so that processes sharing the log never mix records.
static void Record(uint32_t kind, uint32_t flags, int64_t number, const char* path, const char* path2,
                   const void* data, size_t dataSize)
{
    // Saved and restored so the caller sees the errno of the real call, not one left by malloc or
    // the log write.
    const int saved = errno;
    struct FsRecHeader h;
    h.magic = FSREC_MAGIC;
    h.kind = kind;
    h.pid = (uint32_t)g_pid;
    h.flags = flags;
    h.number = number;
    h.pathSize = path ? (uint32_t)strlen(path) : 0;
    h.path2Size = path2 ? (uint32_t)strlen(path2) : 0;
    h.dataSize = (uint32_t)dataSize;
    // The record is the header followed by path, path2 and data, with no NUL terminators; the
    // sizes in the header tell them apart. A CREATE of "a/b" is sizeof h + 3 bytes.
    const size_t total = sizeof h + h.pathSize + h.path2Size + dataSize;
    char* buffer = malloc(total);
    // If malloc fails the record is dropped, and the wrapped call's result is unchanged.
    if (buffer) {
        char* at = buffer;
        memcpy(at, &h, sizeof h);
        at += sizeof h;
        memcpy(at, path, h.pathSize);
        at += h.pathSize;
        memcpy(at, path2, h.path2Size);
        at += h.path2Size;
        if (dataSize)
            memcpy(at, data, dataSize);
        WriteAll(buffer, total);
        free(buffer);
    }
    errno = saved;
}

// The absolute form of `path` seen from `dirfd`, "." and ".." resolved by
// name (links are not followed: the recorded program names its own paths).
static int Absolute(int dirfd, const char* path, char* out)
{
    // Sized for a base and a path of PATH_MAX each, before "." and ".." shrink the result.
    char joined[2 * PATH_MAX];
    if (path[0] == '/') {
        snprintf(joined, sizeof joined, "%s", path);
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return 0;
        } else {
            // For a directory fd, the /proc link names the folder it refers to. readlink does not
            // NUL-terminate, hence the explicit end.
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n < 0)
                return 0;
            base[n] = '\0';
        }
        snprintf(joined, sizeof joined, "%s/%s", base, path);
    }
    size_t len = 0;
    out[0] = '\0';
    char* save = NULL;
    // strtok_r skips empty parts, so repeated slashes collapse. For example, cwd "/r/x" and path
    // "../y/./z" join to "/r/x/../y/./z" and come out as "/r/y/z".
    for (char* part = strtok_r(joined, "/", &save); part; part = strtok_r(NULL, "/", &save)) {
        if (strcmp(part, ".") == 0)
            continue;
        // ".." drops the last part together with its slash; at the top it stays at the top,
        // because len is already 0.
        if (strcmp(part, "..") == 0) {
            while (len > 0 && out[len - 1] != '/')
                --len;
            if (len > 0)
                --len;
            out[len] = '\0';
            continue;
        }
        const size_t partLen = strlen(part);
        // Fails rather than truncate when the result would not fit in PATH_MAX with its NUL.
        if (len + 1 + partLen >= PATH_MAX)
            return 0;
        out[len++] = '/';
        memcpy(out + len, part, partLen + 1);
        len += partLen;
    }
    // A path made only of "/", "." or ".." parts resolves to the root.
    if (len == 0)
        strcpy(out, "/");
    return 1;
}

// The path relative to the root ("" for the root), or NULL outside it.
static const char* UnderRoot(const char* absolute)
{
    // With root "/data": "/data" gives "", "/data/a/b" gives "a/b", and "/database" passes the
    // prefix test but fails the next-character check.
    if (strncmp(absolute, g_root, g_rootLen) != 0)
        return NULL;
    if (absolute[g_rootLen] == '\0')
        return absolute + g_rootLen;
    if (absolute[g_rootLen] == '/')
        return absolute + g_rootLen + 1;
    return NULL;
}

// `path` from `dirfd` relative to the root into `out`; false outside it.
static int Relative(int dirfd, const char* path, char* out)
{
    char absolute[PATH_MAX];
    // A NULL path counts as outside, so the wrapper hands it to the real call untouched.
    if (!path || !Absolute(dirfd, path, absolute))
        return 0;
    const char* relative = UnderRoot(absolute);
    if (!relative)
        return 0;
    strcpy(out, relative);
    return 1;
}

static const char* FdPath(int fd)
{
    return fd >= 0 && fd < MAX_FDS ? g_fdPath[fd] : NULL;
}

static void SetFdPath(int fd, const char* relative)
{
    if (fd < 0 || fd >= MAX_FDS)
        return;
    // Any earlier path for a reused fd number is freed first, and a failed strdup leaves the fd
    // untracked.
    free(g_fdPath[fd]);
    g_fdPath[fd] = relative ? strdup(relative) : NULL;
}

// After a rename, the open fds of the old name (or below it) follow it.
static void RenameFdPaths(const char* from, const char* to)
{
    // Renaming "a" to "b" turns "a" into "b" and "a/x" into "b/x" but leaves "ab" alone, because
    // the old name must end there or be followed by a slash.
    const size_t fromLen = strlen(from);
    for (int fd = 0; fd < MAX_FDS; ++fd) {
        const char* p = g_fdPath[fd];
        if (!p || strncmp(p, from, fromLen) != 0 || (p[fromLen] != '\0' && p[fromLen] != '/'))
            continue;
        char renamed[2 * PATH_MAX];
        snprintf(renamed, sizeof renamed, "%s%s", to, p + fromLen);
        SetFdPath(fd, renamed);
    }
}

static int Exists(int dirfd, const char* path)
{
    struct stat st;
    // Checks the name itself rather than a link's target, so a dangling link counts as existing.
    return fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---- opening and closing

static int OpenCommon(int dirfd, const char* path, int flags, mode_t mode,
                      int (*open_fn)(int, const char*, int, ...))
{
    char relative[PATH_MAX];
    if (!Active() || !Relative(dirfd, path, relative))
        return open_fn(dirfd, path, flags, mode);
    // The existence check and the open run under one lock, so no other recorded thread can create
    // or remove the file between them. That check is what tells a creation from the opening of an
    // existing file.
    pthread_mutex_lock(&g_lock);
    const int existed = Exists(dirfd, path);
    const int fd = open_fn(dirfd, path, flags, mode);
    if (fd >= 0) {
        const int writing = (flags & O_ACCMODE) != O_RDONLY;
        // O_TRUNC on a file that did not exist is already covered by the create record. Read-only
        // opens record nothing but still get their fd tracked.
        if (!existed && (flags & O_CREAT))
            Record(FSREC_CREATE, 0, 0, relative, NULL, NULL, 0);
        else if (existed && writing && (flags & O_TRUNC))
            Record(FSREC_TRUNCATE, 0, 0, relative, NULL, NULL, 0);
        // Compared with == because O_TMPFILE includes the O_DIRECTORY bit, so a plain directory
        // open would pass a nonzero & test. The 9 is the length of the text.
        if ((flags & O_TMPFILE) == O_TMPFILE)
            Record(FSREC_UNSUPPORTED, 0, 0, relative, NULL, "O_TMPFILE", 9);
        // Every successful open under the root is tracked, directories included, so later write,
        // fsync or close calls find its path.
        SetFdPath(fd, relative);
    }
    pthread_mutex_unlock(&g_lock);
    return fd;
}

static mode_t ModeArgument(int flags, va_list args)
{
    // The mode is read only when the flags say the caller passed one, because reading an absent
    // variadic argument is undefined. It arrives promoted to int.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

// open and open64 both call the real openat with AT_FDCWD, so one looked-up function serves all
// four entry points.
#define DEFINE_OPEN(name)                                                  \
    int name(const char* path, int flags, ...)                             \
    {                                                                      \
        va_list args;                                                      \
        va_start(args, flags);                                             \
        const mode_t mode = ModeArgument(flags, args);                     \
        va_end(args);                                                      \
        REAL(openat);                                                      \
        return OpenCommon(AT_FDCWD, path, flags, mode, real_openat);       \
    }
#define DEFINE_OPENAT(name)                                                \
    int name(int dirfd, const char* path, int flags, ...)                  \
    {                                                                      \
        va_list args;                                                      \
        va_start(args, flags);                                             \
        const mode_t mode = ModeArgument(flags, args);                     \
        va_end(args);                                                      \
        REAL(openat);                                                      \
        return OpenCommon(dirfd, path, flags, mode, real_openat);          \
    }
DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

int creat(const char* path, mode_t mode)
{
    // Calls this library's own open so the creation is recorded, using creat's defined flags.
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

// The C library's temporary files open through its own inner calls: the new
// file is recorded after the fact.
static int AfterTemporary(int fd, const char* path)
{
    char relative[PATH_MAX];
    // By now the real call has filled in the pattern, so path is the name of the file it actually
    // made.
    if (fd < 0 || !Active() || !Relative(AT_FDCWD, path, relative))
        return fd;
    pthread_mutex_lock(&g_lock);
    Record(FSREC_CREATE, 0, 0, relative, NULL, NULL, 0);
    SetFdPath(fd, relative);
    pthread_mutex_unlock(&g_lock);
    return fd;
}

int mkstemp(char* pattern)
{
    REAL(mkstemp);
    return AfterTemporary(real_mkstemp(pattern), pattern);
}

int mkstemp64(char* pattern)
{
    REAL(mkstemp64);
    return AfterTemporary(real_mkstemp64(pattern), pattern);
}

int mkostemp(char* pattern, int flags)
{
    REAL(mkostemp);
    return AfterTemporary(real_mkostemp(pattern, flags), pattern);
}

int mkostemp64(char* pattern, int flags)
{
    REAL(mkostemp64);
    return AfterTemporary(real_mkostemp64(pattern, flags), pattern);
}

int close(int fd)
{
    REAL(close);
    // Untracked fds close without taking the lock.
    if (!Active() || !FdPath(fd))
        return real_close(fd);
    pthread_mutex_lock(&g_lock);
    // The close and the clearing run under the lock. An open in another thread that reuses the fd
    // number therefore cannot get its new path set in between and then lose it here.
    const int closed = real_close(fd);
    SetFdPath(fd, NULL);
    pthread_mutex_unlock(&g_lock);
    return closed;
}

static int AfterDup(int from, int to)
{
    // dup2 of an fd onto itself returns it unchanged, and then there is nothing to copy.
    if (to >= 0 && to != from && Active() && FdPath(from)) {
        pthread_mutex_lock(&g_lock);
        // The new fd gets its own copy of the path, so either fd can close without affecting the
        // other.
        SetFdPath(to, FdPath(from));
        pthread_mutex_unlock(&g_lock);
    }
    return to;
}

int dup(int fd)
{
    REAL(dup);
    return AfterDup(fd, real_dup(fd));
}

int dup2(int fd, int to)
{
    REAL(dup2);
    return AfterDup(fd, real_dup2(fd, to));
}

int dup3(int fd, int to, int flags)
{
    REAL(dup3);
    return AfterDup(fd, real_dup3(fd, to, flags));
}

// ---- writing

static void RecordWrite(const char* path, int64_t offset, const struct iovec* parts, int count, ssize_t written)
{
    char* data = malloc(written > 0 ? (size_t)written : 1);
    if (!data)
        return;
    size_t at = 0;
    // Copies only the bytes actually written, in iovec order: parts of 4 and 6 bytes with 7
    // written give all of the first part and 3 bytes of the second.
    for (int i = 0; i < count && at < (size_t)written; ++i) {
        size_t n = parts[i].iov_len;
        if (n > (size_t)written - at)
            n = (size_t)written - at;
        memcpy(data + at, parts[i].iov_base, n);
        at += n;
    }
    Record(FSREC_WRITE, 0, offset, path, NULL, data, at);
    free(data);
}

// The offset a write at the fd's position lands at.
static int64_t CurrentOffset(int fd)
{
    // With O_APPEND the data lands at the end, so the file size is the offset; otherwise it is the
    // current position, or -1 when neither can be read.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND)) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : -1;
    }
    return lseek(fd, 0, SEEK_CUR);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    REAL(writev);
    if (!Active() || !FdPath(fd))
        return real_writev(fd, parts, count);
    pthread_mutex_lock(&g_lock);
    // Taken before the write, which moves the position, and under the lock so no other recorded
    // write moves it in between.
    const int64_t offset = CurrentOffset(fd);
    const ssize_t written = real_writev(fd, parts, count);
    if (written > 0)
        RecordWrite(FdPath(fd), offset, parts, count, written);
    pthread_mutex_unlock(&g_lock);
    return written;
}

ssize_t write(int fd, const void* data, size_t size)
{
    REAL(write);
    if (!Active() || !FdPath(fd))
        return real_write(fd, data, size);
    pthread_mutex_lock(&g_lock);
    const int64_t offset = CurrentOffset(fd);
    const ssize_t written = real_write(fd, data, size);
    if (written > 0) {
        const struct iovec part = {(void*)data, size};
        RecordWrite(FdPath(fd), offset, &part, 1, written);
    }
    pthread_mutex_unlock(&g_lock);
    return written;
}

static ssize_t PwritevCommon(int fd, const struct iovec* parts, int count, off_t offset)
{
    // pwrite and pwrite64 pass a single iovec, so all four positioned writes go through the real
    // pwritev and record the offset they were given.
    REAL(pwritev);
    if (!Active() || !FdPath(fd))
        return real_pwritev(fd, parts, count, offset);
    pthread_mutex_lock(&g_lock);
    const ssize_t written = real_pwritev(fd, parts, count, offset);
    if (written > 0)
        RecordWrite(FdPath(fd), offset, parts, count, written);
    pthread_mutex_unlock(&g_lock);
    return written;
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset)
{
    return PwritevCommon(fd, parts, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* parts, int count, off_t offset)
{
    return PwritevCommon(fd, parts, count, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    const struct iovec part = {(void*)data, size};
    return PwritevCommon(fd, &part, 1, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    const struct iovec part = {(void*)data, size};
    return PwritevCommon(fd, &part, 1, offset);
}

static int TruncateFd(int fd, off_t length, int (*fn)(int, off_t))
{
    if (!Active() || !FdPath(fd))
        return fn(fd, length);
    pthread_mutex_lock(&g_lock);
    const int done = fn(fd, length);
    // The record's number is the new length, while the O_TRUNC record from OpenCommon carries 0
    // there, a truncation to empty.
    if (done == 0)
        Record(FSREC_TRUNCATE, 0, length, FdPath(fd), NULL, NULL, 0);
    pthread_mutex_unlock(&g_lock);
    return done;
}

int ftruncate(int fd, off_t length)
{
    REAL(ftruncate);
    return TruncateFd(fd, length, real_ftruncate);
}

int ftruncate64(int fd, off_t length)
{
    REAL(ftruncate64);
    return TruncateFd(fd, length, real_ftruncate64);
}

static int TruncatePath(const char* path, off_t length, int (*fn)(const char*, off_t))
{
    char relative[PATH_MAX];
    if (!Active() || !Relative(AT_FDCWD, path, relative))
        return fn(path, length);
    pthread_mutex_lock(&g_lock);
    const int done = fn(path, length);
    if (done == 0)
        Record(FSREC_TRUNCATE, 0, length, relative, NULL, NULL, 0);
    pthread_mutex_unlock(&g_lock);
    return done;
}

int truncate(const char* path, off_t length)
{
    REAL(truncate);
    return TruncatePath(path, length, real_truncate);
}

int truncate64(const char* path, off_t length)
{
    REAL(truncate64);
    return TruncatePath(path, length, real_truncate64);
}

// ---- names

static int RenameCommon(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    REAL(renameat2);
    char relFrom[PATH_MAX];
    char relTo[PATH_MAX];
    const int fromIn = Active() && Relative(fromDir, from, relFrom);
    const int toIn = Active() && Relative(toDir, to, relTo);
    // With both names outside the root, the rename is not tracked at all.
    if (!fromIn && !toIn)
        return real_renameat2(fromDir, from, toDir, to, flags);
    pthread_mutex_lock(&g_lock);
    const int done = real_renameat2(fromDir, from, toDir, to, flags);
    if (done == 0) {
        // Only a plain rename with both names inside the root is recorded as FSREC_RENAME. An
        // exchange, or a move into or out of the root, is recorded as unsupported under whichever
        // inside name comes first. The 22 is the length of the text.
        if (fromIn && toIn && !(flags & RENAME_EXCHANGE)) {
            Record(FSREC_RENAME, flags, 0, relFrom, relTo, NULL, 0);
            // Open fds follow the new name, so their later writes are recorded under it.
            RenameFdPaths(relFrom, relTo);
        } else {
            Record(FSREC_UNSUPPORTED, flags, 0, fromIn ? relFrom : relTo, NULL, "rename across the root", 22);
        }
    }
    pthread_mutex_unlock(&g_lock);
    return done;
}

int rename(const char* from, const char* to)
{
    return RenameCommon(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return RenameCommon(fromDir, from, toDir, to, 0);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    return RenameCommon(fromDir, from, toDir, to, flags);
}

static int RemoveCommon(int dirfd, const char* path, int folder)
{
    REAL(unlinkat);
    char relative[PATH_MAX];
    // All three removal calls meet in the real unlinkat. The folder argument chooses AT_REMOVEDIR
    // there and the record kind below.
    if (!Active() || !Relative(dirfd, path, relative))
        return real_unlinkat(dirfd, path, folder ? AT_REMOVEDIR : 0);
    pthread_mutex_lock(&g_lock);
    const int done = real_unlinkat(dirfd, path, folder ? AT_REMOVEDIR : 0);
    if (done == 0)
        Record(folder ? FSREC_RMDIR : FSREC_UNLINK, 0, 0, relative, NULL, NULL, 0);
    pthread_mutex_unlock(&g_lock);
    return done;
}

int unlink(const char* path)
{
    return RemoveCommon(AT_FDCWD, path, 0);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    return RemoveCommon(dirfd, path, (flags & AT_REMOVEDIR) != 0);
}

int rmdir(const char* path)
{
    return RemoveCommon(AT_FDCWD, path, 1);
}

int remove(const char* path)
{
    const int done = RemoveCommon(AT_FDCWD, path, 0);
    // A directory first fails as a file with EISDIR and is then retried as a folder, so the record
    // says UNLINK or RMDIR according to what was actually removed.
    return done == 0 || errno != EISDIR ? done : RemoveCommon(AT_FDCWD, path, 1);
}

static int MakeFolder(int dirfd, const char* path, mode_t mode)
{
    REAL(mkdirat);
    char relative[PATH_MAX];
    if (!Active() || !Relative(dirfd, path, relative))
        return real_mkdirat(dirfd, path, mode);
    pthread_mutex_lock(&g_lock);
    const int done = real_mkdirat(dirfd, path, mode);
    if (done == 0)
        Record(FSREC_MKDIR, 0, 0, relative, NULL, NULL, 0);
    pthread_mutex_unlock(&g_lock);
    return done;
}

int mkdir(const char* path, mode_t mode)
{
    return MakeFolder(AT_FDCWD, path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    return MakeFolder(dirfd, path, mode);
}

// ---- flushes

static int FlushFd(int fd, uint32_t kind, uint32_t flags, int (*fn)(int))
{
    if (!Active() || !FdPath(fd))
        return fn(fd);
    pthread_mutex_lock(&g_lock);
    const int done = fn(fd);
    struct stat st;
    if (done == 0)
        Record(kind, flags | (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? FSREC_FOLDER : 0), 0, FdPath(fd), NULL,
               NULL, 0);
    pthread_mutex_unlock(&g_lock);
    return done;
}

int fsync(int fd)
{
    REAL(fsync);
    return FlushFd(fd, FSREC_FSYNC, 0, real_fsync);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    // Same record kind as fsync, marked apart by FSREC_DATA_ONLY.
    return FlushFd(fd, FSREC_FSYNC, FSREC_DATA_ONLY, real_fdatasync);
}

int syncfs(int fd)
{
    REAL(syncfs);
    return FlushFd(fd, FSREC_SYNCFS, 0, real_syncfs);
}

void sync(void)
{
    REAL(sync);
    if (!Active()) {
        real_sync();
        return;
    }
    pthread_mutex_lock(&g_lock);
    real_sync();
    // An empty path is the root itself, as UnderRoot gives "" for it, so a whole-system sync is
    // logged as a sync of the root.
    Record(FSREC_SYNCFS, 0, 0, "", NULL, NULL, 0);
    pthread_mutex_unlock(&g_lock);
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    REAL(sync_file_range);
    if (!Active() || !FdPath(fd))
        return real_sync_file_range(fd, offset, count, flags);
    pthread_mutex_lock(&g_lock);
    const int done = real_sync_file_range(fd, offset, count, flags);
    if (done == 0)
        Record(FSREC_SYNC_RANGE, flags, offset, FdPath(fd), NULL, NULL, 0);
    pthread_mutex_unlock(&g_lock);
    return done;
}

// ---- what a replay cannot follow: recorded so that it fails loudly

static void Unsupported(const char* path, const char* what)
{
    // Takes the lock only for the record, since the call it reports has already run.
    pthread_mutex_lock(&g_lock);
    Record(FSREC_UNSUPPORTED, 0, 0, path, NULL, what, strlen(what));
    pthread_mutex_unlock(&g_lock);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size, unsigned flags)
{
    REAL(copy_file_range);
    const ssize_t n = real_copy_file_range(in, inOffset, out, outOffset, size, flags);
    // Only data written into a tracked fd counts; reading from one is not recorded.
    if (n > 0 && Active() && FdPath(out))
        Unsupported(FdPath(out), "copy_file_range");
    return n;
}

ssize_t sendfile(int out, int in, off_t* offset, size_t size)
{
    REAL(sendfile);
    const ssize_t n = real_sendfile(out, in, offset, size);
    if (n > 0 && Active() && FdPath(out))
        Unsupported(FdPath(out), "sendfile");
    return n;
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    REAL(fallocate);
    const int done = real_fallocate(fd, mode, offset, length);
    if (done == 0 && Active() && FdPath(fd))
        Unsupported(FdPath(fd), "fallocate");
    return done;
}

int link(const char* from, const char* to)
{
    REAL(link);
    char relative[PATH_MAX];
    const int done = real_link(from, to);
    // Only the new name is checked, so a link made inside the root to a file outside it is still
    // flagged.
    if (done == 0 && Active() && Relative(AT_FDCWD, to, relative))
        Unsupported(relative, "link");
    return done;
}

int symlink(const char* target, const char* path)
{
    REAL(symlink);
    char relative[PATH_MAX];
    const int done = real_symlink(target, path);
    if (done == 0 && Active() && Relative(AT_FDCWD, path, relative))
        Unsupported(relative, "symlink");
    return done;
}

static FILE* OpenStream(const char* path, const char* mode, FILE* (*fn)(const char*, const char*))
{
    char relative[PATH_MAX];
    FILE* file = fn(path, mode);
    // Any of 'w', 'a' or '+' in the mode means the stream can write. No fd path is set for it, so
    // the fd wrappers would not record its writes, and it is flagged instead; read-only streams
    // pass through.
    if (file && Active() && strpbrk(mode, "wa+") && Relative(AT_FDCWD, path, relative))
        Unsupported(relative, "fopen for writing");
    return file;
}

FILE* fopen(const char* path, const char* mode)
{
    REAL(fopen);
    return OpenStream(path, mode, real_fopen);
}

FILE* fopen64(const char* path, const char* mode)
{
    REAL(fopen64);
    return OpenStream(path, mode, real_fopen64);
}

// The checked forms the compiler picks for open when it cannot see the flags.
int __open_2(const char* path, int flags)
{
    // Goes through this library's open, so the call is recorded like a plain open.
    return open(path, flags);
}

int __open64_2(const char* path, int flags)
{
    return open(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags)
{
    return openat(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags)
{
    return openat(dirfd, path, flags);
}
