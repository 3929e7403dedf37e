#include "GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

bool RunOnGuiThread(QObject* context, const std::function<void()>& request)
{
    QPointer<QObject> guard(context);
    if (!guard)
        return false;
    if (QThread::currentThread() == guard->thread()) {
        request();
        return true;
    }
    bool ran = false;
    // When the context dies first, Qt discards the queued call and releases
    // the waiting thread; `ran` then stays false.
    QMetaObject::invokeMethod(
        guard.data(), [&] { request(); ran = true; }, Qt::BlockingQueuedConnection);
    return ran;
}
