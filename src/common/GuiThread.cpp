// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/GuiThread.h"

#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
// The waiting worker's side of one request. The posted request holds it; when
// the request is destroyed, having run or been dropped, the worker is let go.
class CHandoff {
public:
    void Finish(bool ran)
    {
        std::lock_guard lock(m_mutex);
        m_bRan = ran;
        m_bDone = true;
        m_finished.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [this] { return m_bDone; });
        return m_bRan;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_bDone = false;
    bool m_bRan = false;
};

struct CFinishWhenDestroyed {
    CHandoff& handoff;
    bool ran = false;
    ~CFinishWhenDestroyed() { handoff.Finish(ran); }
};
}  // namespace

bool RunOnGuiThread(QObject* context, const std::function<void()>& request)
{
    QPointer<QObject> guard(context);
    if (!guard)
        return false;
    if (QThread::currentThread() == guard->thread()) {
        request();
        return true;
    }
    CHandoff handoff;
    auto finish = std::make_shared<CFinishWhenDestroyed>(handoff);
    PostToGuiThread(context, [finish, &request] {
        request();
        finish->ran = true;
    });
    finish.reset();   // the queued request holds the last reference, if any
    return handoff.Wait();
}
