// SPDX-License-Identifier: GPL-3.0-or-later
// The core: the file chosen for an import, decoded on a worker for the
// import dialog's waveform, marks and seam.
#include "core/ImportSource.h"
#include "core/TrellanCore.h"

#include "common/ProgramDir.h"
#include "import/ImportJob.h"
#include "import/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

// Each Read is given this wait. The stop request is checked between reads.
constexpr int kReadMs = 50;
// This is the read buffer's size, and also the size of the tail kept once the output grows past 64
// buffers.
constexpr qint64 kReadSize = 4096;

CResult Failure(const char* step, const QString& reason)
{
    return CResult::Fail(QString::fromLatin1(step), reason);
}

// Both Decode and RunTranscoder end in this result on a stop request.
CResult Stopped()
{
    return Failure("decode", QStringLiteral("stopped"));
}

// The transcoder's run into `output`, its last line kept for the cause.
CResult RunTranscoder(const QString& transcoder, const QStringList& args, std::stop_token stop)
{
    CProcessRunner runner;
    if (!runner.CreatePipe())
        return Failure("create pipe", runner.Error());
    if (!runner.Start(transcoder, args))
        return Failure("start transcoder", runner.Error());
    QByteArray text;
    char buffer[kReadSize];
    for (;;) {
        if (stop.stop_requested()) {
            // The process is killed and waited for before returning, so no transcoder outlives a
            // stopped call.
            runner.Kill();
            runner.Wait();
            return Stopped();
        }
        const qint64 got = runner.Read(buffer, kReadSize, kReadMs);
        // A negative count ends the reading. The exit is then collected by Wait.
        if (got < 0)
            break;
        text.append(buffer, got);
        // Output past 64 * 4096 = 262144 bytes is cut to its last 4096 bytes, which is enough to
        // hold the last line.
        if (text.size() > 64 * kReadSize)
            text = text.right(kReadSize);
    }
    const ProcessExit exit = runner.Wait();
    if (exit.result.Failed()) {
        const QList<QByteArray> lines = text.trimmed().split('\n');
        const QString last = lines.isEmpty() ? QString() : QString::fromUtf8(lines.last()).trimmed();
        // The cause is the transcoder's last output line. The exit's own reason is used when that
        // line is empty or the process ended by a signal.
        return Failure("transcoder", last.isEmpty() || exit.bSignalled ? exit.result.Reason() : last);
    }
    return CResult::Ok();
}

}  // namespace

CResult CImportSource::Decode(const QString& transcoder, const QString& path, const QString& workFile,
                              std::stop_token stop, std::unique_ptr<CImportSource>& source)
{
    // The out parameter is emptied first, so every failure below leaves it null. Only the last
    // step moves a finished source into it.
    source.reset();
    if (!QFileInfo(path).isFile())
        return Failure("read source", QStringLiteral("no such file"));
    // The work file's folder is made before the transcoder is asked to write there.
    QDir().mkpath(QFileInfo(workFile).absolutePath());
    auto decoded = std::make_unique<CImportSource>();
    decoded->m_strPath = path;
    // This identity is taken before the transcoder runs. The check below compares it with one
    // taken after the open.
    const std::optional<CLoopFileIdentity> before = IdentifyLoopFile(path);
    const CResult ran = RunTranscoder(transcoder, TranscoderArguments(path, 0, workFile), stop);
    // A failed run skips the open. WAV_CANNOT_OPEN then keeps the decoded audio from being taken,
    // and the run's own error is returned below, ahead of any open error.
    const int opened = ran.Failed() ? WAV_CANNOT_OPEN : decoded->m_samples.Open(workFile);
    // The import may take the decoded audio only when the file stayed as it
    // was while it was decoded.
    if (opened == WAV_OK && before && before == IdentifyLoopFile(path))
        decoded->m_decoded = CDecodedAudio::Open(workFile, *before);
    // Every return after this point finds the work file already removed, whether the open
    // succeeded or not.
    QFile::remove(workFile);
    if (ran.Failed())
        return ran;
    if (opened != WAV_OK)
        return Failure("read decoded audio", QStringLiteral("not a loop in the pedal's format"));
    if (decoded->Count() == 0)
        return Failure("read decoded audio", QStringLiteral("no samples"));
    // A stop is checked after the open and again after the analysis, between the long steps.
    if (stop.stop_requested())
        return Stopped();
    if (!AnalyseLoop(decoded->m_samples, decoded->m_summary, decoded->m_analysis))
        return Failure("read decoded audio", QStringLiteral("a read failed"));
    if (stop.stop_requested())
        return Stopped();
    CLoopEditOptions trim;
    trim.trimDb = kDefaultSilenceDb;
    // A failed plan is returned as PlanLoopCut gave it, with its own step and reason.
    if (const CResult trimmed = PlanLoopCut(decoded->m_samples, trim, decoded->m_trimmed); trimmed.Failed())
        return trimmed;
    source = std::move(decoded);
    return CResult::Ok();
}

