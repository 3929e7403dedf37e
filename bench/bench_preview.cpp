// CPU time of the preview's position tracking while a 10 s loop plays, as a
// share of one core. The real main window (offscreen, shown) plays bank 0
// through PlayBankAt; the application counts the GUI thread's CPU time spent
// in the tracking timer's passes and in the repaints (update requests) they
// cause: tracking_core_pct. As a cross-check the same loop is then handed to
// the player directly (no tracking) and the GUI thread's CPU time per second
// of play is compared (gui_pct_tracked, gui_pct_untracked; the player's own
// work on that thread makes this difference noisy). Run:
//   build/bench/bench_preview --benchmark_repetitions=3
// Counters: tracking_core_pct (goal <= 1), updates_per_s (goal >= 4).
#include "app/KelmoDlg.h"
#include "library/BankPaths.h"
#include "pedal-sim/PedalSim.h"
#include "playback/CWMPPlayer4.h"
#include "playback/Preview.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr double kLoopSeconds = 10.0;

// CPU time of the calling (GUI) thread, which runs the tracking and the
// repaints it asks for; the player's streaming threads are not counted.
double GuiThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool MakeLoop(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return QProcess::execute(QStringLiteral("sox"),
                             {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                              QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("32"),
                              QStringLiteral("-e"), QStringLiteral("signed-integer"), path,
                              QStringLiteral("synth"), QString::number(kLoopSeconds), QStringLiteral("sine"),
                              QStringLiteral("440")}) == 0;
}

// Adds up the GUI thread's CPU time in the tracking's passes and in repaints.
class CTimingApp : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool counted = m_bMeasuring && m_nDepth == 0 && IsTrackingWork(receiver, event);
        if (!counted)
            return QApplication::notify(receiver, event);
        ++m_nDepth;
        const double start = GuiThreadCpuSeconds();
        const bool result = QApplication::notify(receiver, event);
        m_dTrackingCpu += GuiThreadCpuSeconds() - start;
        --m_nDepth;
        return result;
    }

    bool m_bMeasuring = false;
    double m_dTrackingCpu = 0;

private:
    static bool IsTrackingWork(QObject* receiver, QEvent* event)
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return event->type() == QEvent::Timer && receiver->parent() &&
               qobject_cast<CPreview*>(receiver->parent()) != nullptr;
    }

    int m_nDepth = 0;
};

struct Run {
    double cpu = 0;
    double wall = 0;
};

// Runs the event loop until `ended` holds; the process CPU and wall time it took.
Run PlayUntil(const std::function<void()>& start, const std::function<bool()>& ended)
{
    const double cpu = GuiThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    start();
    while (!ended() && wall.elapsed() < 3 * 1000 * kLoopSeconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return {GuiThreadCpuSeconds() - cpu, static_cast<double>(wall.elapsed()) / 1000.0};
}

void BM_TrackingCpuWhilePlaying(benchmark::State& state)
{
    QTemporaryDir volume;
    const QString root = volume.path() + u'/';
    if (!MakeLoop(LoopWavPath(root, 0))) {
        state.SkipWithError("sox could not make the loop");
        return;
    }
    SetMessageBoxHookForTesting([](const MessageBoxRequest&) { return IDOK; });
    PedalSim::Reset();
    PedalSim::Set("IDS", "none");
    CKelmoDlg dlg;
    dlg.show();
    dlg.m_state.SetDriveRoot(root);
    dlg.m_state.m_bConnected = 1;
    CWMPPlayer4& player = *dlg.m_player;

    auto& app = static_cast<CTimingApp&>(*qApp);
    double share = 0, rate = 0, trackedPct = 0, untrackedPct = 0;
    for (auto _ : state) {
        const long passesBefore = dlg.TrackingPasses();
        app.m_dTrackingCpu = 0;
        app.m_bMeasuring = true;
        const Run tracked = PlayUntil([&] { dlg.PlayBankAt(0); }, [&] { return dlg.m_previewState.m_nPlayState == 2; });
        app.m_bMeasuring = false;
        const long passes = dlg.TrackingPasses() - passesBefore;
        const Run untracked = PlayUntil([&] { player.SetURL(LoopWavPath(root, 0)); },
                                        [&] { return player.IsStopped(); });
        state.SetIterationTime(tracked.wall);
        trackedPct = tracked.cpu / tracked.wall * 100.0;
        untrackedPct = untracked.cpu / untracked.wall * 100.0;
        share = app.m_dTrackingCpu / tracked.wall * 100.0;
        rate = static_cast<double>(passes) / tracked.wall;
    }
    state.counters["tracking_core_pct"] = share;
    state.counters["updates_per_s"] = rate;
    state.counters["gui_pct_tracked"] = trackedPct;
    state.counters["gui_pct_untracked"] = untrackedPct;
    SetMessageBoxHookForTesting({});
}
BENCHMARK(BM_TrackingCpuWhilePlaying)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    CTimingApp app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
