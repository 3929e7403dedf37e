// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/Loudness.h"

#include "audio/PedalFormat.h"
#include "audio/TruePeak.h"
#include "import/ImportJob.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Holds the pieces of loudness matching. It builds the transcoder arguments for the measuring and
// converting passes, parses the ebur128 summary from the measuring pass's text, and reads the true
// peak of the float intermediate with CTruePeakMeter. It then decides the gain and builds the
// converting pass's filter chain, log line and user note. The flow is: the measure arguments, then
// ParseLoudnessSummary and MeasureTruePeak, which fill one LoudnessMeasure, then
// DecideLoudnessGain, whose LoudnessGain feeds LoudnessApplyArguments, LoudnessLogText and
// LoudnessNote. The user's target is kept in QSettings and validated through ParseLoudnessTarget
// both when parsed and when read back.
const QString kTargetKey = QStringLiteral("import/loudnessTarget");

QSettings Settings()
{
    // A fresh QSettings per call; organization and application are both "trellan", so reads and
    // writes meet the same store.
    return QSettings(QStringLiteral("trellan"), QStringLiteral("trellan"));
}

// The limiter works four times oversampled, so it catches the peaks between
// samples, and holds them where a linear gain may take them.
constexpr double kLimiterCeiling = kLinearPeakLimit;   // dBFS at 176.4 kHz
// 256 Ki floats, so each read of the intermediate asks for up to 1 MiB.
constexpr qint64 kReadSamples = 256 * 1024;
constexpr int kOversampledRate = CTruePeakMeter::kOversampling * int(kPedalSampleRate);

// For example, kLimiterCeiling of -1.5 dB gives about 0.8414, the linear limit alimiter takes.
double DbToLinear(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The number after `key` (past blanks) in `text`, from `from` on; "-inf" reads
// as minus infinity.
std::optional<double> NumberAfter(std::string_view text, std::string_view key, std::size_t& from)
{
    const std::size_t at = text.find(key, from);
    if (at == std::string_view::npos)
        return std::nullopt;
    // `from` is moved past the key and blanks even when the number then fails to parse, so the
    // next key is searched after this one.
    std::size_t p = at + key.size();
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    from = p;
    const std::string_view rest = text.substr(p);
    if (rest.starts_with("-inf"))
        return -std::numeric_limits<double>::infinity();
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Text with no digits, such as "nan" or a letter, yields nothing rather than 0.
    if (error != std::errc() || end == rest.data())
        return std::nullopt;
    return value;
}

QString Decibels(double db)
{
    // Prints one decimal, e.g. -16 as "-16.0"; infinite values print as "-inf".
    return std::isinf(db) ? QStringLiteral("-inf") : QString::number(db, 'f', 1);
}

}  // namespace

QString LoudnessBaseFilter()
{
    return QStringLiteral("aformat=channel_layouts=mono,aresample=%1").arg(kPedalSampleRate);
}

QString LoudnessIntermediatePath(const QString& outputPath)
{
    // Only a lowercase ".wav" is stripped. For example, "/x/loop.wav" and "/x/loop" both give
    // "/x/loop-mono.f32".
    QString path = outputPath;
    if (path.endsWith(QStringLiteral(".wav")))
        path.chop(4);
    return path + QStringLiteral("-mono.f32");
}

QStringList LoudnessMeasureArguments(const QString& source, const QString& intermediate)
{
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            source,
            QStringLiteral("-af"),
            LoudnessBaseFilter() + QStringLiteral(",ebur128=framelog=verbose"),
            QStringLiteral("-f"),
            QStringLiteral("f32le"),
            intermediate};
}

std::optional<LoudnessMeasure> ParseLoudnessSummary(std::string_view text)
{
    // The last "Summary:" is used, so the search for I: and LRA: starts at the final summary and
    // not at any earlier text.
    const std::size_t summary = text.rfind("Summary:");
    if (summary == std::string_view::npos)
        return std::nullopt;
    std::size_t at = summary;
    // `at` carries over, so LRA: is searched only after the I: value.
    const std::optional<double> integrated = NumberAfter(text, "I:", at);
    const std::optional<double> range = NumberAfter(text, "LRA:", at);
    if (!integrated || !range)
        return std::nullopt;
    LoudnessMeasure measure;
    // The meter prints its absolute gate for a source with nothing above it.
    measure.integrated = *integrated <= kSilentLoudness ? -std::numeric_limits<double>::infinity() : *integrated;
    measure.range = *range;
    return measure;
}

std::optional<double> MeasureTruePeak(const QString& intermediate, std::stop_token stop)
{
    QFile file(intermediate);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    CTruePeakMeter meter;
    // The buffer holds floats, so the bytes read are counted back into samples below.
    std::vector<float> samples(kReadSamples);
    for (;;) {
        if (stop.stop_requested())
            return std::nullopt;
        const qint64 got = file.read(reinterpret_cast<char*>(samples.data()), kReadSamples * qint64(sizeof(float)));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        // Integer division drops a trailing partial float if the file's length is not a multiple
        // of four bytes.
        meter.Add(samples.data(), std::size_t(got) / sizeof(float));
    }
    return meter.PeakDb();
}

