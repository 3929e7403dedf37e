#include "cli/VolumeRoot.h"
#include "platform/VolumeDiscovery.h"

#include <QDir>
#include <QFileInfo>

namespace {

int ResolveGivenRoot(const QString& given, QString& root)
{
    const QFileInfo info(given);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return CliUsage(QStringLiteral("cannot read the volume root %1").arg(given));
    root = QDir::cleanPath(info.absoluteFilePath());
    if (!root.endsWith(u'/'))
        root += u'/';
    return kCliOk;
}

}  // namespace

int ResolveVolumeRoot(const CliArgs& args, QString& root)
{
    if (!args.root.isEmpty())
        return ResolveGivenRoot(args.root, root);
    // As the window takes it: the pedal's own volume, else the last of the walk.
    const QStringList volumes = PedalVolumeWalk(FindPedalVolumes(kPedalIds));
    if (volumes.isEmpty())
        return CliFail(kCliNoPedal, QStringLiteral("no pedal volume found (give --root DIR)"));
    root = volumes.last();
    return kCliOk;
}
