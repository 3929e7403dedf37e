// SPDX-License-Identifier: GPL-3.0-or-later
// The link object is created once, with one hidapi initialisation, even when
// several threads ask for it at the same moment. Its own program, so that no
// earlier test has created it.
#include "link/PedalLink.h"
#include "pedal-sim/PedalSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

TEST(PedalLinkInstanceTest, CreatedOnceWhenThreadsRace)
{
    PedalSim::Reset();
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<CPedalLink*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            seen[t] = &CPedalLink::GetInstance();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](CPedalLink* p) { return p == seen[0]; }));
    EXPECT_EQ(PedalSim::Trace(), std::vector<std::string>{"init"});
    EXPECT_FALSE(seen[0]->IsOpen());
}
