// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <stop_token>

// The integrated loudness of a loop, read by the meter loudness matching
// uses (the transcoder's ebur128 behind LoudnessBaseFilter, its summary read
// by ParseLoudnessSummary). The samples are handed over raw from the data
// chunk on (the header of a kind-1 loop misstates them).

// -nostdin -f s32le -ar 44100 -ac 1 -skip_initial_bytes OFFSET -i PATH
// -af atrim=end_sample=N,<base>,ebur128=framelog=verbose -f null -
QStringList LoopLoudnessArguments(const QString& path, std::uint64_t dataOffset, std::int64_t samples);

// Runs `transcoder` on the loop file at `path` (one the WAV reader accepts)
// and gives the integrated loudness in LUFS (-inf for silence).
CResult MeasureLoopLoudness(const QString& transcoder, const QString& path, double& loudness,
                            std::stop_token stop = {});
