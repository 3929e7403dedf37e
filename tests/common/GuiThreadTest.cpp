// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/GuiThread.h"
#include "support/TestApp.h"

#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

TEST(GuiThreadTest, OnTheGuiThreadTheRequestRunsAtOnce)
{
    TestApp();
    QObject context;
    bool ran = false;
    EXPECT_TRUE(RunOnGuiThread(&context, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(RunOnGuiThread(nullptr, [&] { ran = false; }));
    EXPECT_TRUE(ran);
}

// Several workers hand requests to the GUI thread; each waits for its own
// request, which runs on the GUI thread, and sees its effects afterwards.
TEST(GuiThreadTest, WorkersRequestsRunOnTheGuiThreadAndFinishBeforeTheyReturn)
{
    TestApp();
    QObject context;
    constexpr int kWorkers = 3;
    constexpr int kRequests = 50;
    std::vector<int> counts(kWorkers, 0);  // written on the GUI thread, read by the workers
    std::atomic<int> offGuiThread{0};
    std::atomic<int> wrongCount{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRequests; ++i) {
                const bool ran = RunOnGuiThread(&context, [&] {
                    if (QThread::currentThread() != TestApp().thread())
                        ++offGuiThread;
                    ++counts[w];
                });
                if (!ran || counts[w] != i + 1)
                    ++wrongCount;
            }
            ++finished;
            QMetaObject::invokeMethod(&TestApp(), [] {}, Qt::QueuedConnection);
        });
    PumpUntil([&] { return finished == kWorkers; });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(offGuiThread, 0);
    EXPECT_EQ(wrongCount, 0);
    EXPECT_EQ(counts, std::vector<int>(kWorkers, kRequests));
}

// Posted requests run later, on the GUI thread, in the order they were posted;
// the worker does not wait for them. One whose context is gone by then is
// dropped, and what it holds is released all the same.
TEST(GuiThreadTest, PostedRequestsRunInOrderOnTheGuiThreadOrAreDroppedWithTheirContext)
{
    TestApp();
    QObject context;
    auto closing = std::make_unique<QObject>();
    std::vector<int> order;   // written on the GUI thread only
    std::atomic<int> offGuiThread{0};
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldWatch = held;
    std::thread worker([&, held = std::move(held)] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(PostToGuiThread(&context, [&, i] {
                if (QThread::currentThread() != TestApp().thread())
                    ++offGuiThread;
                order.push_back(i);
            }));
        EXPECT_TRUE(PostToGuiThread(closing.get(), [&, held] { order.push_back(-1); }));
    });
    worker.join();
    EXPECT_TRUE(order.empty());   // nothing ran while the GUI thread did not look
    closing.reset();
    EXPECT_FALSE(PostToGuiThread(nullptr, [&] { order.push_back(-2); }));
    PumpUntil([&] { return order.size() == 20 && heldWatch.expired(); });
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(offGuiThread, 0);
}

// A request posted on the GUI thread itself waits for the event loop too.
TEST(GuiThreadTest, APostOnTheGuiThreadRunsOnlyWhenTheLoopRuns)
{
    TestApp();
    QObject context;
    bool ran = false;
    EXPECT_TRUE(PostToGuiThread(&context, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    PumpUntil([&] { return ran; });
}

}  // namespace
