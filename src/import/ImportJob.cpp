// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/ImportJob.h"

#include "audio/LoopSamples.h"
#include "audio/LooperWavHeader.h"
#include "link/PedalFamily.h"
#include "audio/PedalFormat.h"
#include "audio/WavReader.h"
#include "common/DataFolders.h"
#include "common/FaultPoint.h"
#include "common/PrintableText.h"
#include "import/DecodedAudio.h"
#include "import/DiagnosticLog.h"
#include "import/Loudness.h"
#include "import/ProcessRunner.h"
#include "import/ProgressParser.h"
#include "library/BankCommit.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/PendingFile.h"
#include "library/SafeWrite.h"
#include "library/WaveformCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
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

// A path or name for the log: its control characters escaped.
QByteArray LogUtf8(const QString& text)
{
    return PrintableText(text).toUtf8();
}

// Copies `count` sample bytes in steps, so that a stop request is seen.
bool CopySamples(QIODevice& from, QIODevice& to, qint64 count, const std::stop_token& stop)
{
    // Loops until `count` reaches zero, so a count of 0 or less copies nothing and returns true.
    // For example, 10 MiB goes as steps of 4, 4 and 2 MiB, with the stop token checked before each
    // step.
    while (count > 0) {
        if (stop.stop_requested())
            return false;
        const qint64 step = std::min(count, kCopyStep);
        // A failed read or write ends the copy with false, just like a stop does. The caller tells
        // the two apart by asking the token again.
        if (!CopyBytesPadded(from, to, step))
            return false;
        count -= step;
        FaultPoint("import.copy");
    }
    return true;
}

CResult Failure(const char* step, const QString& reason)
{
    return CResult::Fail(QString::fromLatin1(step), reason);
}

}  // namespace

QStringList TranscoderArguments(const QString& source, int gainDb, const QString& output)
{
    // -nostdin keeps the transcoder from waiting on input, and -y lets it overwrite the output. A
    // gain of -3 becomes "volume=-3dB". Mono, 44100 Hz and 32-bit samples are what
    // CheckTranscoderOutput later accepts as WAV_OK.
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
        // An argument counts as a path when it follows "-i" (the source) or is the last one (the
        // output). With a source of a b.mp3, the text reads ... -i "a b.mp3" ... "out.wav". The
        // quotation marks are only for the log.
        const bool isPath = (i > 0 && args[i - 1] == u"-i") || i == args.size() - 1;
        parts << (isPath ? Quoted(args[i]) : args[i]);
    }
    return parts.join(u' ');
}

QString TranscoderPath(const QString& programDir)
{
    // `programDir` must already end in a separator, because nothing is inserted between it and
    // "bin/ffmpeg".
    return programDir + QStringLiteral("bin/ffmpeg");
}

QString ImportOutputPath()
{
    // One file per process: the window and trellanctl may import at once.
    return ImportWorkFolder() + QStringLiteral("default-%1.wav").arg(QCoreApplication::applicationPid());
}

QString ImportPreviewPath()
{
    // The counter is atomic, so two threads asking at the same moment still get different n. The
    // first call yields 1.
    static std::atomic<int> counter{0};
    return ImportWorkFolder() +
           QStringLiteral("preview-%1-%2.wav").arg(QCoreApplication::applicationPid()).arg(++counter);
}

int RemoveStaleWorkFiles(const QString& folder)
{
    // The transcoder's output, loudness matching's kept samples
    // (LoudnessIntermediatePath) and the dialog's decodes, all named by the
    // writing process.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:default-([0-9]+)(?:\\.wav|-mono\\.f32)|preview-([0-9]+)-[0-9]+\\.wav)$"));
    int removed = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::System)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        // Group 1 captures the pid in default- names and group 2 the pid in preview- names. Only
        // one of them matches, and that one is the pid used.
        const qint64 pid = (match.hasCaptured(1) ? match.captured(1) : match.captured(2)).toLongLong();
        // This process's own files are never removed here, since it may still be writing them.
        // Another process's files go only when it is no longer running. A failed remove is not
        // counted.
        if (pid != QCoreApplication::applicationPid() && !IsProcessRunning(pid) &&
            QFile::remove(QDir(folder).filePath(name)))
            ++removed;
    }
    return removed;
}

