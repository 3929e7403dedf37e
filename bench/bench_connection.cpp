// SPDX-License-Identifier: GPL-3.0-or-later
// From the mount of the pedal's volume (eleven loops) to its eleven rows
// filled: the watcher sees the mount table change, the arrival procedure
// detects the pedal (virtual pedal), finds the volume and its caption, and a
// catalogue scan fills the rows. Runs on a umockdev testbed:
//   tests/support/run-under-umockdev build/bench/bench_connection
//     --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// Rows are filled on the GUI thread, through the same request helper as the window.
// BM_MountToRowsFilled drives the procedures with a counting view;
// BM_MountToWindowRowsFilled drives the real main window (offscreen) and
// waits for its list to show the eleven loops.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "ui/CListEx.h"
#include "library/Catalogue.h"
#include "connection/Connection.h"
#include "platform/DeviceWatcher.h"
#include "common/GuiThread.h"
#include "app/ControlIds.h"
#include "app/KelmoDlg.h"
#include "ui/MessageBox.h"
#include "link/PedalLink.h"
#include "pedal-sim/PedalSim.h"
#include "connection/SystemProbe.h"
#include "support/Testbed.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

class CCountingRows : public IBankRowSink {
public:
    void SetBankRow(int, const QString&, const QString&) override
    {
        RunOnGuiThread(QCoreApplication::instance(), [this] { ++m_nRows; });
    }
    int m_nRows = 0;   // GUI thread only
};

// The window's part: a scan per volume on a worker, rows counted.
class CScanningView : public IConnectionView {
public:
    ~CScanningView() override
    {
        for (std::thread& scan : m_scans)
            scan.join();
    }
    bool IsConnected() const override { return m_bConnected; }
    void SetConnected(bool connected) override { m_bConnected = connected; }
    void SetDeviceKind(DeviceKind) override {}
    void SetFirmwareVersion(const QString&) override {}
    void SetStatusText(const QString&) override {}
    void SetDriveRoot(const QString&) override {}
    void SetSelectedBank(int) override {}
    void ResetBankRows() override { m_rows.m_nRows = 0; }
    void StartBankScan(const QString& root) override
    {
        m_scans.emplace_back([this, root] { ScanBanks(root, m_durations, m_rows); });
    }
    QStringList DeviceWords() const override { return {QStringLiteral("Kelmo")}; }
    QString AppDir() const override { return QStringLiteral("/opt/trellan/"); }
    void ShowLogo(const QString&) override {}
    void HideLogo() override {}
    void ShowNotice(const CNotice&) override {}

    bool m_bConnected = false;
    CDurationMap m_durations;
    CCountingRows m_rows;
    std::vector<std::thread> m_scans;
};

void WriteElevenLoops(const QString& root)
{
    for (int bank = 0; bank < kBankCount; ++bank) {
        QDir().mkpath(BankFolderPath(root, bank));
        QFile file(LoopWavPath(root, bank));
        const std::uint32_t dataLength = 10 * 44100 * 4;
        if (!file.open(QIODevice::WriteOnly) || file.write(LooperWavHeader(dataLength, ELoopHeader::Pcm32)) != 44
            || !file.resize(44 + qint64(dataLength)))
            std::abort();
        if (WriteLoopName(root, bank, QStringLiteral("Loop %1").arg(bank)).Failed())
            std::abort();
    }
}

// One application for the program (offscreen), never destroyed.
void BenchApp()
{
    static int argc = 1;
    static char name[] = "bench_connection";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void Pump(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_MountToRowsFilled(benchmark::State& state)
{
    BenchApp();
    PedalSim::Reset();
    PedalSim::Set("CLOCK", "virtual");

    CTestbed bed;
    const CTestbed::CDisk disk = bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    CScanningView view;
    CConnection connection(view, std::make_shared<CSystemProbe>());
    CDeviceWatcher watcher;
    watcher.Start();
    QObject::connect(&watcher, &CDeviceWatcher::DeviceChange, &connection, &CConnection::OnDeviceChange);
    bool prepared = false;

    for (auto _ : state) {
        state.PauseTiming();
        PedalSim::Set("IDS", "84fe:0018");
        view.m_rows.m_nRows = 0;
        const QString path = bed.Mount(disk, QStringLiteral("PEDAL"));
        if (!prepared) {
            WriteElevenLoops(path + u'/');
            prepared = true;
        }
        state.ResumeTiming();

        watcher.CheckMounts();   // what the mount table's change signal runs
        Pump([&] { return view.m_rows.m_nRows == kBankCount && !connection.IsBusy(); });

        state.PauseTiming();
        PedalSim::Set("IDS", "none");
        bed.Unmount(path);
        watcher.CheckMounts();
        Pump([&] { return !connection.IsBusy() && !view.m_bConnected; });
        state.ResumeTiming();
    }
    CPedalLink::GetInstance().CloseDevice();
}
BENCHMARK(BM_MountToRowsFilled)->Unit(benchmark::kMillisecond)->UseRealTime();

bool WindowRowsFilled(const CKelmoDlg& dlg)
{
    for (int bank = 0; bank < kBankCount; ++bank)
        if (dlg.findChild<CListEx*>(QString::number(IDC_LIST_BANKS))->GetItemText(bank, 1).isEmpty())
            return false;
    return true;
}

void BM_MountToWindowRowsFilled(benchmark::State& state)
{
    BenchApp();
    PedalSim::Reset();
    PedalSim::Set("CLOCK", "virtual");
    PedalSim::Set("IDS", "none");
    SetMessageBoxHookForTesting([](const MessageBoxRequest&) { return IDOK; });

    CTestbed bed;
    const CTestbed::CDisk disk = bed.AddUsbDisk(QStringLiteral("sdb"), 1, QStringLiteral("Kelmo"), QStringLiteral("Looper"));
    WriteElevenLoops(bed.MountBase() + QStringLiteral("PEDAL/"));
    auto dlg = std::make_unique<CKelmoDlg>();
    Pump([&] { return !dlg->IsConnectionBusy(); });

    for (auto _ : state) {
        state.PauseTiming();
        PedalSim::Set("IDS", "84fe:0018");
        const QString path = bed.Mount(disk, QStringLiteral("PEDAL"));
        state.ResumeTiming();

        dlg->findChild<CDeviceWatcher*>()->CheckMounts();   // what the mount table's change signal runs
        Pump([&] { return WindowRowsFilled(*dlg) && !dlg->IsConnectionBusy() && dlg->RunningWorkerCount() == 0; });

        state.PauseTiming();
        PedalSim::Set("IDS", "none");
        bed.Unmount(path);
        dlg->findChild<CDeviceWatcher*>()->CheckMounts();
        Pump([&] { return !dlg->IsConnectionBusy() && dlg->Core().State().m_bConnected == 0; });
        state.ResumeTiming();
    }
    dlg.reset();
    SetMessageBoxHookForTesting({});
    CPedalLink::GetInstance().CloseDevice();
}
BENCHMARK(BM_MountToWindowRowsFilled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
