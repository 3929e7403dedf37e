// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware transfer time of a 64 KiB image against the virtual pedal, which
// answers every report after a fixed latency (real clock), on the raw-HID
// path (kind 1) and the command channel (kinds 2 and 3). Each run is set
// against its floor: the replies it read times the latency, plus the
// protocol's fixed pauses (7 s wake for kind 1, 2 s restart for kind 2).
// Counters: exchanges (replies read), floor_s, and over_floor_pct, the time
// above the floor in percent of it. The Cost runs take the same transfers on
// the pedal's virtual clock (latency and pauses cost nothing): their time is
// the program's and the virtual pedal's own work, us_per_exchange.
#include "link/FirmwareUpdate.h"
#include "link/PedalLink.h"
#include "pedal-sim/PedalSim.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

constexpr std::size_t kImageSize = 64 * 1024;
constexpr int kLatencyMs = 1;
const QString kKeys = QStringLiteral(TRELLAN_BUNDLE_DIR "/pedal-keys.conf");

class CQuietView : public IFirmwareUpdateView {
public:
    void StopPlayback() override {}
    void SetDeviceKind(int) override {}
    void ShowProgressBar(bool) override {}
    void OnFirmwareProgress(int, int, int) override {}
    void ShowStep(const QString&) override {}
    void ShowResult(const CNotice& notice) override { m_strResult = notice.text; }
    void FreeFirmware() override {}
    QString m_strResult;
};

std::vector<std::uint8_t> RandomImage()
{
    std::mt19937 random(11);
    std::vector<std::uint8_t> image(kImageSize);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    return image;
}

std::size_t RepliesRead()
{
    std::size_t n = 0;
    for (const auto& line : PedalSim::Trace())
        n += line.rfind("read ", 0) == 0 && line != "read timeout" && line != "read error";
    return n;
}

void BM_FirmwareTransfer(benchmark::State& state, const char* ids, int kind, int pausesMs, bool virtualClock)
{
    const std::vector<std::uint8_t> image = RandomImage();
    CPedalLink& link = CPedalLink::GetInstance();
    link.SetKeysFile(kKeys);
    CQuietView view;
    double floorSum = 0, overSum = 0;
    std::size_t exchanges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PedalSim::Reset();
        PedalSim::Set("KEYS", kKeys.toStdString());
        PedalSim::Set("IDS", ids);
        PedalSim::Set("CLOCK", virtualClock ? "virtual" : "real");
        PedalSim::Set("LATENCY", std::to_string(kLatencyMs));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        CFirmwareUpdate update(view, link, virtualClock ? CFirmwareUpdate::CPause([](int ms) { PedalSim::Pause(ms); })
                                                       : CFirmwareUpdate::CPause());
        const EUpdateOutcome outcome = update.Run(kind, image);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (outcome != EUpdateOutcome::Succeeded) {
            state.SkipWithError("the update failed");
            break;
        }
        exchanges = RepliesRead();
        const double floor = (exchanges * kLatencyMs + pausesMs) / 1000.0;
        floorSum += floor;
        overSum += virtualClock ? seconds / exchanges * 1e6 : (seconds - floor) / floor * 100.0;
        link.CloseDevice();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["floor_s"] = floorSum / n;
    state.counters[virtualClock ? "us_per_exchange" : "over_floor_pct"] = overSum / n;
}

#define TRANSFER(name, ids, kind, pauses)                                                                  \
    BENCHMARK_CAPTURE(BM_FirmwareTransfer, name, ids, kind, pauses, false)                                  \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                           \
    BENCHMARK_CAPTURE(BM_FirmwareTransfer, name##Cost, ids, kind, pauses, true)                             \
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()

TRANSFER(RawHid, "0416:5020", KIND_RAW_HID, CFirmwareUpdate::kWakePauseMs);
TRANSFER(CommandChannelHandshake, "84fe:0017", KIND_CMD_HANDSHAKE, CFirmwareUpdate::kRestartPauseMs);
TRANSFER(CommandChannelDirect, "84fe:0018", KIND_CMD_DIRECT, 0);

}  // namespace

BENCHMARK_MAIN();
