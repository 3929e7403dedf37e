// The import job's measuring pass: loudness matching ahead of the conversion.
#include "import/DiagnosticLog.h"
#include "import/ImportJob.h"
#include "import/Loudness.h"

std::optional<ImportOutcome> CImportJob::MatchLoudness(QStringList& args, std::stop_token stop)
{
    std::string text;
    const QString intermediate = LoudnessIntermediatePath(m_request.outputPath);
    const QStringList measuring = LoudnessMeasureArguments(m_request.sourcePath, intermediate);
    if (const std::optional<ImportOutcome> ended = RunTranscoder(measuring, 0, kMeasuringPassPercent, stop, &text))
        return ended;
    std::optional<LoudnessMeasure> measure = m_nExitCode == 0 ? ParseLoudnessSummary(text) : std::nullopt;
    const std::optional<double> truePeak = measure ? MeasureTruePeak(intermediate, stop) : std::nullopt;
    if (stop.stop_requested())
        return ImportOutcome::Cancelled;
    if (!measure || !truePeak) {
        WriteLog(m_log, "loudness not measured (exit code %d)", m_nExitCode);
        return Fail(ImportMessage::ConvertError);
    }
    measure->truePeak = *truePeak;
    const double target = m_request.loudnessTarget.value_or(kDefaultLoudnessTarget);
    const LoudnessGain gain = DecideLoudnessGain(*measure, target);
    WriteLog(m_log, "%s", LoudnessLogText(*measure, gain, target).toUtf8().constData());
    m_strNote = LoudnessNote(gain);
    args = LoudnessApplyArguments(intermediate, gain, m_request.outputPath);
    return std::nullopt;
}
