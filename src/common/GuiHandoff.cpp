// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/GuiHandoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <deque>
#include <map>
#include <mutex>

// A request crosses to the context's thread through a queue under a mutex of
// our own: the only thing handed to Qt is a wake-up call without data. Thread
// checkers thus see every hand-off, which they cannot see inside Qt's own
// queued calls.

namespace {
struct PendingRequest {
    QPointer<QObject> guard;
    std::function<void()> request;
};

// Runs the requests queued for the thread it lives in.
class CRequestDispatcher : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void Drain();
};

std::mutex g_queueMutex;

// Both outlive every thread: never destroyed. Caller holds g_queueMutex.
std::deque<PendingRequest>& QueueFor(QThread* thread)
{
    static auto* queues = new std::map<QThread*, std::deque<PendingRequest>>;
    return (*queues)[thread];
}

CRequestDispatcher* DispatcherFor(QThread* thread)
{
    static auto* dispatchers = new std::map<QThread*, CRequestDispatcher*>;
    CRequestDispatcher*& dispatcher = (*dispatchers)[thread];
    if (!dispatcher) {
        dispatcher = new CRequestDispatcher;
        dispatcher->moveToThread(thread);
    }
    return dispatcher;
}

// The application thread's dispatcher is made on that thread when the
// application starts, so a worker's first request only looks it up.
void CreateAppThreadDispatcher()
{
    std::lock_guard lock(g_queueMutex);
    DispatcherFor(QThread::currentThread());
}
Q_COREAPP_STARTUP_FUNCTION(CreateAppThreadDispatcher)

void CRequestDispatcher::Drain()
{
    std::deque<PendingRequest> pending;
    {
        std::lock_guard lock(g_queueMutex);
        pending.swap(QueueFor(QThread::currentThread()));
    }
    while (!pending.empty()) {
        // Taken out first, so each request (run or dropped) is destroyed
        // before the next one runs.
        PendingRequest entry = std::move(pending.front());
        pending.pop_front();
        if (!entry.guard.isNull())
            entry.request();
    }
}
}  // namespace

bool PostToGuiThread(QObject* context, std::function<void()> request)
{
    QPointer<QObject> guard(context);
    if (!guard)
        return false;
    QThread* thread = guard->thread();
    CRequestDispatcher* dispatcher = nullptr;
    {
        std::lock_guard lock(g_queueMutex);
        QueueFor(thread).push_back(PendingRequest{guard, std::move(request)});
        dispatcher = DispatcherFor(thread);
    }
    QMetaObject::invokeMethod(dispatcher, "Drain", Qt::QueuedConnection);
    return true;
}

#include "GuiHandoff.moc"
