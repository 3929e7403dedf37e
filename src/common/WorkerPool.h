// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The window's worker threads. Nobody waits for a worker while the window
// runs; when the window closes, StopAll asks each worker to stop and lets the
// ones still running finish, so none of them outlives the objects it uses.
class CWorkerPool {
public:
    CWorkerPool() = default;
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;
    ~CWorkerPool();

    // Starts `work` on a new thread; false once StopAll has begun.
    bool Start(std::function<void(std::stop_token)> work);

    // GUI thread, outside any event handler. Refuses new workers, asks every
    // running one to stop and waits for them while the event loop runs, so a
    // worker blocked on a GUI-thread request is released.
    void StopAll();
    bool IsStopping() const { return m_bStopping.load(); }
    int RunningCount() const;

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    void JoinFinished();  // caller holds m_mutex

    mutable std::mutex m_mutex;
    std::list<Worker> m_workers;
    std::atomic<bool> m_bStopping{false};
};
