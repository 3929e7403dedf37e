// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/VolumeRoot.h"
#include "link/PedalFamily.h"
#include "platform/VolumeDiscovery.h"

int ResolveVolumeRoot(const CliArgs& args, QString& root)
{
    if (!args.root.isEmpty()) {
        if (!GivenVolumeRoot(args.root, root))
            return CliUsage(QStringLiteral("cannot read the volume root %1").arg(args.root));
        return kCliOk;
    }
    // As the window takes it: the pedal's own volume, else the last of the walk.
    const QStringList volumes = PedalVolumeWalk(FindPedalVolumes(PedalFamilyIds()));
    if (volumes.isEmpty())
        return CliFail(kCliNoPedal, QStringLiteral("no pedal volume found (give --root DIR)"));
    root = volumes.last();
    return kCliOk;
}
