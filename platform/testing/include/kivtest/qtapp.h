// The Qt side of test programs that make windows: one QApplication for the
// whole run, and waiting on the event loop for a condition. The consumer
// links Qt6::Widgets.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace kiv::test {

// Makes the program's QApplication unless one exists, offscreen unless the
// environment names a platform. It is never destroyed, so windows and web
// engines outlive any one test. Whatever must precede the application
// (web engine preparation, attributes) is done before the call.
inline void makeApplication(const char *programName) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(programName), nullptr};
    new QApplication(argc, argv);
}

// Runs the event loop until done() holds; false when timeoutMs passed first.
inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace kiv::test