QString ImportLoopName(const QString& pathText)
{
    // lastIndexOf gives -1 when there is no '/', so mid(0) keeps the whole text. For example,
    // "/music/My.Song.mp3" becomes "My.Song.mp3", then its last dot at 7 cuts it to "My.Song".
    // ".hidden" has its dot at 0 and stays whole.
    QString name = pathText.mid(pathText.lastIndexOf(u'/') + 1);
    // A leading dot starts a hidden file's name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return FitLoopName(name);
}

// An empty factory is replaced by one that makes a CProcessRunner, so RunTranscoder can always
// call m_runners.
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
    // The work output and its loudness intermediate are removed whatever the outcome.
    // CloseProgress comes last, after any message ConvertAudio has already shown.
    const ImportOutcome outcome = ConvertAudio(stop);
    QFile::remove(m_request.outputPath);
    QFile::remove(LoudnessIntermediatePath(m_request.outputPath));
    m_view.CloseProgress();
    return outcome;
}

void CImportJob::LogCause(const CResult& cause, const QString& detail)
{
    WriteLog(m_log, "失败原因 %s", LogUtf8(cause.Cause()).constData());
    if (!detail.isEmpty())
        WriteLog(m_log, "转码输出 %s", LogUtf8(detail).constData());
}

ImportOutcome CImportJob::Fail(ImportMessage message, const CResult& cause, const QString& detail)
{
    // m_cause is set before the message is shown, so Cause() already reports the failure while the
    // view handles it.
    m_cause = cause;
    LogCause(cause, detail);
    m_view.ShowImportMessage(message, ImportMessageFor(message, detail, cause));
    return ImportOutcome::Failed;
}

ImportOutcome CImportJob::ConvertAudio(std::stop_token stop)
{
    const QString& output = m_request.outputPath;
    WriteLog(m_log, "开始转换");
    WriteLog(m_log, "得到默认路径 %s", LogUtf8(output).constData());
    const QString workFolder = QFileInfo(output).absolutePath();
    QDir().mkpath(workFolder);
    // Each run first clears the work files of processes that are gone, in whatever folder the
    // output path names.
    RemoveStaleWorkFiles(workFolder);
    // Removing the old output means that a transcoder which writes nothing ends in "no output
    // file" at the check, instead of a leftover from an earlier run being read.
    QFile::remove(output);
    WriteLog(m_log, "删除文件 %s", LogUtf8(output).constData());
    if (!TakeDecodedSource(output, stop)) {
        QStringList args = TranscoderArguments(m_request.sourcePath, m_request.gainDb, output);
        // MatchLoudness runs the measuring pass and may rewrite `args` for the converting pass. An
        // outcome it returns ends the import before any conversion.
        if (m_request.loudnessTarget) {
            if (const std::optional<ImportOutcome> ended = MatchLoudness(args, stop))
                return *ended;
        }
        // With loudness matching, the measuring pass already filled the Convert bar up to
        // kMeasuringPassPercent, so the conversion fills the rest up to 100.
        const int from = m_request.loudnessTarget ? kMeasuringPassPercent : 0;
        if (const std::optional<ImportOutcome> ended = RunTranscoder(args, from, 100, stop))
            return *ended;
    }

    // The bar is set to 100 even when the decoded copy stood in for the transcoder and no progress
    // was shown.
    m_view.SetConvertProgress(100);
    m_view.PrepareFormatSteps(kFormatSteps);
    // A stop during the pause ends as Cancelled before anything in the bank is opened.
    if (!Pause(stop))
        return ImportOutcome::Cancelled;
    return FinishImport(output, m_request.bank, stop);
}

