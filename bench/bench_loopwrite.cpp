// SPDX-License-Identifier: GPL-3.0-or-later
// The longest stall of the window's event loop while it renames or deletes a
// bank's loop on a slow volume. A slow stick is stood in for by this
// program's own fsync, fdatasync, unlink and rmdir: each waits
// TRELLAN_BENCH_SLOW_MS (default 200) before the real call, while armed. A
// 1 ms timer on the GUI thread notes the gaps between its ticks from the
// command until its write has ended; the longest gap is the stall (goal at
// most 50 ms).
//   BM_WindowRenameStall, BM_WindowDeleteStall: the real main window
//     (offscreen, shown) through OnRename (its dialog answered) and OnDelete
//     (its question answered Yes); the write runs on the core's worker.
//   BM_RenameInLine: the same write run on the GUI thread, as before.
// Run: build/bench/bench_loopwrite --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "BenchWindow.h"
#include "app/KelmoDlg.h"
#include "app/RenameDlg.h"
#include "audio/LooperWavHeader.h"
#include "audio/PedalFormat.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "link/PedalFamily.h"
#include "pedal-sim/PedalSim.h"
#include "ui/CButtonST.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <functional>
#include <thread>

namespace {

std::atomic<bool> g_bSlow{false};

int SlowMs()
{
    const int ms = qEnvironmentVariableIntValue("TRELLAN_BENCH_SLOW_MS");
    return ms > 0 ? ms : 200;
}

void WaitIfSlow()
{
    if (g_bSlow.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(SlowMs()));
}

template <typename F>
F Real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The slow volume: this program's calls wait before the C library's.
extern "C" int fsync(int fd)
{
    WaitIfSlow();
    static const auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}
extern "C" int fdatasync(int fd)
{
    WaitIfSlow();
    static const auto real = Real<int (*)(int)>("fdatasync");
    return real(fd);
}
extern "C" int unlink(const char* path)
{
    WaitIfSlow();
    static const auto real = Real<int (*)(const char*)>("unlink");
    return real(path);
}
extern "C" int rmdir(const char* path)
{
    WaitIfSlow();
    static const auto real = Real<int (*)(const char*)>("rmdir");
    return real(path);
}

namespace {

// A volume whose bank 0 holds a 5-second loop named "Take".
class CLoopVolume {
public:
    bool Make()
    {
        if (!m_dir.isValid() || !QDir().mkpath(BankFolderPath(Root(), 0)))
            return false;
        const std::uint32_t length = 5 * kPedalBytesPerSecond;
        QFile file(LoopWavPath(Root(), 0));
        if (!file.open(QIODevice::WriteOnly) || file.write(LooperWavHeader(length, LoopHeaderOf(KIND_CMD_HANDSHAKE))) != 44 ||
            !file.resize(44 + length))
            return false;
        file.close();
        return WriteLoopName(Root(), 0, QStringLiteral("Take")).Succeeded();
    }
    QString Root() const { return m_dir.path() + QStringLiteral("/volume/"); }

private:
    QTemporaryDir m_dir;
};

// The window's longest stall (bench::LongestGapMs) with the slow volume armed.
double SlowVolumeStallMs(const std::function<void()>& run, const std::function<bool()>& ended)
{
    g_bSlow = true;
    const double gap = bench::LongestGapMs(run, ended);
    g_bSlow = false;
    return gap;
}

void Report(benchmark::State& state, double stallMs)
{
    state.SetIterationTime(stallMs / 1000.0);
    state.counters["max_stall_ms"] = stallMs;
    state.counters["slow_call_ms"] = SlowMs();
}

// The rename dialog, answered with `name` as soon as it is up: OK is
// clicked, as the user does (a bare accept() would leave the dialog
// without a name, and the core then renames nothing).
void AnswerRenameDialog(const QString& name)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name] {
        auto* dialog = qobject_cast<CRenameDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->m_editName->setText(name);
        QMetaObject::invokeMethod(dialog->m_btnOK, "click", Qt::QueuedConnection);
        poll->deleteLater();
    });
    poll->start(5);
}

enum class EWrite { Rename, Delete };

void RunWindowWrite(benchmark::State& state, EWrite write)
{
    PedalSim::Reset();
    PedalSim::Set("IDS", "none");
    SetMessageBoxHookForTesting([](const MessageBoxRequest&) { return IDYES; });
    for (auto _ : state) {
        state.PauseTiming();
        CLoopVolume volume;
        CKelmoDlg dlg;
        if (!volume.Make() || !bench::ShowWindowOnVolume(dlg, volume.Root())) {
            state.SkipWithError("the window did not scan the loop's volume");
            break;
        }
        dlg.Core().State().m_nSelectedBank = 0;
        state.ResumeTiming();
        const double stall = SlowVolumeStallMs(
            [&] {
                if (write == EWrite::Rename) {
                    AnswerRenameDialog(QStringLiteral("Solo"));
                    dlg.OnRename();
                } else {
                    dlg.OnDelete();
                }
            },
            [&] { return !dlg.Core().IsBusy() && dlg.RunningWorkerCount() == 0; });
        const bool done = write == EWrite::Rename ? ReadLoopName(volume.Root(), 0) == QStringLiteral("Solo")
                                                  : !QFile::exists(LoopWavPath(volume.Root(), 0));
        if (!done)
            state.SkipWithError("the write did not happen");
        Report(state, stall);
    }
    SetMessageBoxHookForTesting({});
}

void BM_WindowRenameStall(benchmark::State& state)
{
    RunWindowWrite(state, EWrite::Rename);
}
BENCHMARK(BM_WindowRenameStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowDeleteStall(benchmark::State& state)
{
    RunWindowWrite(state, EWrite::Delete);
}
BENCHMARK(BM_WindowDeleteStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RenameInLine(benchmark::State& state)
{
    CLoopVolume volume;
    if (!volume.Make()) {
        state.SkipWithError("could not write the loop");
        return;
    }
    for (auto _ : state) {
        bool done = false;
        const double stall = SlowVolumeStallMs(
            [&] { done = WriteLoopName(volume.Root(), 0, QStringLiteral("Solo")).Succeeded(); }, [] { return true; });
        if (!done)
            state.SkipWithError("the write failed");
        Report(state, stall);
    }
}
BENCHMARK(BM_RenameInLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunOffscreen(argc, argv);
}
