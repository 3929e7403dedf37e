#include "ui/GuiThread.h"
#include "support/TestApp.h"

#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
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

}  // namespace
