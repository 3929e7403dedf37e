// SPDX-License-Identifier: GPL-3.0-or-later
// The import job's measuring pass: loudness matching ahead of the conversion.
#include "import/DiagnosticLog.h"
#include "import/ImportJob.h"
#include "import/Loudness.h"

// Runs the first of two transcoder passes and prepares the second. The measuring pass converts the
// source into a mono float intermediate while metering its loudness, filling the first
// kMeasuringPassPercent of the progress bar. Its summary is then parsed, and the intermediate is
// read for its true peak. The gain to the target is decided from these, logged and turned into the
// import's note. On success, `args` is replaced with the converting pass's arguments and nothing
// is returned, so the caller goes on. Otherwise the returned outcome ends the import.
std::optional<ImportOutcome> CImportJob::MatchLoudness(QStringList& args, std::stop_token stop)
{
    std::string text;
    const QString intermediate = LoudnessIntermediatePath(m_request.outputPath);
    const QStringList measuring = LoudnessMeasureArguments(m_request.sourcePath, intermediate);
    // The captured transcoder text lands in `text`, which ParseLoudnessSummary reads below.
    if (const std::optional<ImportOutcome> ended = RunTranscoder(measuring, 0, kMeasuringPassPercent, stop, &text))
        return ended;
    // The summary is parsed only after a successful exit, and the true peak is read only when a
    // summary was found, so a failed pass costs no extra read of the intermediate.
    std::optional<LoudnessMeasure> measure = m_transcoderExit.Succeeded() ? ParseLoudnessSummary(text) : std::nullopt;
    const std::optional<double> truePeak = measure ? MeasureTruePeak(intermediate, stop) : std::nullopt;
    // This is checked after both steps because MeasureTruePeak also returns nothing on a stop, and
    // a cancel must not be reported as a measuring failure.
    if (stop.stop_requested())
        return ImportOutcome::Cancelled;
    if (!measure || !truePeak) {
        // The cause is chosen in order: the transcoder's own failure first, then a missing
        // summary, then a missing true peak.
        const CResult cause = m_transcoderExit.Failed() ? m_transcoderExit.Within(QStringLiteral("transcoder"))
                              : !measure        ? CResult::Fail({}, QStringLiteral("no loudness summary"))
                                                : CResult::Fail({}, QStringLiteral("no true peak"));
        return Fail(ImportMessage::ConvertError, cause.Within(QStringLiteral("loudness measurement")),
                    m_transcoderExit.Succeeded() ? QString() : m_strTranscoderLine);
    }
    // ParseLoudnessSummary leaves truePeak at 0, so it must be filled here before
    // DecideLoudnessGain compares it with kLinearPeakLimit.
    measure->truePeak = *truePeak;
    const double target = m_request.loudnessTarget.value_or(kDefaultLoudnessTarget);
    const LoudnessGain gain = DecideLoudnessGain(*measure, target);
    WriteLog(m_log, "%s", LoudnessLogText(*measure, gain, target).toUtf8().constData());
    m_strNote = LoudnessNote(gain);
    args = LoudnessApplyArguments(intermediate, gain, m_request.outputPath);
    return std::nullopt;
}
