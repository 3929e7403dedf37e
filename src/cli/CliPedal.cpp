// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliPedal.h"

#include "link/PedalLink.h"

std::optional<int> OpenPedalForCommand(CPedalLink& link, const CliArgs& args, CPedalDetection& detected)
{
    // The keys file is set before OpenDevice because the handshake reads it there.
    link.SetKeysFile(args.keysFile);
    detected = link.OpenDevice();
    // Only a handshake needs the keys; a bad keys file is then the real cause.
    if (link.KeysError().isEmpty())
        return std::nullopt;
    // The device is closed before the keys error becomes the exit code.
    link.CloseDevice();
    return CliFail(kCliFailure, QStringLiteral("keys file: ") + link.KeysError());
}

CPedalIdentity IdentifyPedal(const QString& keysFile, bool withFirmware)
{
    CPedalLink& link = CPedalLink::GetInstance();
    // The value from Hold() lives until return, spanning open, firmware query and close.
    const auto hold = link.Hold();
    link.SetKeysFile(keysFile);
    CPedalIdentity identity;
    identity.kind = link.OpenDevice().kind;
    // A keys error overrides whatever kind the open reported.
    if (!link.KeysError().isEmpty())
        identity.kind = KIND_NONE;
    // Firmware is queried only for a found pedal and when asked; a failed query leaves it empty.
    if (identity.kind != KIND_NONE && withFirmware && link.QueryFirmwareVersion(identity.firmware).Failed())
        identity.firmware.clear();
    link.CloseDevice();
    return identity;
}
