// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform summary of a 10-minute loop (106 MB: 600 s of the pedal's
// 176400 bytes a second) from the page cache, against a plain read of the
// same file in the same 1 MiB blocks; the two take turns in every iteration,
// so that a change in the machine's load meets both alike.
//   bench_waveform
// Counters: medians (ms) of the plain read, the summary (goal <= 150 ms), the
// whole analysis (summary, true peak, seam, silence), a second look through
// the cache; the summary's ratio to the read; the summary's size.
#include "WaveformBench.h"
#include "audio/LoopAnalysis.h"
#include "audio/LoopSamples.h"
#include "audio/WaveSummary.h"
#include "library/WaveformCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr std::int64_t kSamples = bench::kTenMinuteSamples;

// The loop, written once; the first reads put it in the page cache.
QString LoopFile(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("ten-minutes.wav"));
    if (!bench::WriteTenMinuteLoop(path))
        std::abort();
    return path;
}

double Milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void PlainRead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        std::abort();
    std::vector<char> block(CLoopSamples::kBlockSamples * 4);
    std::int64_t sum = 0;
    for (qint64 got; (got = file.read(block.data(), qint64(block.size()))) > 0;)
        sum += block[std::size_t(got - 1)];
    benchmark::DoNotOptimize(sum);
}

void BM_SummaryAgainstPlainRead(benchmark::State& state)
{
    const QTemporaryDir dir;
    const QString path = LoopFile(dir);
    CWaveformCache cache(dir.filePath(QStringLiteral("cache/")));
    std::vector<double> read, summary, analysis, cached;
    std::size_t bytes = 0;
    PlainRead(path);   // into the page cache
    for (auto _ : state) {
        read.push_back(Milliseconds([&] { PlainRead(path); }));
        const double ms = Milliseconds([&] {
            CLoopSamples samples;
            CWaveSummary result;
            if (samples.Open(path) != WAV_OK || !SummariseLoop(samples, result))
                std::abort();
            bytes = result.Bytes();
        });
        summary.push_back(ms);
        state.SetIterationTime(ms / 1000);
        analysis.push_back(Milliseconds([&] {
            CLoopSamples samples;
            CWaveSummary result;
            CLoopAnalysis numbers;
            if (samples.Open(path) != WAV_OK || !AnalyseLoop(samples, result, numbers))
                std::abort();
        }));
        CLoopLook look;
        (void)cache.Look(path, ELookDepth::Analysis, look);   // the first look fills the cache
        cached.push_back(Milliseconds([&] {
            bool fromCache = false;
            if (cache.Look(path, ELookDepth::Analysis, look, &fromCache).Failed() || !fromCache)
                std::abort();
        }));
    }
    state.counters["read_ms"] = bench::Median(read);
    state.counters["summary_ms"] = bench::Median(summary);
    state.counters["summary_over_read"] = bench::Median(summary) / bench::Median(read);
    state.counters["analysis_ms"] = bench::Median(analysis);
    state.counters["cache_hit_ms"] = bench::Median(cached);
    state.counters["summary_bytes"] = double(bytes);
    state.counters["file_mb"] = double(44 + kSamples * 4) / 1e6;
}

}  // namespace

BENCHMARK(BM_SummaryAgainstPlainRead)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
