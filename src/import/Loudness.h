// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>
#include <string_view>

// Loudness matching in two transcoder passes: the first turns the source into
// what the bank will hold (mono, 44.1 kHz), measures its loudness with the
// EBU R128 meter (ebur128) and keeps the samples; we measure their true peak
// (the transcoder's own true-peak meter would cost more than the rest of the
// import). The second converts the kept samples with the gain that brings them
// to the target: a linear gain whenever the true peak stays under the ceiling;
// only when it would not is a limiter added after the gain.

inline constexpr double kDefaultLoudnessTarget = -16.0;   // LUFS
inline constexpr double kMinLoudnessTarget = -40.0;
inline constexpr double kMaxLoudnessTarget = -5.0;
inline constexpr double kTruePeakCeiling = -1.0;          // dBTP
// The loudest true peak a linear gain may reach: the ceiling less half a
// decibel, because meters read treble peaks differently (ffmpeg's ebur128,
// through its resampler to 192 kHz, up to half a decibel higher than ours).
inline constexpr double kLinearPeakLimit = kTruePeakCeiling - 0.5;
// The measuring pass's share of the Convert bar, in percent.
inline constexpr int kMeasuringPassPercent = 50;
// The most gain loudness matching applies: a take far quieter than the
// target (a mistaken recording, mostly noise) stays that much quieter
// rather than have its noise raised by 50 dB.
inline constexpr double kMaxLoudnessGain = 24.0;   // dB
// Below this the meter's absolute gate leaves nothing to measure.
inline constexpr double kSilentLoudness = -70.0;

// What the meter read.
struct LoudnessMeasure {
    double integrated = 0;   // LUFS; -inf for a silent source
    double truePeak = 0;     // dBTP (MeasureTruePeak); -inf for a silent source
    double range = 0;        // LU
};

// What the second pass applies.
struct LoudnessGain {
    double gainDb = 0;
    bool limited = false;    // the gain alone would pass the ceiling
    bool silent = false;     // nothing to measure: no gain
    bool capped = false;     // the gain the target asks for passes kMaxLoudnessGain
};

// The filters that turn the source into what the bank holds, before any
// gain: mono at 44.1 kHz.
QString LoudnessBaseFilter();

// The measuring pass also keeps what it measured, as raw 32-bit float mono
// samples at 44.1 kHz, beside the transcoder's output: the converting pass
// reads them instead of decoding the source again.
QString LoudnessIntermediatePath(const QString& outputPath);

// The measuring pass: -nostdin -y -i SRC -af <base>,ebur128=framelog=verbose
// -f f32le INTERMEDIATE (the meter's line per frame only at the verbose log level).
QStringList LoudnessMeasureArguments(const QString& source, const QString& intermediate);

// The meter's summary at the end of the measuring pass's text (integrated
// loudness and range; the true peak stays 0); nothing when the text holds no
// complete summary (the pass failed). A silent source reads -inf (the meter
// prints its gate, -70.0 LUFS).
std::optional<LoudnessMeasure> ParseLoudnessSummary(std::string_view text);

// The true peak of the intermediate samples (CTruePeakMeter of
// audio/TruePeak.h); nothing when they cannot be read or a stop was requested.
std::optional<double> MeasureTruePeak(const QString& intermediate, std::stop_token stop = {});

// The gain that brings `measure` to `target`, at most kMaxLoudnessGain:
// linear when the true peak then stays at or under kLinearPeakLimit, else the
// same gain with the limiter.
LoudnessGain DecideLoudnessGain(const LoudnessMeasure& measure, double target);

// The second pass's filter chain: volume=<gain>dB[,limiter].
QString LoudnessApplyFilter(const LoudnessGain& gain);

// The second pass: the plain import's arguments on the intermediate samples
// (-f f32le -ar 44100 -ac 1 ahead of -i), with the filter above.
QStringList LoudnessApplyArguments(const QString& intermediate, const LoudnessGain& gain, const QString& output);

// The log line of a measurement and the gain taken from it.
QString LoudnessLogText(const LoudnessMeasure& measure, const LoudnessGain& gain, double target);

// What the result says about the loudness: empty when the gain went in as
// asked, else a short note (silent source, gain capped, limiter used), one
// line each.
QString LoudnessNote(const LoudnessGain& gain);

// "-16", "-14.5": a target as the user writes it; false outside
// kMinLoudnessTarget..kMaxLoudnessTarget or for anything not a number.
bool ParseLoudnessTarget(const QString& text, double& target);

// The target the window matches to: the last one set (trellanctl import
// --loudness=LUFS keeps it in the settings, QSettings "trellan"/"trellan",
// key import/loudnessTarget), else kDefaultLoudnessTarget. A stored value out
// of range counts as none.
double LastLoudnessTarget();
void RememberLoudnessTarget(double target);
