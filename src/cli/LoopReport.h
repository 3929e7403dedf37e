// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// What a musician reads about a loop file the WAV reader accepts, one
// "name: value" line each on stdout: duration (to the millisecond), peak,
// true peak, loudness, the seam's verdict and the silence at either end.
// Taken from the waveform cache when the file is unchanged; the loudness
// comes from the transcoder beside the program. Returns a CliExit code.
int PrintLoopReport(const QString& path);