// Only the marks and the optional crossfade are set in the options. True only when PlanLoopCut
// succeeds.
bool CImportSource::Cut(std::int64_t start, std::int64_t end, std::optional<int> smoothSeamMs, CLoopCut& cut)
{
    CLoopEditOptions options;
    options.start = start;
    options.end = end;
    options.smoothSeamMs = smoothSeamMs;
    return PlanLoopCut(m_samples, options, cut).Succeeded();
}

std::int64_t CImportSource::SnapToZeroCrossing(std::int64_t position, std::int64_t low, std::int64_t high)
{
    // Positions at or beyond either end are clamped, not snapped. For example, with Count 1000, -5
    // gives 0 and 1200 gives 1000.
    if (position <= 0 || position >= Count())
        return std::clamp<std::int64_t>(position, 0, Count());
    return NearestZeroCrossing(m_samples, position, low, high);
}

std::optional<CSeamMeasure> CImportSource::SeamOf(const CLoopCut& cut)
{
    // Without a crossfade patch the seam is measured straight on the samples at the cut's ends.
    if (cut.patch.empty())
        return MeasureSeam(m_samples, cut.start, cut.end);
    // The window is kSeamWindowSamples + 1, capped at the cut's length, so a short cut reads no
    // more than it holds.
    const std::int64_t reach = std::min<std::int64_t>(kSeamWindowSamples + 1, cut.Length());
    std::vector<float> tail = m_samples.ReadFloats(cut.end - reach, reach);
    const std::vector<float> head = m_samples.ReadFloats(cut.start, reach);
    // A short read of either side gives no measure at all.
    if (std::int64_t(tail.size()) != reach || std::int64_t(head.size()) != reach)
        return std::nullopt;
    // The crossfade covers the loop's last samples.
    const std::int64_t tailAt = cut.Length() - reach;
    for (std::int64_t i = 0; i < reach; ++i) {
        // Tail index i is loop offset tailAt + i, and subtracting patchAt gives the patch index.
        // For example, with Length 1000 and reach 100, tailAt is 900. With patchAt 950, i = 50
        // takes patch[0], and i < 50 keeps the samples read.
        const std::int64_t inPatch = tailAt + i - cut.patchAt;
        if (inPatch >= 0 && inPatch < std::int64_t(cut.patch.size()))
            tail[std::size_t(i)] = SampleToFloat(cut.patch[std::size_t(inPatch)]);
    }
    return MeasureSeam(tail.data(), tail.size(), head.data(), head.size());
}

bool CTrellanCore::DecodeImportSource(const QString& path, std::stop_token stop, ImportSourceHandler done)
{
    const QString transcoder = TranscoderPath(m_options.appDir.isEmpty() ? ProgramDir() : m_options.appDir);
    // The worker joins the caller's stop and the pool's stop into one source, so either one ends
    // the decode.
    return StartWorker([this, path, transcoder, stop, done = std::move(done)](std::stop_token workerStop) {
        std::stop_source both;
        std::stop_callback onStop(stop, [&both] { both.request_stop(); });
        std::stop_callback onWorkerStop(workerStop, [&both] { both.request_stop(); });
        std::unique_ptr<CImportSource> decoded;
        const CResult result = CImportSource::Decode(transcoder, path, ImportPreviewPath(), both.get_token(), decoded);
        // A stopped decode hands nothing over, and done is never called.
        if (both.stop_requested())
            return;
        // A failed decode still reaches done, with a null source and the failing result.
        std::shared_ptr<CImportSource> source(std::move(decoded));
        RunOnFrontEnd([&] {
            // The caller's stop is checked again on the front end's thread. A stop asked for while
            // the hand-off waited drops the result.
            if (!stop.stop_requested())
                done(source, result);
        });
    });
}
