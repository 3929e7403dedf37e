// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/ProcessRunner.h"

#include "library/PendingFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <string.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts one program with posix_spawn and reads its merged standard output and error from a pipe.
// The calls go in this order: CreatePipe, then Start, then Read until it returns -1, then Wait.
// Kill may come at any point after Start. Start closes the parent's copy of the write end, so the
// read end reaches end-of-file once the child and any programs it started exit. Wait reaps the
// child once and caches the result; Kill and the destructor use m_bReaped to avoid signalling a
// process already reaped. ProcessExitFromStatus turns a wait status into a result.
extern char** environ;

namespace {

void CloseFd(int& fd)
{
    // fd is set to -1 afterwards, so a second call on the same descriptor does nothing.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

CProcessRunner::~CProcessRunner()
{
    // Kill then Wait reaps a program still running, so no zombie is left; both do nothing when it
    // already ended or never started.
    Kill();
    Wait();
    CloseFd(m_hPipeRead);
    CloseWriteEnd();
}

bool CProcessRunner::CreatePipe()
{
    int fds[2];
    // O_CLOEXEC keeps the pipe out of the child except on 0/1/2 through dup2, whose copies have
    // close-on-exec cleared.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_strError = ErrnoText(errno);
        return false;
    }
    m_hPipeRead = fds[0];
    m_hPipeWrite = fds[1];
    return true;
}

void CProcessRunner::CloseWriteEnd()
{
    CloseFd(m_hPipeWrite);
}

bool CProcessRunner::Start(const QString& program, const QStringList& args)
{
    // CreatePipe must come first; without a write end there would be nowhere to send the output.
    if (m_hPipeWrite < 0) {
        m_strError = QStringLiteral("no output pipe");
        return false;
    }
    std::vector<QByteArray> encoded;
    encoded.reserve(std::size_t(args.size()) + 1);
    encoded.push_back(QFile::encodeName(program));
    for (const QString& arg : args)
        encoded.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : encoded)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, m_hPipeWrite, 1);
    posix_spawn_file_actions_adddup2(&actions, m_hPipeWrite, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling whatever this process set.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // argv[0] is the program itself; posix_spawn does not search PATH, so `program` must be a
    // path.
    const int error = ::posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child holds the write end now, so the output ends with it.
    CloseWriteEnd();
    if (error != 0) {
        m_pid = -1;
        m_strError = ErrnoText(error);
        return false;
    }
    return true;
}

qint64 CProcessRunner::Read(char* buffer, qint64 max, int timeoutMs)
{
    if (m_hPipeRead < 0)
        return -1;
    pollfd fd{m_hPipeRead, POLLIN, 0};
    int ready = 0;
    do {
        // A signal interrupting poll restarts it with the full timeout, so the wait can run longer
        // than timeoutMs.
        ready = ::poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return 0;
    if (ready < 0)
        return -1;
    ssize_t got = 0;
    do {
        got = ::read(m_hPipeRead, buffer, std::size_t(max));
    } while (got < 0 && errno == EINTR);
    // read returns 0 at end-of-file; the read end is then closed, so every later call returns -1
    // at once.
    if (got <= 0) {
        CloseFd(m_hPipeRead);
        return -1;
    }
    return got;
}

ProcessExit ProcessExitFromStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus)) {
        const int code = WEXITSTATUS(waitStatus);
        // For example, exit code 1 gives "exit status 1", and code 0 gives success.
        return {code == 0 ? CResult::Ok() : CResult::Fail({}, QStringLiteral("exit status %1").arg(code))};
    }
    if (WIFSIGNALED(waitStatus)) {
        const int sig = WTERMSIG(waitStatus);
        const char* name = ::sigdescr_np(sig);
        return {CResult::Fail({}, QStringLiteral("killed by signal %1 (%2)")
                                      .arg(sig)
                                      .arg(name ? QString::fromLatin1(name) : QStringLiteral("unknown signal"))),
                true};
    }
    return {CResult::Fail({}, QStringLiteral("ended with wait status %1").arg(waitStatus))};
}

ProcessExit CProcessRunner::Wait()
{
    // Before a start, m_exit still holds "not started". After a reap it returns the cached result,
    // because waitpid cannot be called twice for one child.
    if (m_pid < 0 || m_bReaped)
        return m_exit;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(m_pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    m_bReaped = true;
    // If waitpid fails, the failure is recorded under the "wait" step with its errno text.
    m_exit = done == m_pid ? ProcessExitFromStatus(status)
                           : ProcessExit{CResult::Fail(QStringLiteral("wait"), ErrnoText(errno))};
    return m_exit;
}

void CProcessRunner::Kill()
{
    // A reaped pid may already belong to another process, so only an unreaped child is signalled.
    if (m_pid > 0 && !m_bReaped)
        ::kill(m_pid, SIGKILL);
}
