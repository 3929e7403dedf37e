#include "common/DataFolders.h"

#include "common/ProgramDir.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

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

bool ProgramDirWritable()
{
    return ::access(QFile::encodeName(ProgramDir()).constData(), W_OK) == 0;
}

QString ImportWorkFolder()
{
    if (ProgramDirWritable())
        return ProgramDir() + QStringLiteral("bin/bak/");
    return XdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("trellan/");
}

QString LogFolder()
{
    if (ProgramDirWritable())
        return ProgramDir() + QStringLiteral("Log/");
    return XdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("trellan/Log/");
}
