// Waiting in a test on the Qt event loop for what must come. The consumer
// links Qt6::Core.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace kiv::test {

// Runs the event loop until done() holds or timeoutMs passed; whether it
// holds. It sleeps while nothing happens, and looks again at least every
// 20 ms, so a condition that changes off the event loop (another thread, a
// child process, a file) is seen too.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000) {
    if (done())
        return true;
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&expired] { expired = true; });
    guard.start(timeoutMs);
    QTimer recheck;
    recheck.start(20);
    while (!done()) {
        if (expired)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace kiv::test
