// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl info: detects the pedal and reads its firmware version.
#include "cli/CliCommand.h"
#include "cli/CliPedal.h"
#include "link/PedalKeysFile.h"
#include "link/PedalFamily.h"
#include "link/PedalLink.h"

namespace {

int RunInfo(const CliArgs& args)
{
    if (!args.args.isEmpty())
        return CliUsage(QStringLiteral("info takes no arguments"));
    CPedalLink& link = CPedalLink::GetInstance();
    const auto hold = link.Hold();
    CPedalDetection detected;
    if (const auto failed = OpenPedalForCommand(link, args, detected))
        return *failed;
    const DeviceKind kind = detected.kind;
    QString firmware;
    if (kind == KIND_NONE || link.QueryFirmwareVersion(firmware).Failed())
        firmware = QStringLiteral("unknown");
    link.CloseDevice();
    CliOut() << "kind: " << kind << ' ' << PedalKindName(kind) << '\n'
             << "firmware: " << firmware << '\n';
    if (kind == KIND_NONE) {
        if (link.HandshakeRefusedKeysFile() == PlaceholderPedalKeysFile())
            CliFail(kCliNoPedal, PlaceholderKeysRefusedText());   // said before the cause; the exit code follows
        return CliFail(kCliNoPedal, detected.result.Cause());
    }
    return kCliOk;
}

const bool registered = RegisterCliCommand({QStringLiteral("info"), QStringLiteral("info"), &RunInfo});

}  // namespace