bool CImportJob::TakeDecodedSource(const QString& output, std::stop_token stop)
{
    const std::shared_ptr<const CDecodedAudio> decoded = m_request.decoded.lock();
    // The weak pointer may have expired. Gain or loudness matching would change the samples, so
    // the decoded copy is used only when neither applies and it belongs to this very source.
    if (!decoded || m_request.gainDb != 0 || m_request.loudnessTarget || !decoded->IsOf(m_request.sourcePath))
        return false;
    if (const CResult copied = decoded->CopyTo(output, stop); copied.Failed()) {
        WriteLog(m_log, "decoded source not taken: %s", LogUtf8(copied.Cause()).constData());
        // A partly written copy is deleted so that the transcoder starts from a clean output path.
        QFile::remove(output);
        return false;
    }
    WriteLog(m_log, "decoded source taken for %s", LogUtf8(m_request.sourcePath).constData());
    return true;
}

std::optional<ImportOutcome> CImportJob::RunTranscoder(const QStringList& args, int from, int to,
                                                       std::stop_token stop, std::string* text)
{
    WriteLog(m_log, "执行命令 %s", LogUtf8(TranscoderCommandText(m_request.transcoder, args)).constData());
    WriteLog(m_log, "开始创建管道");
    // A fresh runner is made for each run, so the measuring and converting passes never share one.
    std::unique_ptr<IProcessRunner> runner = m_runners();
    // A pipe that cannot be created is only logged and recorded in m_cause. It returns Failed
    // without ShowImportMessage.
    if (!runner->CreatePipe()) {
        WriteLog(m_log, "创建管道失败");
        m_cause = Failure("create pipe", runner->Error());
        LogCause(m_cause, {});
        return ImportOutcome::Failed;
    }
    WriteLog(m_log, "创建管道完成");
    const bool started = runner->Start(m_request.transcoder, args);
    WriteLog(m_log, "创建隐蔽进程完成");
    // A program that cannot start is reported as TranscoderMissing, with the program path as the
    // detail text.
    if (!started)
        return Fail(ImportMessage::TranscoderMissing, Failure("start transcoder", runner->Error()),
                    m_request.transcoder);
    WriteLog(m_log, "创建进程监听完成");
    // The span is set before listening so that ShowConvertProgress maps this pass's 0..100 into
    // it.
    m_nProgressFrom = from;
    m_nProgressTo = to;
    const bool listened = ListenToTranscoder(*runner, stop, text);
    // Wait also runs after a stop, once the runner has been killed, so the exit state is recorded
    // before Cancelled is returned.
    const ProcessExit exit = runner->Wait();
    m_transcoderExit = exit.result;
    m_bTranscoderSignalled = exit.bSignalled;
    if (!listened)
        return ImportOutcome::Cancelled;
    WriteLog(m_log, "等待完成");
    // The transcoder has ended. Whether its output can be used is decided later, in
    // CheckTranscoderOutput, from m_transcoderExit.
    return std::nullopt;
}

void CImportJob::ShowConvertProgress(int percent)
{
    // With a span of 50..100, a pass at 40 % shows 50 + 40 * 50 / 100 = 70. The division is
    // integer division.
    m_view.SetConvertProgress(m_nProgressFrom + percent * (m_nProgressTo - m_nProgressFrom) / 100);
}

bool CImportJob::Pause(std::stop_token stop) const
{
    // A pauseMs of 0 or less skips the loop, and the result then depends only on the stop token.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_request.pauseMs);
    while (std::chrono::steady_clock::now() < until) {
        if (stop.stop_requested())
            return false;
        // The sleep is the smaller of 50 ms and the time left, so the pause ends close to `until`
        // rather than up to a full step late.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kPauseStep, until - std::chrono::steady_clock::now()));
    }
    // This catches a stop that arrived during the last sleep.
    return !stop.stop_requested();
}

