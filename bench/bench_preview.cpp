// SPDX-License-Identifier: GPL-3.0-or-later
// CPU of the whole process while a 10 s loop plays, with a sound server: the
// benchmark starts its own PulseAudio daemon with a null sink (a private
// socket and runtime folder) and plays through it, as the program does on a
// desktop. Without a server GStreamer's fallback output costs more than the
// program does.
//   BM_WindowPlaysLoop: the real main window (offscreen, shown) plays bank 0
//     through PlayBankAt, with its position tracking and repaints.
//   BM_PlayerAlonePlaysLoop: the same player class (CWMPPlayer4) plays the same
//     loop without any window.
// Each waits for the end of the loop in a real event loop (no polling spin)
// and reports process_core_pct: the process's CPU time (every thread: GUI,
// media backend, sound client) as a share of one core over the play. The
// window's run also reports tracking_core_pct (the GUI thread's CPU in the
// tracking's passes and the repaints they cause; goal at most 1) and
// updates_per_s (goal at least 4). Run:
//   build/bench/bench_preview --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include "BenchWindow.h"
#include "app/KelmoDlg.h"
#include "library/BankPaths.h"
#include "pedal-sim/PedalSim.h"
#include "playback/CWMPPlayer4.h"
#include "playback/IClock.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

namespace {

constexpr double kLoopSeconds = 10.0;

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
// The calling (GUI) thread's, which runs the tracking and its repaints.
double GuiThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// A PulseAudio daemon of the benchmark's own with one null sink, reached
// through a private socket; this process and its players use it.
class CSoundServer {
public:
    bool Start(QString& error)
    {
        if (!m_dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.setStandardOutputFile(m_dir.filePath(QStringLiteral("pulseaudio.log")));
        m_daemon.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                        QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=bench"),
                        QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        if (!m_daemon.waitForStarted(10000)) {
            error = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
            return false;
        }
        m_strServer = QStringLiteral("unix:") + socket;
        for (int i = 0; i < 100; ++i) {
            if (Pactl({QStringLiteral("info")}).has_value()) {
                qputenv("PULSE_SERVER", m_strServer.toLocal8Bit());
                return true;
            }
            QThread::msleep(100);
        }
        error = QStringLiteral("pulseaudio did not answer on ") + socket;
        return false;
    }
    ~CSoundServer()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
        }
    }
    // pactl's output, or nothing when it failed.
    std::optional<QString> Pactl(const QStringList& args) const
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), m_strServer} + args);
        if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(pactl.readAllStandardOutput());
    }
    // Streams playing into the null sink now.
    int SinkInputs() const
    {
        const auto listed = Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        return listed ? static_cast<int>(listed->split(u'\n', Qt::SkipEmptyParts).size()) : -1;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_strServer;
};

CSoundServer* g_pSound = nullptr;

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
        return event->type() == QEvent::Timer && receiver->objectName() == QLatin1StringView(kTimerClockRunName);
    }

    int m_nDepth = 0;
};

struct CRun {
    double cpu = 0;    // process CPU seconds
    double wall = 0;
    int sinkInputs = -1;   // the most streams the null sink had 1, 3 and 5 s into the play
};


// Starts the play and runs a real event loop until `ended` holds (checked
// every 100 ms by a timer, so the loop sleeps between events).
CRun PlayUntil(const std::function<void()>& start, const std::function<bool()>& ended)
{
    CRun run;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (ended())
            loop.quit();
    });
    for (const int ms : {1000, 3000, 5000})
        QTimer::singleShot(ms, &loop, [&] { run.sinkInputs = std::max(run.sinkInputs, g_pSound->SinkInputs()); });
    QTimer::singleShot(static_cast<int>(3 * 1000 * kLoopSeconds), &loop, &QEventLoop::quit);
    const double cpu = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    start();
    check.start(100);
    loop.exec();
    run.cpu = ProcessCpuSeconds() - cpu;
    run.wall = static_cast<double>(wall.elapsed()) / 1000.0;
    return run;
}

void Report(benchmark::State& state, const CRun& run)
{
    state.SetIterationTime(run.wall);
    state.counters["process_core_pct"] = run.cpu / run.wall * 100.0;
    state.counters["sink_inputs"] = run.sinkInputs;
    if (run.sinkInputs < 1)
        state.SkipWithError("nothing played into the sound server's null sink");
}

class CLoopVolume {
public:
    bool Make() { return m_dir.isValid() && MakeLoop(LoopPath()); }
    QString Root() const { return m_dir.path() + u'/'; }
    QString LoopPath() const { return LoopWavPath(Root(), 0); }

private:
    QTemporaryDir m_dir;
};

void BM_WindowPlaysLoop(benchmark::State& state)
{
    CLoopVolume volume;
    if (!volume.Make()) {
        state.SkipWithError("sox could not make the loop");
        return;
    }
    SetMessageBoxHookForTesting([](const MessageBoxRequest&) { return IDOK; });
    PedalSim::Reset();
    PedalSim::Set("IDS", "none");
    CKelmoDlg dlg;
    if (!bench::ShowWindowOnVolume(dlg, volume.Root())) {
        state.SkipWithError("the window did not scan the loop's volume");
        return;
    }

    auto& app = static_cast<CTimingApp&>(*qApp);
    for (auto _ : state) {
        const long passesBefore = dlg.TrackingPasses();
        app.m_dTrackingCpu = 0;
        app.m_bMeasuring = true;
        const CRun run = PlayUntil([&] { dlg.PlayBankAt(0); }, [&] { return dlg.Core().PreviewState().m_nPlayState == 2; });
        app.m_bMeasuring = false;
        Report(state, run);
        state.counters["tracking_core_pct"] = app.m_dTrackingCpu / run.wall * 100.0;
        state.counters["updates_per_s"] = static_cast<double>(dlg.TrackingPasses() - passesBefore) / run.wall;
    }
    SetMessageBoxHookForTesting({});
}
BENCHMARK(BM_WindowPlaysLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PlayerAlonePlaysLoop(benchmark::State& state)
{
    CLoopVolume volume;
    if (!volume.Make()) {
        state.SkipWithError("sox could not make the loop");
        return;
    }
    CWMPPlayer4 player;
    for (auto _ : state) {
        const CRun run = PlayUntil([&] { player.SetURL(volume.LoopPath()); },
                                   [&] { return player.IsStopped(); });
        Report(state, run);
    }
}
BENCHMARK(BM_PlayerAlonePlaysLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CSoundServer sound;
    QString error;
    if (!sound.Start(error)) {
        std::fprintf(stderr, "bench_preview: no sound server: %s\n", qPrintable(error));
        return 1;
    }
    g_pSound = &sound;
    int qtArgc = 1;
    CTimingApp app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
