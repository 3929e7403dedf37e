// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/WorkerPool.h"

#include "common/GuiHandoff.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {
// Wakes the GUI thread's event loop so that StopAll sees a finished worker.
void WakeGuiThread()
{
    // An empty request is enough: running it makes processEvents in StopAll return, so StopAll
    // checks the done flag again.
    PostToGuiThread(QCoreApplication::instance(), [] {});
}
}  // namespace

CWorkerPool::~CWorkerPool()
{
    StopAll();
}

bool CWorkerPool::Start(std::function<void(std::stop_token)> work)
{
    std::lock_guard lock(m_mutex);
    // The flag is checked under m_mutex, which StopAll also holds while it sets the flag and takes
    // the list, so no worker can be added after StopAll has swapped the list out.
    if (m_bStopping.load())
        return false;
    // Reaps workers that have already ended, so the list holds at most a few finished threads
    // besides the live ones.
    JoinFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(Worker{done, std::jthread([work = std::move(work), done](std::stop_token stop) {
                                   work(stop);
                                   // done is set before the wake-up, so the GUI thread sees it
                                   // true when the wake-up request runs; the shared_ptr keeps the
                                   // flag alive in the worker even after its list entry is moved.
                                   done->store(true);
                                   WakeGuiThread();
                               })});
    return true;
}

void CWorkerPool::JoinFinished()
{
    m_workers.remove_if([](Worker& worker) {
        if (!worker.done->load())
            return false;
        // The work has returned, so join waits at most for the thread's last steps.
        worker.thread.join();
        return true;
    });
}

int CWorkerPool::RunningCount() const
{
    std::lock_guard lock(m_mutex);
    int running = 0;
    for (const Worker& worker : m_workers)
        running += worker.done->load() ? 0 : 1;
    return running;
}

void CWorkerPool::StopAll()
{
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        m_bStopping.store(true);
        // The list is swapped out so the joins below run without the mutex; RunningCount called
        // meanwhile does not block on them.
        workers.swap(m_workers);
    }
    for (Worker& worker : workers)
        worker.thread.request_stop();
    const bool canPump = QCoreApplication::instance() != nullptr;
    for (Worker& worker : workers) {
        // Pumping events lets a worker waiting in RunOnGuiThread get its request run; without an
        // application object the loop is skipped and join simply blocks.
        while (canPump && !worker.done->load())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worker.thread.join();
    }
}
