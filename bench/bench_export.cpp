// SPDX-License-Identifier: GPL-3.0-or-later
// The longest stall of the window's event loop while it exports a 10-minute
// loop (106 MB, the pedal's format). A 1 ms timer on the GUI thread notes
// the gaps between its ticks from the click on Export until the result is
// told; the longest gap is the stall (goal at most 50 ms, one frame is 16).
//   BM_WindowExportStall: the real main window (offscreen, shown) exports
//     bank 0 through OnExport; the copy runs on its worker.
//   BM_CopyInLine: the same copy run in line on the GUI thread, as a copy
//     that does not leave it would stall the window.
// The loop's pages are read once before timing, so both copy from the page
// cache. Each repetition reports its stall as its time; run:
//   build/bench/bench_export --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and read the median.
#include "BenchWindow.h"
#include "app/KelmoDlg.h"
#include "audio/LooperWavHeader.h"
#include "audio/PedalFormat.h"
#include "library/BankPaths.h"
#include "library/LoopOps.h"
#include "pedal-sim/PedalSim.h"
#include "ui/FileChooser.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>

namespace {

constexpr int kLoopSeconds = 600;

// A volume whose bank 0 holds a 10-minute loop, written in full.
class CLongLoopVolume {
public:
    bool Make()
    {
        if (!m_dir.isValid() || !QDir().mkpath(BankFolderPath(Root(), 0)))
            return false;
        const std::uint32_t length = std::uint32_t(kLoopSeconds) * kPedalBytesPerSecond;
        QFile file(LoopWavPath(Root(), 0));
        if (!file.open(QIODevice::WriteOnly) || file.write(LooperWavHeader(length, ELoopHeader::Pcm32)) != 44)
            return false;
        const QByteArray block(1 << 20, '\x11');
        for (qint64 left = length; left > 0; left -= block.size()) {
            if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
                return false;
        }
        return true;
    }
    QString Root() const { return m_dir.path() + QStringLiteral("/volume/"); }
    QString Target() const { return m_dir.path() + QStringLiteral("/take.wav"); }

private:
    QTemporaryDir m_dir;
};

void Report(benchmark::State& state, double stallMs)
{
    state.SetIterationTime(stallMs / 1000.0);
    state.counters["max_stall_ms"] = stallMs;
}

void BM_WindowExportStall(benchmark::State& state)
{
    CLongLoopVolume volume;
    if (!volume.Make()) {
        state.SkipWithError("could not write the loop");
        return;
    }
    ExportLoop(volume.Root(), 0, volume.Target());   // into the page cache
    bool told = false;
    SetMessageBoxHookForTesting([&](const MessageBoxRequest& request) {
        told = request.text == QStringLiteral("Done!");
        return IDOK;
    });
    SetFileChooserHookForTesting([&](QWidget*, const CChooserRequest&) { return QStringList{volume.Target()}; });
    PedalSim::Reset();
    PedalSim::Set("IDS", "none");
    CKelmoDlg dlg;
    if (!bench::ShowWindowOnVolume(dlg, volume.Root())) {
        state.SkipWithError("the window did not scan the loop's volume");
        return;
    }
    dlg.Core().State().m_nSelectedBank = 0;
    for (auto _ : state) {
        told = false;
        const double stall = bench::LongestGapMs([&] { dlg.OnExport(); },
                                          [&] { return told && dlg.RunningWorkerCount() == 0; });
        if (!told)
            state.SkipWithError("the export did not end with Done!");
        Report(state, stall);
    }
    SetFileChooserHookForTesting({});
    SetMessageBoxHookForTesting({});
}
BENCHMARK(BM_WindowExportStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CopyInLine(benchmark::State& state)
{
    CLongLoopVolume volume;
    if (!volume.Make()) {
        state.SkipWithError("could not write the loop");
        return;
    }
    ExportLoop(volume.Root(), 0, volume.Target());
    for (auto _ : state) {
        bool done = false;
        const double stall = bench::LongestGapMs(
            [&] { done = ExportLoop(volume.Root(), 0, volume.Target()).result == ExportResult::Done; },
            [&] { return true; });
        if (!done)
            state.SkipWithError("the copy failed");
        Report(state, stall);
    }
}
BENCHMARK(BM_CopyInLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunOffscreen(argc, argv);
}
