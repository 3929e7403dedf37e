// trellanctl info: detects the pedal and reads its firmware version.
#include "cli/CliCommand.h"
#include "link/PedalLink.h"

namespace {

int RunInfo(const CliArgs& args)
{
    if (!args.args.isEmpty())
        return CliUsage(QStringLiteral("info takes no arguments"));
    CPedalLink& link = CPedalLink::GetInstance();
    const auto hold = link.Hold();
    link.SetKeysFile(args.keysFile);
    const int kind = link.OpenDevice();
    // Only a handshake needs the keys; a bad keys file is then the real cause.
    if (!link.KeysError().isEmpty()) {
        link.CloseDevice();
        return CliFail(kCliFailure, QStringLiteral("keys file: ") + link.KeysError());
    }
    QString firmware;
    if (kind == KIND_NONE || !link.QueryFirmwareVersion(firmware))
        firmware = QStringLiteral("unknown");
    link.CloseDevice();
    CliOut() << "kind: " << kind << ' ' << DeviceKindName(kind) << '\n'
             << "firmware: " << firmware << '\n';
    return kind == KIND_NONE ? kCliNoPedal : kCliOk;
}

const bool registered = RegisterCliCommand({QStringLiteral("info"), QStringLiteral("info"), &RunInfo});

}  // namespace
