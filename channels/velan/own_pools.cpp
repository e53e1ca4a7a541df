#include "velan/own_pools.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace velan {

QThreadPool& ownPool(OwnPool which)
{
    static QMutex guard;
    static QPointer<QThreadPool> pools[4];
    const int at = int(which);
    const QMutexLocker locked(&guard);
    if (!pools[at]) {
        // Without an application object on this thread (a tool, a test's own thread) the pool lives for the
        // process.
        QCoreApplication* app = QCoreApplication::instance();
        pools[at] = new QThreadPool(app && app->thread() == QThread::currentThread() ? app : nullptr);
        pools[at]->setObjectName(QStringLiteral("velan-own-pool-%1").arg(at));
        // Two threads a kind: enough to keep one slow job from holding the rest, and
        // few enough that all of them together leave the cores to the window.
        pools[at]->setMaxThreadCount(2);
    }
    return *pools[at];
}

}  // namespace velan
