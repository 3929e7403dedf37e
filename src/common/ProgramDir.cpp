// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace {
// Guards g_override so that SetProgramDirForTesting and ProgramDir do not race on it.
std::mutex g_mutex;
QString g_override;

QString ExecutableDir()
{
    // Works before a QCoreApplication exists as well.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // canonicalFilePath resolves the /proc/self/exe link to the real binary; when that yields an
    // empty text, Qt's application path is used instead.
    return exe.canonicalFilePath().isEmpty() ? QCoreApplication::applicationDirPath()
                                             : QFileInfo(exe.canonicalFilePath()).absolutePath();
}
}  // namespace

QString ProgramDir()
{
    std::lock_guard lock(g_mutex);
    QString dir = g_override.isEmpty() ? ExecutableDir() : g_override;
    // The slash lets callers append a file name directly: "/opt/x" becomes "/opt/x/".
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

void SetProgramDirForTesting(const QString& dir)
{
    std::lock_guard lock(g_mutex);
    g_override = dir;
}
