#include "import/ImportJob.h"

#include "audio/LooperWavHeader.h"
#include "audio/PedalFormat.h"
#include "audio/WavReader.h"
#include "common/DataFolders.h"
#include "import/DiagnosticLog.h"
#include "import/Loudness.h"
#include "import/ProcessRunner.h"
#include "import/ProgressParser.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"
#include "library/SafeWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace {

constexpr qint64 kPipeReadSize = 3000;
constexpr int kPipePollMs = 50;
// Progress updates stop this long after listening began; the output is still
// read to its end so that the transcoder never blocks on a full pipe.
constexpr std::chrono::seconds kListenTime{15};
constexpr qint64 kCopyStep = 4 * 1024 * 1024;
constexpr auto kPauseStep = std::chrono::milliseconds(50);

QString Quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// Copies `count` sample bytes in steps, so that a stop request is seen.
bool CopySamples(QIODevice& from, QIODevice& to, qint64 count, const std::stop_token& stop)
{
    while (count > 0) {
        if (stop.stop_requested())
            return false;
        const qint64 step = std::min(count, kCopyStep);
        if (!CopyBytesPadded(from, to, step))
            return false;
        count -= step;
    }
    return true;
}

}  // namespace

QStringList TranscoderArguments(const QString& source, int gainDb, const QString& output)
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-y"),
            QStringLiteral("-i"),       source,
            QStringLiteral("-ac"),      QStringLiteral("1"),
            QStringLiteral("-ar"),      QStringLiteral("44100"),
            QStringLiteral("-af"),      QStringLiteral("volume=%1dB").arg(gainDb),
            QStringLiteral("-acodec"),  QStringLiteral("pcm_s32le"),
            output};
}

QString TranscoderCommandText(const QString& program, const QStringList& args)
{
    QStringList parts{Quoted(program)};
    for (int i = 0; i < args.size(); ++i) {
        const bool isPath = (i > 0 && args[i - 1] == u"-i") || i == args.size() - 1;
        parts << (isPath ? Quoted(args[i]) : args[i]);
    }
    return parts.join(u' ');
}

QString TranscoderPath(const QString& programDir)
{
    return programDir + QStringLiteral("bin/ffmpeg");
}

QString ImportOutputPath()
{
    // One file per process: the window and trellanctl may import at once.
    return ImportWorkFolder() + QStringLiteral("default-%1.wav").arg(QCoreApplication::applicationPid());
}

QString FitLoopName(const QString& name)
{
    QString fitted;
    qsizetype utf8Bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype units = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = name.mid(i, units);
        const qsizetype bytes = character.toUtf8().size();
        if (fitted.size() + units > kMaxLoopNameUnits || utf8Bytes + bytes > kLoopNameFileSize)
            break;
        fitted += character;
        utf8Bytes += bytes;
        i += units;
    }
    return fitted;
}

QString ImportLoopName(const QString& pathText)
{
    QString name = pathText.mid(pathText.lastIndexOf(u'/') + 1);
    // A leading dot starts a hidden file's name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return FitLoopName(name);
}

CImportJob::CImportJob(ImportRequest request, IImportView& view, LogContext& log, CDurationMap& durations,
                       ProcessRunnerFactory runners)
    : m_request(std::move(request)),
      m_view(view),
      m_log(log),
      m_durations(durations),
      m_runners(runners ? std::move(runners) : [] { return std::make_unique<CProcessRunner>(); })
{
}

ImportOutcome CImportJob::Run(std::stop_token stop)
{
    const ImportOutcome outcome = ConvertAudio(stop);
    QFile::remove(m_request.outputPath);
    QFile::remove(LoudnessIntermediatePath(m_request.outputPath));
    m_view.CloseProgress();
    return outcome;
}

ImportOutcome CImportJob::Fail(ImportMessage message, const QString& detail)
{
    m_view.ShowImportMessage(message, detail);
    return ImportOutcome::Failed;
}

