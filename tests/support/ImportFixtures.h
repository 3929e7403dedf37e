// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Audio to import, made at test time with sox and ffmpeg, and stand-ins for
// the transcoder.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// A stereo 48 kHz 16-bit WAV of `seconds` (sox).
bool MakeStereoWav(const QString& path, double seconds);
// An MP3 of `seconds` (ffmpeg).
bool MakeMp3(const QString& path, double seconds);
// A WAV holding no samples at all (sox): ffmpeg converts it to an empty one.
bool MakeEmptyWav(const QString& path);
// Bytes that no decoder takes.
bool MakeJunkFile(const QString& path);

// An executable shell script at `path` standing in for the transcoder; `body`
// sees the arguments as "$@" (the output path is the last).
bool MakeFakeTranscoder(const QString& path, const QString& body);

// The data chunk bytes of a WAV file (any format ffmpeg writes).
QByteArray WavDataBytes(const QString& path);
// Runs ffmpeg directly with `args`; true on exit code 0.
bool RunFfmpeg(const QStringList& args);

// A 48 kHz 16-bit WAV from an ffmpeg filter graph source ("anoisesrc=...",
// "amerge" of two sources for stereo): `seconds` long.
bool MakeGraphWav(const QString& path, const QString& graph, double seconds);

// What ffmpeg's EBU R128 meter (ebur128, true peak) reads of a file as it is,
// from its printed summary: integrated loudness (LUFS; -70 when nothing is
// above the gate) and true peak (dBTP; -inf for digital silence).
struct MeasuredLoudness {
    double integrated = 0;
    double truePeak = 0;
};
std::optional<MeasuredLoudness> MeasureEbur128(const QString& path);