LoudnessGain DecideLoudnessGain(const LoudnessMeasure& measure, double target)
{
    LoudnessGain gain;
    // A silent or non-finite reading gets no gain at all, and none of the other flags are set.
    if (!std::isfinite(measure.integrated) || measure.integrated <= kSilentLoudness) {
        gain.silent = true;
        return gain;
    }
    // For example, integrated -30 with target -16 gives +14 dB. Integrated -50 would ask +34,
    // which is capped to 24 with `capped` set.
    gain.gainDb = target - measure.integrated;
    if (gain.gainDb > kMaxLoudnessGain) {
        gain.gainDb = kMaxLoudnessGain;
        gain.capped = true;
    }
    // With truePeak -10 and gain +14 the peak would reach +4 dBTP, above -1.5, so the limiter is
    // used. A -inf peak never triggers it.
    gain.limited = std::isfinite(measure.truePeak) && measure.truePeak + gain.gainDb > kLinearPeakLimit;
    return gain;
}

QString LoudnessApplyFilter(const LoudnessGain& gain)
{
    // The gain has two decimals, e.g. "volume=14.00dB". When limited, the audio is upsampled to
    // kOversampledRate, limited to the linear ceiling without alimiter's auto-level and with its
    // lookahead delay compensated, and then brought back to 44.1 kHz.
    QString filter = QStringLiteral("volume=%1dB").arg(gain.gainDb, 0, 'f', 2);
    if (gain.limited)
        filter += QStringLiteral(",aresample=%1,alimiter=limit=%2:level=false:latency=true,aresample=%3")
                      .arg(kOversampledRate)
                      .arg(DbToLinear(kLimiterCeiling), 0, 'f', 4)
                      .arg(kPedalSampleRate);
    return filter;
}

QStringList LoudnessApplyArguments(const QString& intermediate, const LoudnessGain& gain, const QString& output)
{
    QStringList args = TranscoderArguments(intermediate, 0, output);
    // This relies on TranscoderArguments holding "-af"; its value is swapped for the gain chain
    // while every other option stays.
    args[args.indexOf(QStringLiteral("-af")) + 1] = LoudnessApplyFilter(gain);
    // Raw samples say nothing of their format.
    const qsizetype input = args.indexOf(QStringLiteral("-i"));
    // ffmpeg applies input options to the next -i, so the raw format, rate and channel count are
    // spliced in just before it.
    return args.mid(0, input) +
           QStringList{QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
                       QString::number(kPedalSampleRate), QStringLiteral("-ac"), QStringLiteral("1")} +
           args.mid(input);
}

QString LoudnessLogText(const LoudnessMeasure& measure, const LoudnessGain& gain, double target)
{
    // For example: "loudness I -30.0 LUFS, true peak -10.0 dBTP, LRA 5.0 LU; target -16.0 LUFS:
    // gain 14.00 dB, limited to -1.0 dBTP".
    QString text = QStringLiteral("loudness I %1 LUFS, true peak %2 dBTP, LRA %3 LU; target %4 LUFS: ")
                       .arg(Decibels(measure.integrated), Decibels(measure.truePeak), Decibels(measure.range),
                            Decibels(target));
    if (gain.silent)
        return text + QStringLiteral("silent, no gain");
    text += QStringLiteral("gain %1 dB").arg(gain.gainDb, 0, 'f', 2);
    if (gain.capped)
        text += QStringLiteral(" (capped)");
    return gain.limited ? text + QStringLiteral(", limited to %1 dBTP").arg(Decibels(kTruePeakCeiling))
                        : text + QStringLiteral(", linear");
}

QString LoudnessNote(const LoudnessGain& gain)
{
    if (gain.silent)
        return QStringLiteral("The file is silent: its loudness cannot be matched, no gain was applied.");
    // Capped and limited can both apply and each adds one line. With neither, the join of an empty
    // list gives an empty note.
    QStringList notes;
    if (gain.capped)
        notes << QStringLiteral("The file is very quiet: its gain was capped at +%1 dB, so it stays quieter "
                                "than the loudness target.")
                     .arg(kMaxLoudnessGain, 0, 'f', 0);
    if (gain.limited)
        notes << QStringLiteral("Its peaks were limited to %1 dBTP to match the loudness.")
                     .arg(Decibels(kTruePeakCeiling));
    return notes.join(u'\n');
}

bool ParseLoudnessTarget(const QString& text, double& target)
{
    bool ok = false;
    // Surrounding blanks are allowed: " -14.5 " gives -14.5, while "-3" fails because it lies
    // above kMaxLoudnessTarget.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < kMinLoudnessTarget || value > kMaxLoudnessTarget)
        return false;
    target = value;
    return true;
}

double LastLoudnessTarget()
{
    double target = kDefaultLoudnessTarget;
    const QString stored = Settings().value(kTargetKey).toString();
    // A missing key reads as an empty string, which fails to parse, so the default is returned.
    return ParseLoudnessTarget(stored, target) ? target : kDefaultLoudnessTarget;
}

void RememberLoudnessTarget(double target)
{
    // The value is stored as text, so LastLoudnessTarget reads it back through the same range
    // check.
    Settings().setValue(kTargetKey, QString::number(target));
}