ImportOutcome CImportJob::ConvertAudio(std::stop_token stop)
{
    const QString& output = m_request.outputPath;
    WriteLog(m_log, "开始转换");
    WriteLog(m_log, "得到默认路径 %s", Utf8(output).constData());
    QDir().mkpath(QFileInfo(output).absolutePath());
    QFile::remove(output);
    WriteLog(m_log, "删除文件 %s", Utf8(output).constData());
    QStringList args = TranscoderArguments(m_request.sourcePath, m_request.gainDb, output);
    if (m_request.loudnessTarget) {
        if (const std::optional<ImportOutcome> ended = MatchLoudness(args, stop))
            return *ended;
    }
    const int from = m_request.loudnessTarget ? kMeasuringPassPercent : 0;
    if (const std::optional<ImportOutcome> ended = RunTranscoder(args, from, 100, stop))
        return *ended;

    m_view.SetConvertProgress(100);
    m_view.PrepareFormatSteps(kFormatSteps);
    if (!Pause(stop))
        return ImportOutcome::Cancelled;
    return FinishImport(output, m_request.bank, stop);
}

std::optional<ImportOutcome> CImportJob::RunTranscoder(const QStringList& args, int from, int to,
                                                       std::stop_token stop, std::string* text)
{
    WriteLog(m_log, "执行命令 %s", Utf8(TranscoderCommandText(m_request.transcoder, args)).constData());
    WriteLog(m_log, "开始创建管道");
    std::unique_ptr<IProcessRunner> runner = m_runners();
    if (!runner->CreatePipe()) {
        WriteLog(m_log, "创建管道失败");
        return ImportOutcome::Failed;
    }
    WriteLog(m_log, "创建管道完成");
    const bool started = runner->Start(m_request.transcoder, args);
    WriteLog(m_log, "创建隐蔽进程完成");
    if (!started)
        return Fail(ImportMessage::TranscoderMissing, m_request.transcoder);
    WriteLog(m_log, "创建进程监听完成");
    m_nProgressFrom = from;
    m_nProgressTo = to;
    const bool listened = ListenToTranscoder(*runner, stop, text);
    m_nExitCode = runner->Wait();
    if (!listened)
        return ImportOutcome::Cancelled;
    WriteLog(m_log, "等待完成");
    return std::nullopt;
}

void CImportJob::ShowConvertProgress(int percent)
{
    m_view.SetConvertProgress(m_nProgressFrom + percent * (m_nProgressTo - m_nProgressFrom) / 100);
}

bool CImportJob::Pause(std::stop_token stop) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_request.pauseMs);
    while (std::chrono::steady_clock::now() < until) {
        if (stop.stop_requested())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kPauseStep, until - std::chrono::steady_clock::now()));
    }
    return !stop.stop_requested();
}

bool CImportJob::ListenToTranscoder(IProcessRunner& runner, std::stop_token stop, std::string* text)
{
    ShowConvertProgress(0);
    WriteLog(m_log, "监听开始");
    const auto start = std::chrono::steady_clock::now();
    CProgressParser parser;
    bool listening = true;
    bool stopped = false;
    char buffer[kPipeReadSize];
    for (;;) {
        if (!stopped && stop.stop_requested()) {
            stopped = true;
            runner.Kill();
        }
        const qint64 got = runner.Read(buffer, kPipeReadSize, kPipePollMs);
        if (got < 0)
            break;
        if (text)
            text->append(buffer, std::size_t(got));
        if (!listening || stopped)
            continue;
        WriteLog(m_log, "开始检索命名管道");
        if (got > 0) {
            WriteLog(m_log, "读取检索内容");
            const CProgressParser::Pass pass = parser.Feed(std::string_view(buffer, std::size_t(got)));
            WriteLog(m_log, "填充数据");
            if (pass.total) {
                for (const char* field : {"开始检索ztm1", "开始检索ztm2", "开始检索ztm3", "开始检索ztm4"})
                    WriteLog(m_log, "%s", field);
                WriteLog(m_log, "得到长度vdLen %d", *pass.total);
            }
            if (pass.position) {
                for (const char* field : {"开始检索tm1", "开始检索tm2", "开始检索tm3", "开始检索tm4"})
                    WriteLog(m_log, "%s", field);
                WriteLog(m_log, "得到curLen%d", *pass.position);
                WriteLog(m_log, "当前转码进度%.4f%%\n", pass.percent);
                ShowConvertProgress(ProgressBarValue(pass.percent));
                listening = !ProgressComplete(pass.percent);
            }
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) > kListenTime)
            listening = false;
    }
    return !stopped;
}

