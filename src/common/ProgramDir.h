// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The folder of the running program, ending in '/'. Files that ship beside the
// program (bin/, img/, Log/, pedal-keys.conf) are found from here, never from
// the current directory.
QString ProgramDir();

// Overrides the folder (tests); an empty text restores the default.
void SetProgramDirForTesting(const QString& dir);
