// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Audio to import, made at test time with sox and ffmpeg, stand-ins for the
// transcoder, and the rig of the import job's tests.
#include "import/DiagnosticLog.h"
#include "import/ImportJob.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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

// The import job's rig: a temporary pedal volume (root "volume/"), the
// diagnostic log in its own folder, the real ffmpeg as the transcoder, and the
// durations the job fills.
class CImportRig : public testing::Test {
protected:
    void SetUp() override;

    // What every import into the volume shares: root, device kind 2, the
    // transcoder and its output, no pause.
    ImportRequest VolumeRequest() const;
    // An import of `source` into `bank` under the name taken from the file.
    ImportRequest Request(const QString& source, int bank) const;
    // A path in the rig's folder (outside the volume), for media to import.
    QString Media(const char* name) const { return m_dir.filePath(name); }
    // The diagnostic log's text, all its files (UTF-16 LE) decoded.
    QString LogText() const;

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strFfmpeg;
    LogContext m_log;
    CDurationMap m_durations;
};
