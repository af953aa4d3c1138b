// Set-up shared by the tests of window controls: the temporary registry with
// the modules under test, a Qt application for their windows, and waiting on
// the event loop for what must come.
#pragma once

#include "kivtest/registry.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <initializer_list>

namespace kiv::test {

// The Qt application is made after the registry and goes before it.
class GuiEnvironment : public RegistryEnvironment {
  public:
    explicit GuiEnvironment(std::initializer_list<const char *> modules)
        : RegistryEnvironment(modules) {}
    void SetUp() override {
        RegistryEnvironment::SetUp();
        static int argc = 1;
        static char name[] = "kivui_tests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_app;
        RegistryEnvironment::TearDown();
    }

  private:
    QApplication *m_app = nullptr;
};

// Runs the event loop until `done` holds or `timeoutMs` passed; whether it holds.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000) {
    if (done())
        return true;
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&expired] { expired = true; });
    guard.start(timeoutMs);
    while (!done() && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Handles every event already queued, without waiting for more.
inline void drainEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kiv::test
