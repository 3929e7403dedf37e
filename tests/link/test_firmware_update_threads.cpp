// SPDX-License-Identifier: GPL-3.0-or-later
// An update (with the raw-HID wake thread) while other threads detect the
// pedal and query its version, as the connection procedures do: the update
// holds the link, so nothing else reaches the pedal in the middle of it.
#include "support/UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

struct ThreadsCase {
    const char* name;
    const char* ids;
    int kind;
    const char* begin;   // trace lines that open and close the update's own talk
    const char* end;
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

class UpdateThreadsTest : public CUpdateTest, public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(UpdateThreadsTest, DetectionsWaitForTheWholeUpdate)
{
    const ThreadsCase& c = GetParam();
    ASSERT_TRUE(PedalSim::Set("IDS", c.ids));
    std::atomic<bool> updating{true};
    std::atomic<int> detections{0};
    std::latch started(3);
    EUpdateOutcome outcome = EUpdateOutcome::NoTransfer;
    std::thread update([&] {
        started.arrive_and_wait();
        outcome = RunUpdate(c.kind, TestImage(400));
        updating = false;
    });
    std::vector<std::thread> detectors;
    for (int t = 0; t < 2; ++t) {
        detectors.emplace_back([&] {
            started.arrive_and_wait();
            while (updating) {
                const auto hold = m_link.Hold();
                QString version;
                if (m_link.OpenDevice().kind != KIND_NONE && m_link.QueryFirmwareVersion(version).Succeeded())
                    ++detections;
            }
        });
    }
    update.join();
    for (auto& t : detectors)
        t.join();
    EXPECT_EQ(outcome, EUpdateOutcome::Succeeded);
    // No version query between the update's first and last word to the pedal.
    const auto trace = PedalSim::Trace();
    const auto first = std::find_if(trace.begin(), trace.end(), [&](const std::string& l) { return l.rfind(c.begin, 0) == 0; });
    const auto last = std::find_if(first, trace.end(), [&](const std::string& l) { return l.rfind(c.end, 0) == 0; });
    ASSERT_NE(last, trace.end());
    EXPECT_EQ(std::count_if(first, last, [](const std::string& l) { return l.rfind("write 00 07", 0) == 0; }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UpdateThreadsTest,
    ::testing::Values(ThreadsCase{"RawHid", "0416:5020", KIND_RAW_HID, "note waking", "note check"},
                      ThreadsCase{"CommandChannel", "84fe:0017", KIND_CMD_HANDSHAKE, "write 00 09", "note finished"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
