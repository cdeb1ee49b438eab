/*
 * Queues tasks onto one background thread that is created at the first task and stopped by a Qt
 * post routine at application shutdown. The mutex guards the thread and context pointers, since
 * tasks may be handed in from several threads.
 */
#include "service/NetworkThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <mutex>

namespace {

std::mutex g_mutex;
QThread* g_thread = nullptr;
QObject* g_context = nullptr;

// Ends the thread while the application object still exists, so nothing outlives Qt.
void stopNetworkThread() {
    std::lock_guard lock(g_mutex);
    if (!g_thread)
        return;
    g_thread->quit();
    g_thread->wait();
    delete g_context;
    delete g_thread;
    g_context = nullptr;
    g_thread = nullptr;
}

QObject* networkContext() {
    std::lock_guard lock(g_mutex);
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName("QBNetworkRequest");
        g_context = new QObject;
        // Gives the context the new thread's affinity, which is what makes queued calls run there.
        g_context->moveToThread(g_thread);
        g_thread->start();
        qAddPostRoutine(stopNetworkThread);
    }
    return g_context;
}

} // namespace

void NetworkThread::run(std::function<void()> task) {
    if (!QCoreApplication::instance() || !task)
        return;
    QMetaObject::invokeMethod(networkContext(), std::move(task), Qt::QueuedConnection);
}
