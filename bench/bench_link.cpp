// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one version exchange through the link against the virtual pedal
// (no delay, virtual clock), and of the bare report round trip through the
// virtual pedal alone: the difference is the link's own cost per exchange.
#include "link/PedalLink.h"
#include "pedal-sim/PedalSim.h"

#include <hidapi/hidapi.h>

#include <benchmark/benchmark.h>


namespace {

constexpr std::int64_t kTraceResetEvery = 10000;

// A 0x0018 pedal answering at once. The pedal keeps a trace in memory; it is
// cleared now and then outside the timing.
void ResetPedal()
{
    PedalSim::Reset();
    PedalSim::Set("CLOCK", "virtual");
    PedalSim::Set("IDS", "84fe:0018");
}

void BM_VersionExchange(benchmark::State& state)
{
    ResetPedal();
    CPedalLink& link = CPedalLink::GetInstance();
    if (link.OpenDevice().kind != KIND_CMD_DIRECT) {
        state.SkipWithError("virtual pedal not found");
        return;
    }
    QString text;
    std::int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(link.QueryFirmwareVersion(text));
        if (++n % kTraceResetEvery == 0) {
            state.PauseTiming();
            ResetPedal();
            state.ResumeTiming();
        }
    }
    link.CloseDevice();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionExchange);

void BM_BareRoundTrip(benchmark::State& state)
{
    ResetPedal();
    hid_device* device = hid_open(0x84FE, 0x0018, nullptr);
    if (!device) {
        state.SkipWithError("virtual pedal not found");
        return;
    }
    std::array<std::uint8_t, kReportSize> report{};
    const CPedalFrame frame = BuildFrame(PedalCommands::kQueryFirmwareVersion);
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    CPedalReply reply{};
    std::int64_t n = 0;
    for (auto _ : state) {
        hid_write(device, report.data(), report.size());
        benchmark::DoNotOptimize(hid_read_timeout(device, reply.data(), reply.size(), 500));
        if (++n % kTraceResetEvery == 0) {
            state.PauseTiming();
            ResetPedal();
            state.ResumeTiming();
        }
    }
    hid_close(device);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRoundTrip);

}  // namespace

BENCHMARK_MAIN();
