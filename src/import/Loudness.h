#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

// Loudness matching in two transcoder passes: the first measures the loop as
// the bank will hold it (mono, 44.1 kHz) with the EBU R128 meter, the second
// converts it with the gain that brings it to the target. The gain is linear
// whenever the true peak stays under the ceiling; only when it would not is a
// limiter added after the gain.

inline constexpr double kDefaultLoudnessTarget = -16.0;   // LUFS
inline constexpr double kMinLoudnessTarget = -40.0;
inline constexpr double kMaxLoudnessTarget = -5.0;
inline constexpr double kTruePeakCeiling = -1.0;          // dBTP
// The measuring pass's share of the Convert bar, in percent.
inline constexpr int kMeasuringPassPercent = 50;
// Below this the meter's absolute gate leaves nothing to measure.
inline constexpr double kSilentLoudness = -70.0;

// What the meter read.
struct LoudnessMeasure {
    double integrated = 0;   // LUFS; -inf for a silent source
    double truePeak = 0;     // dBTP; -inf for a silent source
    double range = 0;        // LU
};

// What the second pass applies.
struct LoudnessGain {
    double gainDb = 0;
    bool limited = false;    // the gain alone would pass the ceiling
    bool silent = false;     // nothing to measure: no gain
};

// The filters that turn the source into what the bank holds, before any
// gain: both passes start with them, so both see the same samples.
QString LoudnessBaseFilter();

// The measuring pass: -nostdin -i SRC -af <base>,ebur128=peak=true:framelog=verbose
// -f null - (the meter's line per frame only at the verbose log level).
QStringList LoudnessMeasureArguments(const QString& source);

// The meter's summary at the end of the measuring pass's text; nothing when
// the text holds no complete summary (the pass failed). A silent source reads
// -inf (the meter prints -70.0 LUFS and a peak of -inf).
std::optional<LoudnessMeasure> ParseLoudnessSummary(std::string_view text);

// The gain that brings `measure` to `target`: linear when the true peak then
// stays at or under the ceiling, else the same gain with the limiter.
LoudnessGain DecideLoudnessGain(const LoudnessMeasure& measure, double target);

// The second pass's filter chain: <base>,volume=<gain>dB[,limiter].
QString LoudnessApplyFilter(const LoudnessGain& gain);

// The second pass: the plain import's arguments with the filter above.
QStringList LoudnessApplyArguments(const QString& source, const LoudnessGain& gain, const QString& output);

// The log line of a measurement and the gain taken from it.
QString LoudnessLogText(const LoudnessMeasure& measure, const LoudnessGain& gain, double target);

// What the result says about the loudness: empty when the gain went in as
// asked, else a short note (silent source, limiter used).
QString LoudnessNote(const LoudnessGain& gain);

// "-16", "-14.5": a target as the user writes it; false outside
// kMinLoudnessTarget..kMaxLoudnessTarget or for anything not a number.
bool ParseLoudnessTarget(const QString& text, double& target);
