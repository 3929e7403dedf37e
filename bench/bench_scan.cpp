// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue scan reads only headers: scanning eleven banks of 200 MB
// loops should cost about what eleven tiny loops cost.
//   bench_scan --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/Catalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

class CCountingRows : public IBankRowSink {
public:
    void SetBankRow(int, const QString&, const QString&) override { ++m_nRows; }
    int m_nRows = 0;
};

// A volume of eleven loops, each a 44-byte header extended (sparse) to size.
class CLoopVolume {
public:
    explicit CLoopVolume(std::uint32_t dataLength)
    {
        m_strRoot = m_dir.path() + '/';
        for (int bank = 0; bank < kBankCount; ++bank) {
            QDir().mkpath(BankFolderPath(m_strRoot, bank));
            QFile file(LoopWavPath(m_strRoot, bank));
            if (!file.open(QIODevice::WriteOnly) || file.write(LooperWavHeader(dataLength, ELoopHeader::Pcm32)) != 44 ||
                !file.resize(44 + qint64(dataLength)))
                std::abort();
            if (WriteLoopName(m_strRoot, bank, QStringLiteral("Loop %1").arg(bank)).Failed())
                std::abort();
        }
    }
    const QString& Root() const { return m_strRoot; }

private:
    QTemporaryDir m_dir;
    QString m_strRoot;
};

void BM_ScanBanks(benchmark::State& state)
{
    const CLoopVolume volume(std::uint32_t(state.range(0)));
    for (auto _ : state) {
        CDurationMap durations;
        CCountingRows rows;
        ScanBanks(volume.Root(), durations, rows);
        if (rows.m_nRows != kBankCount)
            state.SkipWithError("a loop was not accepted");
        benchmark::DoNotOptimize(durations);
    }
    state.counters["bytes_per_loop"] = double(state.range(0));
}

}  // namespace

// 4 bytes of samples against 200 MB (about 19 minutes of audio) per bank.
BENCHMARK(BM_ScanBanks)->Arg(4)->Arg(200 * 1000 * 1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
