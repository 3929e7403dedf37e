// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "cli/CliCommand.h"
#include "common/DeviceKind.h"
#include "link/PedalLink.h"

#include <QString>
#include <optional>

// Opens the pedal for a command with the keys file of --keys (or the first one
// found); the caller holds the link. Returns an exit code when the keys file
// kept the handshake from running (the device is closed then), otherwise
// nothing, with `detected` set (KIND_NONE and why when no pedal answered).
std::optional<int> OpenPedalForCommand(CPedalLink& link, const CliArgs& args, CPedalDetection& detected);

// The pedal that answers, found quietly: its kind (KIND_NONE when none
// answers or the keys file keeps the handshake from running) and, when
// `withFirmware`, its firmware version (empty when unknown).
struct CPedalIdentity {
    DeviceKind kind = KIND_NONE;
    QString firmware;
};
CPedalIdentity IdentifyPedal(const QString& keysFile, bool withFirmware);
