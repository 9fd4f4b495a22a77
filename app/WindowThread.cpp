#include "app/WindowThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void onWindowThread(const std::function<void()> &call)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        call();
        return;
    }
    // The windows' thread is in its event loop for as long as work runs on
    // another (ProgressWindow::run), so the call is served at once.
    QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
}
