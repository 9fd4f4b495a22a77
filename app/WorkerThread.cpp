/*
 * Runs work on a pooled thread while this thread's event loop keeps serving events; any exception
 * the work throws is carried back and rethrown after the join.
 */
#include "app/WorkerThread.h"

#include "platform/PooledThread.h"

#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <exception>

void runOnWorkerThread(const std::function<void()> &work)
{
    std::exception_ptr failure;
    std::atomic<bool> ended = false;
    QEventLoop loop;
    platform::PooledThread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Entered again until the flag is set, since a quit can end exec before the work has ended.
    while (!ended)
        loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