bool CImportJob::ListenToTranscoder(IProcessRunner& runner, std::stop_token stop, std::string* text)
{
    ShowConvertProgress(0);
    WriteLog(m_log, "监听开始");
    const auto start = std::chrono::steady_clock::now();
    CProgressParser parser;
    CTranscoderErrorLine errorLine;
    bool listening = true;
    bool stopped = false;
    char buffer[kPipeReadSize];
    for (;;) {
        // Kill is called only once. Reading goes on until Read reports the end, and the bytes read
        // after the stop are thrown away.
        if (!stopped && stop.stop_requested()) {
            stopped = true;
            runner.Kill();
        }
        // A negative count means the output has ended. Zero means nothing arrived within the poll
        // time, so the loop still comes back to check the stop token.
        const qint64 got = runner.Read(buffer, kPipeReadSize, kPipePollMs);
        if (got < 0)
            break;
        if (stopped)
            continue;
        const std::string_view bytes(buffer, std::size_t(std::max<qint64>(got, 0)));
        if (text)
            text->append(bytes);
        // The error line is fed even after listening stops, so it reflects the transcoder's whole
        // output up to its end.
        errorLine.Feed(bytes);
        // After listening stops there is no more parsing or progress, but the bytes are still read
        // so that the pipe never fills.
        if (!listening)
            continue;
        WriteLog(m_log, "开始检索命名管道");
        if (got > 0) {
            WriteLog(m_log, "读取检索内容");
            const CProgressParser::Pass pass = parser.Feed(bytes);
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
                // Once the parser reports the pass as complete, no more progress updates are made
                // for this pass.
                listening = !ProgressComplete(pass.percent);
                FaultPoint("import.convert");
            }
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The time is counted from the start of listening, not from the last read. After 15 s
        // progress stops even if the conversion is still under way.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) > kListenTime)
            listening = false;
    }
    m_strTranscoderLine = errorLine.Line();
    return !stopped;
}

ImportOutcome CImportJob::FinishImport(const QString& outputPath, int bank, std::stop_token stop)
{
    // Step 1 covers the check and the cut plan, and step 2 the writing. The cut source is dropped
    // only after WriteBank, whatever that returned.
    m_view.SetFormatStep(1);
    WavInfo info;
    if (const ImportOutcome checked = CheckTranscoderOutput(outputPath, info); checked != ImportOutcome::Done)
        return checked;
    if (const ImportOutcome planned = PlanCut(outputPath); planned != ImportOutcome::Done)
        return planned;
    m_view.SetFormatStep(2);
    const ImportOutcome written = WriteBank(outputPath, info, bank, stop);
    m_pCutSource.reset();
    return written;
}

// Only a transcoder that ended with status 0 leaves output to trust: one
// ended by a signal or an error may have left a cut file.
ImportOutcome CImportJob::CheckTranscoderOutput(const QString& outputPath, WavInfo& info)
{
    if (m_transcoderExit.Failed()) {
        // A signalled exit, or one without an error line, gives the exit reason behind "ffmpeg: ".
        // Otherwise the detail is the transcoder's own last error line.
        const QString detail = m_bTranscoderSignalled || m_strTranscoderLine.isEmpty()
                                   ? QStringLiteral("ffmpeg: ") + m_transcoderExit.Reason()
                                   : m_strTranscoderLine;
        return Fail(ImportMessage::ConvertError, m_transcoderExit.Within(QStringLiteral("transcoder")), detail);
    }
    // The transcoder exited with 0 but left no file.
    if (!QFileInfo(outputPath).isFile())
        return Fail(ImportMessage::ConvertError, Failure("transcoder", QStringLiteral("no output file")),
                    m_strTranscoderLine);
    const int result = ReadWavFile(outputPath, info, false);
    // WAV_BAD_HEADER means the file is not a WAV at all. WAV_BAD_FORMAT means it has the wrong
    // channels, rate or bits, and the values read are reported. Any other result that is not
    // WAV_OK is reported as "cannot be opened".
    if (result == WAV_BAD_FORMAT || result == WAV_BAD_HEADER)
        return Fail(ImportMessage::CannotPlay,
                    Failure("check output", result == WAV_BAD_HEADER
                                                ? QStringLiteral("not a WAV file")
                                                : QStringLiteral("not mono 44100 Hz 32-bit (%1 channels, %2 Hz, %3 bits)")
                                                      .arg(info.nChannels)
                                                      .arg(info.nSamplesPerSec)
                                                      .arg(info.wBitsPerSample)));
    if (result != WAV_OK)
        return Fail(ImportMessage::ConvertFailed, Failure("read output", QStringLiteral("cannot be opened")));
    return ImportOutcome::Done;
}

