#include "cli/CliPedal.h"

#include "link/PedalLink.h"

std::optional<int> OpenPedalForCommand(CPedalLink& link, const CliArgs& args, DeviceKind& kind)
{
    link.SetKeysFile(args.keysFile);
    kind = link.OpenDevice();
    // Only a handshake needs the keys; a bad keys file is then the real cause.
    if (link.KeysError().isEmpty())
        return std::nullopt;
    link.CloseDevice();
    return CliFail(kCliFailure, QStringLiteral("keys file: ") + link.KeysError());
}
