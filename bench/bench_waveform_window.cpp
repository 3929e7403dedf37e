// SPDX-License-Identifier: GPL-3.0-or-later
// The longest stall of the GUI thread's event loop while a 10-minute loop's
// waveform is made (106 MB, a chord over noise). A 1 ms timer on the GUI
// thread notes the gaps between its ticks (bench::LongestGapMs); the longest
// gap is the stall (goal at most 50 ms).
//   BM_WindowWaveformStall: the real main window (offscreen, shown) on a
//     volume whose bank 0 holds the loop; from the click on bank 0's row
//     until the waveform shows and the core's workers have ended (summary
//     and analysis, then the loudness measured by ffmpeg). The waveform cache
//     is emptied before each click, so each click summarises the loop.
//   BM_ImportDialogWaveformStall: the import dialog (shown, not modal) given
//     the loop's file as the file to import; from the path set until the
//     waveform and the part to import show (ffmpeg decodes the file into a
//     work file on a core worker, which summarises and analyses it).
//   BM_IdleStall: the same probe over a second of an idle event loop: the
//     stalls the machine's load alone causes, to read the others against.
// The loop's pages are read once before timing. Counters: the median and the
// largest stall of the iterations (ms), and the median times until the
// waveform showed and until the work ended (ms).
//   build/bench/bench_waveform_window
#include "BenchWindow.h"
#include "WaveformBench.h"
#include "app/KelmoDlg.h"
#include "app/WavConverterDlg.h"
#include "common/DataFolders.h"
#include "common/ProgramDir.h"
#include "core/ImportSource.h"
#include "library/BankPaths.h"
#include "pedal-sim/PedalSim.h"
#include "ui/CWaveformCtrl.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kIterations = 5;

// A program folder whose bin/ffmpeg is the system's, a cache folder of its
// own, and a volume whose bank 0 holds the loop.
class CWaveformBench {
public:
    bool Make()
    {
        if (!m_dir.isValid() || !QDir().mkpath(m_dir.filePath(QStringLiteral("program/bin"))) ||
            !QDir().mkpath(BankFolderPath(Root(), 0)) ||
            !QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                         m_dir.filePath(QStringLiteral("program/bin/ffmpeg"))) ||
            !bench::WriteTenMinuteLoop(Loop()))
            return false;
        SetProgramDirForTesting(m_dir.filePath(QStringLiteral("program")));
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
        QFile file(Loop());   // into the page cache
        if (!file.open(QIODevice::ReadOnly))
            return false;
        while (!file.read(1 << 20).isEmpty()) {
        }
        return true;
    }
    ~CWaveformBench() { SetProgramDirForTesting({}); }
    QString Root() const { return m_dir.filePath(QStringLiteral("volume/")); }
    QString Loop() const { return LoopWavPath(Root(), 0); }

private:
    QTemporaryDir m_dir;
};

// The loop written (before the window is made: it sets the program and cache
// folders the window reads); false, the benchmark skipped, when it fails.
bool MakeLoop(benchmark::State& state, CWaveformBench& files)
{
    if (files.Make())
        return true;
    state.SkipWithError("could not write the loop");
    return false;
}

// The window on the loop's volume, no pedal; every message box answered at
// once. False, the benchmark skipped, when it does not scan the volume.
bool ShowWindowOnLoop(benchmark::State& state, CKelmoDlg& window, const CWaveformBench& files)
{
    SetMessageBoxHookForTesting([](const MessageBoxRequest&) { return IDOK; });
    PedalSim::Reset();
    PedalSim::Set("IDS", "none");
    if (!bench::ShowWindowOnVolume(window, files.Root())) {
        state.SkipWithError("the window did not scan the loop's volume");
        return false;
    }
    return true;
}

// Each iteration: `before`, then the stall from `start` until `ended`, and
// when `shown` first held.
void RunStalls(benchmark::State& state, const std::function<void()>& before, const std::function<void()>& start,
               const std::function<bool()>& shown, const std::function<bool()>& ended)
{
    std::vector<double> stalls, times, ends;
    for (auto _ : state) {
        before();
        QElapsedTimer clock;
        double shownAfter = -1;
        const double stall = bench::LongestGapMs(
            [&] {
                clock.start();
                start();
            },
            [&] {
                if (shownAfter < 0 && shown())
                    shownAfter = double(clock.nsecsElapsed()) / 1e6;
                return ended();
            });
        if (!shown()) {
            state.SkipWithError("the waveform did not show");
            return;
        }
        stalls.push_back(stall);
        times.push_back(shownAfter);
        ends.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(stall / 1000.0);
    }
    state.counters["median_stall_ms"] = bench::Median(stalls);
    state.counters["max_stall_ms"] = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
    state.counters["median_shown_ms"] = bench::Median(times);
    state.counters["median_ended_ms"] = bench::Median(ends);
}

void BM_WindowWaveformStall(benchmark::State& state)
{
    CWaveformBench files;
    if (!MakeLoop(state, files))
        return;
    CKelmoDlg window;
    if (!ShowWindowOnLoop(state, window, files))
        return;
    const auto* waveform = window.findChild<CWaveformCtrl*>(QStringLiteral("waveform"));
    RunStalls(
        state,
        [&] {
            window.OnClickBankList(1);   // no loop: the waveform goes
            QDir(WaveformCacheFolder()).removeRecursively();
        },
        [&] { window.OnClickBankList(0); }, [&] { return waveform->HasLoop(); },
        [&] { return window.RunningWorkerCount() == 0; });
    SetMessageBoxHookForTesting({});
}
BENCHMARK(BM_WindowWaveformStall)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_ImportDialogWaveformStall(benchmark::State& state)
{
    CWaveformBench files;
    if (!MakeLoop(state, files))
        return;
    CKelmoDlg window;
    if (!ShowWindowOnLoop(state, window, files))
        return;
    WavConverterDlg dialog([] { return true; }, [](const ImportRequest&, const QStringList&) {}, &window);
    dialog.SetSourceDecoder([&](const QString& path, std::stop_token stop, CTrellanCore::ImportSourceHandler done) {
        return window.Core().DecodeImportSource(path, std::move(stop), std::move(done));
    });
    dialog.show();
    const auto failed = [&] { return dialog.m_wndPart->text().startsWith(QStringLiteral("The waveform cannot be shown")); };
    RunStalls(
        state, [&] { dialog.SetSourcePath({}); }, [&] { dialog.SetSourcePath(files.Loop()); },
        [&] { return dialog.Source() != nullptr && !dialog.m_wndPart->text().isEmpty(); },
        [&] { return failed() || (dialog.Source() != nullptr && window.RunningWorkerCount() == 0); });
    SetMessageBoxHookForTesting({});
}
BENCHMARK(BM_ImportDialogWaveformStall)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_IdleStall(benchmark::State& state)
{
    QElapsedTimer idle;
    RunStalls(
        state, [] {}, [&] { idle.start(); }, [] { return true; }, [&] { return idle.hasExpired(1000); });
}
BENCHMARK(BM_IdleStall)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunOffscreen(argc, argv);
}
