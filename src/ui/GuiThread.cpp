#include "ui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

// A worker's request crosses to the context's thread through a queue under a
// mutex of our own, and the worker waits on a condition variable: the only
// thing handed to Qt is a wake-up call without data. Thread checkers thus see
// every hand-off, which they cannot see inside Qt's own queued calls.

namespace {
struct Handoff {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
};

struct PendingRequest {
    QPointer<QObject> guard;
    const std::function<void()>* request;
    std::shared_ptr<Handoff> handoff;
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

void Finish(Handoff& handoff, bool ran)
{
    std::lock_guard lock(handoff.mutex);
    handoff.ran = ran;
    handoff.done = true;
    handoff.finished.notify_all();
}

void CRequestDispatcher::Drain()
{
    std::deque<PendingRequest> pending;
    {
        std::lock_guard lock(g_queueMutex);
        pending.swap(QueueFor(QThread::currentThread()));
    }
    for (PendingRequest& entry : pending) {
        // A context closed since the request was queued drops it.
        const bool alive = !entry.guard.isNull();
        if (alive)
            (*entry.request)();
        Finish(*entry.handoff, alive);
    }
}
}  // namespace

bool RunOnGuiThread(QObject* context, const std::function<void()>& request)
{
    QPointer<QObject> guard(context);
    if (!guard)
        return false;
    QThread* thread = guard->thread();
    if (QThread::currentThread() == thread) {
        request();
        return true;
    }
    auto handoff = std::make_shared<Handoff>();
    CRequestDispatcher* dispatcher = nullptr;
    {
        std::lock_guard lock(g_queueMutex);
        QueueFor(thread).push_back(PendingRequest{guard, &request, handoff});
        dispatcher = DispatcherFor(thread);
    }
    QMetaObject::invokeMethod(dispatcher, "Drain", Qt::QueuedConnection);
    std::unique_lock lock(handoff->mutex);
    handoff->finished.wait(lock, [&] { return handoff->done; });
    return handoff->ran;
}

#include "GuiThread.moc"