ImportOutcome CImportJob::PlanCut(const QString& outputPath)
{
    // Clearing m_cut keeps a cut planned by an earlier FinishImport call on this job from carrying
    // over.
    m_cut.reset();
    // With no edit set, the loop is the whole output and m_pCutSource stays empty.
    if (!m_request.edit.Any())
        return ImportOutcome::Done;
    m_pCutSource = std::make_unique<CLoopSamples>();
    if (m_pCutSource->Open(outputPath) != WAV_OK)
        return Fail(ImportMessage::ConvertFailed, Failure("read output", QStringLiteral("cannot be opened")));
    CLoopCut cut;
    if (const CResult planned = PlanLoopCut(*m_pCutSource, m_request.edit, cut); planned.Failed())
        return Fail(ImportMessage::MarksOutside, planned, planned.Reason());
    const QString note = LoopCutNote(cut);
    WriteLog(m_log, "loop %lld..%lld of %lld samples%s", static_cast<long long>(cut.start),
             static_cast<long long>(cut.end), static_cast<long long>(cut.sourceSamples),
             cut.patch.empty() ? "" : ", seam crossfaded");
    if (!note.isEmpty())
        m_strNote = m_strNote.isEmpty() ? note : m_strNote + u'\n' + note;
    m_cut = std::move(cut);
    return ImportOutcome::Done;
}

std::uint32_t CImportJob::LoopLength(const WavInfo& info) const
{
    // A cut of n samples gives n * kPedalBytesPerSample bytes. Without a cut, the length is the
    // WAV's own data length.
    return m_cut ? std::uint32_t(m_cut->Length() * kPedalBytesPerSample) : info.dwDataLength;
}

// The samples into `to`: the loop's part of the output when it is cut, else
// all of them as they are.
CResult CImportJob::CopyLoopSamples(const QString& outputPath, const WavInfo& info, QIODevice& to,
                                    std::stop_token stop)
{
    if (m_cut) {
        bool writeFailed = false;
        // Returning false stops CopyLoopCut. That happens on a stop request or on a short write,
        // and writeFailed records which of the two it was.
        const bool copied = CopyLoopCut(*m_pCutSource, *m_cut, [&](const char* bytes, std::int64_t count) {
            if (stop.stop_requested())
                return false;
            writeFailed = to.write(bytes, count) != count;
            FaultPoint("import.copy");
            return !writeFailed;
        });
        // A stop counts as Ok here. WriteLoopFile asks the token right afterwards and reports
        // Cancelled.
        if (copied || stop.stop_requested())
            return CResult::Ok();
        // When the copy stopped without a write failure or a stop, the source ran out before the
        // cut's end.
        return Failure("write Looper.wav", writeFailed ? to.errorString() : QStringLiteral("read: the converted audio ended early"));
    }
    QFile samples(outputPath);
    // The seek to the data offset keeps the transcoder's own header out of Looper.wav.
    if (!samples.open(QIODevice::ReadOnly) || !samples.seek(qint64(info.nDataOffset)))
        return Failure("read output", samples.errorString());
    if (!CopySamples(samples, to, info.dwDataLength, stop) && !stop.stop_requested())
        return Failure("write Looper.wav", CopyFailureReason(samples, to));
    return CResult::Ok();
}

