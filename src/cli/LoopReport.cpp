// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/LoopReport.h"

#include "audio/LoopAnalysis.h"
#include "audio/PedalFormat.h"
#include "cli/CliCommand.h"
#include "common/ProgramDir.h"
#include "import/ImportJob.h"
#include "import/LoopLoudness.h"
#include "library/WaveformCache.h"

#include <cmath>

namespace {

QString Seconds(std::int64_t samples)
{
    // Samples over kPedalSampleRate, printed to three decimals, so one second's worth of samples
    // prints "1.000 s".
    return QString::number(double(samples) / kPedalSampleRate, 'f', 3) + QStringLiteral(" s");
}

QString SilenceText(const CSilence& silence)
{
    // A file that is all silence reports that alone, with no start and end lengths.
    if (silence.allSilent)
        return QStringLiteral("all of it (below %1 dBFS)").arg(FormatDb(kDefaultSilenceDb));
    return QStringLiteral("%1 at the start, %2 at the end").arg(Seconds(silence.leading), Seconds(silence.trailing));
}

// The loudness kept with the analysis, else measured now (and kept).
QString LoudnessText(CWaveformCache& cache, const QString& path, const CLoopAnalysis& analysis)
{
    // Loudness kept with the analysis is used as it is, with no transcoder run.
    if (analysis.loudness)
        return FormatDb(*analysis.loudness) + QStringLiteral(" LUFS");
    // Digital silence is below the meter's gate.
    if (std::isinf(analysis.samplePeakDb))
        return FormatDb(analysis.samplePeakDb) + QStringLiteral(" LUFS");
    double loudness = 0;
    const CResult measured = MeasureLoopLoudness(TranscoderPath(ProgramDir()), path, loudness);
    // A failed measurement is not fatal: the reason goes to stderr, the line reads "unknown", and
    // the report still returns kCliOk.
    if (measured.Failed()) {
        CliErr() << "trellanctl: loudness not measured: " << measured.Cause() << '\n';
        return QStringLiteral("unknown");
    }
    // Kept in the cache, so the next report of the same file skips the measurement.
    cache.KeepLoudness(path, loudness);
    return FormatDb(loudness) + QStringLiteral(" LUFS");
}

}  // namespace

int PrintLoopReport(const QString& path)
{
    CWaveformCache cache = UserWaveformCache();
    CLoopLook look;
    // The analysis depth is asked for; a failure ends the report before anything is printed on
    // stdout.
    if (const CResult looked = cache.Look(path, ELookDepth::Analysis, look); looked.Failed())
        return CliFail(kCliFailure, QStringLiteral("cannot analyse %1: %2").arg(path, looked.Cause()));
    // Dereferenced on the assumption that a successful Analysis look always fills `analysis`.
    const CLoopAnalysis& analysis = *look.analysis;
    const CSeamMeasure& seam = analysis.seam;
    // LoudnessText runs inside this chain and may measure the file or write a warning to stderr
    // before the loudness line.
    CliOut() << "duration: " << FormatLoopDuration(analysis.nSamples) << '\n'
             << "peak: " << FormatDb(analysis.samplePeakDb) << " dBFS\n"
             << "true peak: " << FormatDb(analysis.truePeakDb) << " dBTP\n"
             << "loudness: " << LoudnessText(cache, path, analysis) << '\n'
             << "seam: " << SeamVerdictText(seam.verdict) << " (step " << FormatDb(seam.stepDb) << " dBFS, "
             << FormatDb(seam.stepOverSlopeDb) << " dB over the slope around it)\n"
             << "silence: " << SilenceText(analysis.silence) << '\n';
    return kCliOk;
}
