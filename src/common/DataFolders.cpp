// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DataFolders.h"

#include "common/ProgramDir.h"

#include <QDir>
#include <QFileInfo>

namespace {

// $NAME when it holds an absolute path (the XDG rule), else ~/fallback.
QString XdgFolder(const char* name, const char* fallback)
{
    const QString value = qEnvironmentVariable(name);
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value) + u'/';
    return QDir::homePath() + u'/' + QLatin1String(fallback) + u'/';
}

}  // namespace

bool ProgramDirIsBundle()
{
    return QFileInfo(ProgramDir() + QLatin1String(kBundleMarkerFile)).isFile();
}

QString ImportWorkFolder()
{
    if (ProgramDirIsBundle())
        return ProgramDir() + QStringLiteral("bin/bak/");
    return XdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("trellan/");
}

QString LogFolder()
{
    if (ProgramDirIsBundle())
        return ProgramDir() + QStringLiteral("Log/");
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
