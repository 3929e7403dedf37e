// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/LoopLoudness.h"

#include "audio/LoopSamples.h"
#include "audio/PedalFormat.h"
#include "import/Loudness.h"
#include "import/ProcessRunner.h"

#include <optional>
#include <string>

namespace {

// Measures a stored loop's integrated loudness with the same meter chain the import's measuring
// pass uses. MeasureLoopLoudness first opens the loop with CLoopSamples to learn where its sample
// data starts and how many samples it holds. It then starts the transcoder through CProcessRunner
// with LoopLoudnessArguments and collects its merged output until the pipe ends. Finally it reaps
// the process and parses the meter's summary with ParseLoudnessSummary. kReadWaitMs bounds each
// read, so a stop request is seen within about 100 ms.
constexpr int kReadWaitMs = 100;

// Every failure carries the step name "loudness", so the log and the caller can tell it apart from
// import failures.
CResult Failure(const QString& reason)
{
    return CResult::Fail(QStringLiteral("loudness"), reason);
}

}  // namespace

QStringList LoopLoudnessArguments(const QString& path, std::uint64_t dataOffset, std::int64_t samples)
{
    // The input is declared raw s32le at the pedal's rate and channel count. -skip_initial_bytes
    // jumps over the header to the data, and atrim stops after `samples` samples, so no bytes
    // after the data chunk are metered.
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-hide_banner"),
            QStringLiteral("-nostats"),
            QStringLiteral("-f"),
            QStringLiteral("s32le"),
            QStringLiteral("-ar"),
            QString::number(kPedalSampleRate),
            QStringLiteral("-ac"),
            QString::number(kPedalChannels),
            QStringLiteral("-skip_initial_bytes"),
            QString::number(dataOffset),
            QStringLiteral("-i"),
            path,
            QStringLiteral("-af"),
            QStringLiteral("atrim=end_sample=%1,").arg(samples) + LoudnessBaseFilter() +
                QStringLiteral(",ebur128=framelog=verbose"),
            QStringLiteral("-f"),
            QStringLiteral("null"),
            QStringLiteral("-")};
}

CResult MeasureLoopLoudness(const QString& transcoder, const QString& path, double& loudness, std::stop_token stop)
{
    CLoopSamples samples;
    // Open must succeed first: the data offset and sample count given to the transcoder come from
    // the reader.
    if (const int result = samples.Open(path); result != WAV_OK)
        return Failure(QStringLiteral("not a loop in the pedal's format (result %1)").arg(result));
    CProcessRunner runner;
    if (!runner.CreatePipe())
        return Failure(runner.Error());
    if (!runner.Start(transcoder, LoopLoudnessArguments(path, samples.Info().nDataOffset, samples.Count())))
        return Failure(QStringLiteral("%1 cannot be run: %2").arg(transcoder, runner.Error()));
    std::string text;
    char buffer[4096];
    for (;;) {
        // On a stop the program is killed, but the loop still reads until the pipe ends, so Wait
        // below reaps a process that has already exited.
        if (stop.stop_requested())
            runner.Kill();
        // A 0 return means nothing arrived within kReadWaitMs; the loop goes round again and
        // rechecks the stop. Only -1, the end of output, leaves the loop.
        const qint64 got = runner.Read(buffer, sizeof buffer, kReadWaitMs);
        if (got < 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    const ProcessExit exit = runner.Wait();
    // The stop is checked before the exit status, so a killed meter reports "stopped" rather than
    // its signal.
    if (stop.stop_requested())
        return Failure(QStringLiteral("stopped"));
    if (exit.result.Failed())
        return exit.result.Within(QStringLiteral("loudness"));
    const std::optional<LoudnessMeasure> measure = ParseLoudnessSummary(text);
    if (!measure)
        return Failure(QStringLiteral("the meter gave no summary"));
    // A silent loop gives -inf here, because ParseLoudnessSummary turns readings at or below
    // kSilentLoudness into minus infinity.
    loudness = measure->integrated;
    return CResult::Ok();
}