// Looper.wav's pending file: the header (Format step 3), then the samples.
ImportOutcome CImportJob::WriteLoopFile(CPendingFile& loop, const QString& outputPath, const WavInfo& info,
                                        std::stop_token stop)
{
    const std::uint32_t length = LoopLength(info);
    // The length check, the open and the header write each run only if the step before succeeded,
    // so any one of the three failures reaches a single Fail.
    CResult written = CheckLooperWavLength(length);
    if (written.Succeeded())
        written = loop.Open();
    const QByteArray header = LooperWavHeader(length, LoopHeaderOf(m_request.deviceKind));
    if (written.Succeeded() && loop.Device().write(header) != header.size())
        written = Failure("write Looper.wav", loop.Device().errorString());
    if (written.Failed())
        return Fail(ImportMessage::LoadError, written);
    m_view.SetFormatStep(3);
    // With no sample data, the user first sees NoSampleData, and then Fail shows LoadError with
    // the same cause.
    if (length == 0) {
        const CResult empty = Failure("check output", QStringLiteral("no sample data"));
        m_view.ShowImportMessage(ImportMessage::NoSampleData, ImportMessageFor(ImportMessage::NoSampleData, {}, empty));
        return Fail(ImportMessage::LoadError, empty);
    }
    const CResult copied = CopyLoopSamples(outputPath, info, loop.Device(), stop);
    // The token is checked before `copied`, because CopyLoopSamples returns Ok on a stop. The
    // pending file is then never finished or committed.
    if (stop.stop_requested())
        return ImportOutcome::Cancelled;
    // Finish runs only after a complete copy.
    written = copied.Succeeded() ? loop.Finish() : copied;
    return written.Succeeded() ? ImportOutcome::Done : Fail(ImportMessage::LoadError, written);
}

// Wav.inf and the name file beside the loop, then all three in place at once.
ImportOutcome CImportJob::CommitBank(CPendingFile& loop, int bank, std::uint32_t length, std::stop_token stop)
{
    CPendingFile record(WavInfoPath(m_request.root, bank));
    CPendingFile name(LoopNamePath(m_request.root, bank));
    // Wav.inf and the name file are written as pending files, so nothing changes in the bank until
    // CommitBankFiles.
    CResult written = WritePendingBytes(record, WavInfoRecord(length));
    if (written.Succeeded())
        written = WritePendingBytes(name, LoopNameFileBytes(m_request.loopName));
    // A stop is honoured only up to this point. After it, the three files go into place together.
    if (stop.stop_requested())
        return ImportOutcome::Cancelled;
    CPendingFile* const files[] = {&loop, &record, &name};
    if (written.Succeeded())
        written = CommitBankFiles(files);
    return written.Succeeded() ? ImportOutcome::Done : Fail(ImportMessage::LoadError, written);
}

ImportOutcome CImportJob::WriteBank(const QString& outputPath, const WavInfo& info, int bank, std::stop_token stop)
{
    const QString& root = m_request.root;
    // No volume (the pedal went away): nothing may land in the current folder.
    if (root.isEmpty() || !IsValidBank(bank))
        return Fail(ImportMessage::LoadError, Failure("write bank", QStringLiteral("no pedal volume")));
    const QString folder = BankFolderPath(root, bank);
    QDir().mkpath(folder);
    // What a killed run left: its cut commit made whole, its pending files gone.
    if (const CResult recovered = RecoverBankFolder(folder); recovered.Failed())
        return Fail(ImportMessage::LoadError, recovered);

    CPendingFile loop(LoopWavPath(root, bank));
    if (const ImportOutcome written = WriteLoopFile(loop, outputPath, info, stop); written != ImportOutcome::Done)
        return written;
    m_view.SetFormatStep(4);
    const std::uint32_t length = LoopLength(info);
    if (const ImportOutcome committed = CommitBank(loop, bank, length, stop); committed != ImportOutcome::Done)
        return committed;
    m_view.SetFormatStep(5);
    // The bank holds another loop: what was kept of the old one goes.
    UserWaveformCache().DropBank(m_request.root, bank);
    m_view.SetFormatStep(6);

    // Whole seconds, with the remainder cut off.
    const int seconds = int(length / kPedalBytesPerSecond);
    m_durations.Replace(m_request.loopName, seconds);
    m_view.SetBankRow(bank, m_request.loopName, FormatDuration(seconds));
    m_view.SetFormatStep(7);
    // Resetting to Ok makes Cause() read as success after Done, even if an earlier step on this
    // job had set a cause.
    m_cause = CResult::Ok();
    m_view.ShowImportMessage(ImportMessage::Done, ImportMessageFor(ImportMessage::Done, m_strNote));
    return ImportOutcome::Done;
}
