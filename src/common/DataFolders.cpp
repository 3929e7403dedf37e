// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DataFolders.h"

#include "common/ProgramDir.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// $NAME when it holds an absolute path (the XDG rule), else ~/fallback.
QString XdgFolder(const char* name, const char* fallback)
{
    const QString value = qEnvironmentVariable(name);
    // An empty or relative value falls back: XDG_CACHE_HOME=cache gives ~/.cache/.
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value) + u'/';
    return QDir::homePath() + u'/' + QLatin1String(fallback) + u'/';
}

}  // namespace

bool EnsureHomeFolder()
{
    if (QDir::isAbsolutePath(qEnvironmentVariable("HOME")))
        return true;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 for no limit; 16384 bytes are used then.
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    struct passwd entry{};
    struct passwd* found = nullptr;
    // Any lookup failure, no entry, or a home that is not an absolute path counts as no home
    // folder.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return false;
    // HOME is set so that QDir::homePath and the XDG fallbacks use the home folder from the
    // password database.
    return ::setenv("HOME", found->pw_dir, 1) == 0;
}

QString NoHomeFolderText()
{
    return QStringLiteral("HOME is not set and this user has no home folder in the password database; "
                          "set HOME to a folder of your own");
}

bool ProgramDirIsBundle()
{
    return QFileInfo(ProgramDir() + QLatin1String(kBundleMarkerFile)).isFile();
}

QString ImportWorkFolder()
{
    // A bundle keeps its work files beside the program instead of in the XDG folders.
    if (ProgramDirIsBundle())
        return ProgramDir() + QStringLiteral("bin/bak/");
    return XdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("trellan/");
}

QString LogFolder()
{
    if (ProgramDirIsBundle())
        return ProgramDir() + QStringLiteral("Log/");
    // Outside a bundle, logs go under the XDG state folder.
    return XdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("trellan/Log/");
}

QString WaveformCacheFolder()
{
    return XdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("trellan/waveforms/");
}

QString DefaultBackupFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("trellan/backups/");
}
