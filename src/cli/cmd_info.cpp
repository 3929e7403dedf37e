// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl info: detects the pedal and reads its firmware version.
#include "cli/CliCommand.h"
#include "cli/CliPedal.h"
#include "link/PedalKeysFile.h"
#include "link/PedalLink.h"

namespace {

int RunInfo(const CliArgs& args)
{
    if (!args.args.isEmpty())
        return CliUsage(QStringLiteral("info takes no arguments"));
    CPedalLink& link = CPedalLink::GetInstance();
    const auto hold = link.Hold();
    DeviceKind kind = KIND_NONE;
    if (const auto failed = OpenPedalForCommand(link, args, kind))
        return *failed;
    QString firmware;
    if (kind == KIND_NONE || !link.QueryFirmwareVersion(firmware))
        firmware = QStringLiteral("unknown");
    link.CloseDevice();
    CliOut() << "kind: " << kind << ' ' << DeviceKindName(kind) << '\n'
             << "firmware: " << firmware << '\n';
    if (kind == KIND_NONE) {
        if (link.HandshakeRefusedKeysFile() == PlaceholderPedalKeysFile())
            CliFail(kCliNoPedal, PlaceholderKeysRefusedText());
        return CliFail(kCliNoPedal, QStringLiteral("no pedal found"));
    }
    return kCliOk;
}

const bool registered = RegisterCliCommand({QStringLiteral("info"), QStringLiteral("info"), &RunInfo});

}  // namespace