ImportOutcome CImportJob::FinishImport(const QString& outputPath, int bank, std::stop_token stop)
{
    m_view.SetFormatStep(1);
    // A transcoder that reported failure leaves no output to trust.
    if (!QFileInfo(outputPath).isFile() || m_nExitCode > 0)
        return Fail(ImportMessage::ConvertError);
    WavInfo info;
    const int result = ReadWavFile(outputPath, info, false);
    if (result == WAV_BAD_FORMAT || result == WAV_BAD_HEADER)
        return Fail(ImportMessage::CannotPlay);
    if (result != WAV_OK)
        return Fail(ImportMessage::ConvertFailed);
    m_view.SetFormatStep(2);

    const QString& root = m_request.root;
    const std::uint32_t length = info.dwDataLength;
    // No volume (the pedal went away): nothing may land in the current folder.
    if (root.isEmpty() || !IsValidBank(bank))
        return Fail(ImportMessage::LoadError);
    QDir().mkpath(BankFolderPath(root, bank));
    CPendingFile loop(LoopWavPath(root, bank));
    if (length > std::numeric_limits<std::uint32_t>::max() - kLooperWavHeaderSize || !loop.Open())
        return Fail(ImportMessage::LoadError);
    const QByteArray header = LooperWavHeader(length, DeviceKind(m_request.deviceKind));
    if (loop.Device().write(header) != header.size())
        return Fail(ImportMessage::LoadError);
    m_view.SetFormatStep(3);
    if (length == 0) {
        m_view.ShowImportMessage(ImportMessage::NoSampleData, {});
        return Fail(ImportMessage::LoadError);
    }
    QFile samples(outputPath);
    const bool copied = samples.open(QIODevice::ReadOnly) && samples.seek(qint64(info.nDataOffset)) &&
                        CopySamples(samples, loop.Device(), length, stop);
    if (stop.stop_requested())
        return ImportOutcome::Cancelled;
    if (!copied || !loop.Finish())
        return Fail(ImportMessage::LoadError);
    m_view.SetFormatStep(4);

    CPendingFile record(WavInfoPath(root, bank));
    const QByteArray recordBytes = WavInfoRecord(length);
    if (!record.Open() || record.Device().write(recordBytes) != recordBytes.size() || !record.Finish())
        return Fail(ImportMessage::LoadError);
    if (stop.stop_requested())
        return ImportOutcome::Cancelled;
    // Both go in place or neither: check what could refuse the second rename.
    if (!loop.CanReplaceTarget() || !record.CanReplaceTarget() || !loop.Commit() || !record.Commit())
        return Fail(ImportMessage::LoadError);
    m_view.SetFormatStep(5);
    m_view.SetFormatStep(6);

    const int seconds = int(length / kPedalBytesPerSecond);
    m_durations.Replace(m_request.loopName, seconds);
    WriteLoopName(root, bank, m_request.loopName);
    m_view.SetBankRow(bank, m_request.loopName, FormatDuration(seconds));
    m_view.SetFormatStep(7);
    m_view.ShowImportMessage(ImportMessage::Done, m_strNote);
    return ImportOutcome::Done;
}
