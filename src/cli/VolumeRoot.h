// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "cli/CliCommand.h"

// The pedal volume root a command works on, ending in '/': --root when given,
// else the pedal's volume. Returns kCliOk with `root` set, or the exit code
// after printing why (unreadable --root: usage error; no volume: no pedal).
int ResolveVolumeRoot(const CliArgs& args, QString& root);
