// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl info: detects the pedal and reads its firmware version.
#include "cli/CliCommand.h"
#include "cli/CliFrontEnd.h"
#include "link/PedalFamily.h"
#include "link/PedalLink.h"

namespace {

int RunInfo(const CliArgs& args)
{
    if (!args.args.isEmpty())
        return CliUsage(QStringLiteral("info takes no arguments"));
    CCliCore cli;
    const CPedalFindings pedal = cli.Core().DetectPedal(args.keysFile, true);
    // Only a handshake needs the keys; a bad keys file is then the real cause.
    if (const QString keysError = CPedalLink::GetInstance().KeysError(); !keysError.isEmpty())
        return CliFail(kCliFailure, QStringLiteral("keys file: ") + keysError);
    CliOut() << "kind: " << pedal.nKind << ' ' << PedalKindName(pedal.nKind) << '\n'
             << "firmware: " << pedal.version.value_or(QStringLiteral("unknown")) << '\n';
    if (pedal.nKind == KIND_NONE) {
        if (!pedal.keysError.isEmpty())
            CliFail(kCliNoPedal, pedal.keysError);
        return CliFail(kCliNoPedal, pedal.result.Cause());
    }
    return kCliOk;
}

const bool registered = RegisterCliCommand({QStringLiteral("info"), QStringLiteral("info"), &RunInfo});

}  // namespace
