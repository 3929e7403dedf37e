// SPDX-License-Identifier: GPL-3.0-or-later
// CPedalLink used from several threads at once: exchanges never interleave,
// and a held link keeps its device through a whole flow.
#include "support/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

// Every written 0x07 request is followed at once by its own reply or a timeout.
void ExpectNoInterleaving(const std::vector<std::string>& trace)
{
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].rfind("write 00 07", 0) != 0)
            continue;
        ASSERT_LT(i + 1, trace.size());
        EXPECT_TRUE(trace[i + 1].rfind("read 08", 0) == 0) << "line " << i + 1 << ": " << trace[i + 1];
    }
}

TEST_F(CLinkTest, ConcurrentQueriesAndReopensDoNotInterleave)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0017"));
    ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_HANDSHAKE);
    constexpr int kQueriers = 4;
    constexpr int kReopens = 50;
    constexpr int kAnswersEach = 20;
    std::latch start(kQueriers + 1);
    std::atomic<bool> reopening{true};
    std::atomic<int> wrongText{0};
    std::vector<std::thread> threads;
    // Each querier goes on until the reopens are over and it has had its
    // answers; the device stays open after the last reopen.
    for (int t = 0; t < kQueriers; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int answers = 0; reopening || answers < kAnswersEach;) {
                QString text;
                if (m_link.QueryFirmwareVersion(text).Succeeded()) {
                    ++answers;
                    wrongText += text != QStringLiteral("1.0.12");
                }
            }
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kReopens; ++i) {
            m_link.CloseDevice();
            EXPECT_EQ(m_link.OpenDevice().kind, KIND_CMD_HANDSHAKE);
        }
        reopening = false;
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrongText.load(), 0);
    ExpectNoInterleaving(PedalSim::Trace());
    // Every handshake's two exchanges stayed together as well.
    const auto trace = PedalSim::Trace();
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].rfind("write 00 01", 0) == 0) {
            EXPECT_EQ(trace[i + 1].substr(0, 7), "read 05") << "line " << i + 1;
        }
    }
}

TEST_F(CLinkTest, HeldLinkKeepsItsDeviceThroughAFlow)
{
    ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
    std::atomic<bool> closed{false};
    std::thread closer;
    {
        const auto hold = m_link.Hold();
        ASSERT_EQ(m_link.OpenDevice().kind, KIND_CMD_DIRECT);
        std::latch started(1);
        closer = std::thread([&] {
            started.count_down();
            m_link.CloseDevice();
            closed = true;
        });
        started.wait();
        for (int i = 0; i < 100; ++i) {
            QString text;
            const bool answered = m_link.QueryFirmwareVersion(text).Succeeded();
            EXPECT_TRUE(answered) << "step " << i;
            EXPECT_FALSE(closed.load()) << "step " << i;
            if (!answered || closed)
                break;
        }
    }
    closer.join();
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(PedalSim::Trace().back(), "exit") << "the close came after the whole flow";
}

}  // namespace
