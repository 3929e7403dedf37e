// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FatImage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <sys/stat.h>

namespace {

// The bound on each tool run, and on waiting for fusefat to start and then to mount.
constexpr int kToolTimeoutMs = 30000;

// A tool found on the PATH or in the system folders (mkfs.fat and fsck.fat
// live in /usr/sbin); empty when missing.
QString ToolPath(const QString& name)
{
    // The PATH comes first; the system folders are searched only when the PATH has no such tool.
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin"}) : found;
}

// Runs a tool to its end; its merged output goes to `output`.
bool RunProgram(const QString& program, const QStringList& args, QString& output, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ToolPath(program), args);
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(kToolTimeoutMs);
    // A tool past the timeout is killed, then waited for again so that its output can still be
    // read.
    if (!ended)
        process.kill();
    process.waitForFinished();
    // errorString is appended, so the output also explains a failed start or a timeout.
    output = QString::fromLocal8Bit(process.readAll()) + process.errorString();
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

QString FatImageUnavailableReason()
{
    // Each requirement is checked in turn and the first one missing is named. An empty result
    // means images can be used.
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("/dev/fuse is missing: FUSE is needed to mount the FAT32 test images");
    for (const char* tool : {"mkfs.fat", "fsck.fat", "fusefat", "fusermount"}) {
        const QString name = QString::fromLatin1(tool);
        if (ToolPath(name).isEmpty())
            return name + QStringLiteral(" is missing (packages dosfstools, fuse, fusefat)");
    }
    return {};
}

CFatImage::CFatImage(const QString& folder)
    : m_strImage(folder + QStringLiteral("/pedal.img")), m_strMountPoint(folder + QStringLiteral("/volume"))
{
}

CFatImage::~CFatImage()
{
    // The result is dropped, since a destructor cannot report it.
    if (IsMounted())
        Unmount();
}

bool CFatImage::Fail(const QString& why)
{
    // Keeps the latest reason for Error() and returns false, so callers can write return
    // Fail(...).
    m_strError = why;
    return false;
}

bool CFatImage::Create(int mebibytes)
{
    QFile image(m_strImage);
    // The file is sized first and mkfs.fat formats it in place. Widening to qint64 before the
    // shift keeps large sizes from overflowing int: 33 << 20 is 34603008 bytes.
    if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate) || !image.resize(qint64(mebibytes) << 20))
        return Fail(QStringLiteral("cannot make ") + m_strImage);
    image.close();
    QString output;
    // One sector a cluster keeps a FAT32 image this small above FAT32's
    // lowest cluster count.
    if (!RunProgram(QStringLiteral("mkfs.fat"), {"-F", "32", "-s", "1", "-S", "512", m_strImage},
                    output))
        return Fail(QStringLiteral("mkfs.fat failed: ") + output);
    // Fail returns false, so the result is true only when the mount point exists or was made.
    return QDir().mkpath(m_strMountPoint) || Fail(QStringLiteral("cannot make ") + m_strMountPoint);
}

bool CFatImage::IsMounted() const
{
    // A mounted file system has a different device number from the folder holding the mount point.
    // Either stat failing counts as not mounted.
    struct stat point {};
    struct stat parent {};
    const QByteArray path = QFile::encodeName(m_strMountPoint);
    const QByteArray up = QFile::encodeName(QFileInfo(m_strMountPoint).absolutePath());
    return ::stat(path.constData(), &point) == 0 && ::stat(up.constData(), &parent) == 0 &&
           point.st_dev != parent.st_dev;
}

bool CFatImage::Mount()
{
    // Each mount gets a fresh process object, held until WaitForEnd resets it.
    m_fuse = std::make_unique<QProcess>();
    m_fuse->setProcessChannelMode(QProcess::MergedChannels);
    // fusefat reports on its output as it works: a pipe nobody reads would
    // fill and stall the file system.
    m_fuse->setStandardOutputFile(FuseLogPath());
    // In the foreground, so that its end shows that every write has reached
    // the image.
    m_fuse->start(ToolPath(QStringLiteral("fusefat")), {"-f", "-o", "rw+", m_strImage, m_strMountPoint});
    if (!m_fuse->waitForStarted(kToolTimeoutMs))
        return Fail(QStringLiteral("fusefat did not start: ") + m_fuse->errorString());
    // Polls every 10 ms, because fusefat gives no sign when the mount is ready. A fusefat that
    // ends, or the deadline running out, is reported with the log's tail.
    const QDeadlineTimer deadline(kToolTimeoutMs);
    while (!IsMounted()) {
        if (m_fuse->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_fuse->kill();
            m_fuse->waitForFinished();
            return Fail(QStringLiteral("mounting the FAT32 image with fusefat failed: ") + FuseLog());
        }
        QThread::msleep(10);
    }
    return true;
}

QString CFatImage::FuseLogPath() const
{
    return m_strImage + QStringLiteral(".fusefat.log");
}

QString CFatImage::FuseLog() const
{
    QFile log(FuseLogPath());
    // Only the last 4000 bytes, so a long log does not swamp a test message.
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(4000)) : QString();
}

bool CFatImage::Unmount()
{
    QString output;
    // A busy volume makes fusermount -u fail, which is reported with its output. Success needs
    // fusefat itself to have ended as well.
    if (!RunProgram(QStringLiteral("fusermount"), {"-u", m_strMountPoint}, output))
        return Fail(QStringLiteral("fusermount -u failed: ") + output);
    return WaitForEnd();
}

bool CFatImage::DetachLazily()
{
    QString output;
    // -z detaches at once while fusefat keeps running, so only WaitForEnd shows that it has
    // finished.
    return RunProgram(QStringLiteral("fusermount"), {"-u", "-z", m_strMountPoint}, output) ||
           Fail(QStringLiteral("fusermount -u -z failed: ") + output);
}

bool CFatImage::WaitForEnd(int timeoutMs)
{
    // Without a process, nothing mounted by this object is still running.
    if (!m_fuse)
        return true;
    // waitForFinished also returns false when the process had already ended, hence the state check
    // before failing.
    if (!m_fuse->waitForFinished(timeoutMs) && m_fuse->state() != QProcess::NotRunning)
        return Fail(QStringLiteral("fusefat did not end: ") + FuseLog());
    m_fuse.reset();
    return true;
}

CFsckReport CFatImage::Check() const
{
    CFsckReport report;
    // -n checks without changing the image. A nonzero exit code is kept as it is, and it is -1
    // when fsck.fat did not end normally.
    RunProgram(QStringLiteral("fsck.fat"), {"-n", m_strImage}, report.output, &report.exitCode);
    return report;
}
