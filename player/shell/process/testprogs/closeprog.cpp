// The test program that honours the close request: it exits with 7 on
// SIGTERM or on the registered message named by its first argument, and
// reports its pid on KIV_PROC_READY (a FIFO) once it takes messages.
#include "kivui/RegisteredMessage.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void onTerm(int) {
    ::_exit(7);
}

} // namespace

int main(int argc, char **argv) {
    ::signal(SIGTERM, onTerm);
    QCoreApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    kiv::ui::RegisteredMessageReceiver receiver;
    QObject::connect(&receiver, &kiv::ui::RegisteredMessageReceiver::messageReceived,
                     [&](const QString &message) {
                         if (message == name)
                             QCoreApplication::exit(7);
                     });
    receiver.listen();
    if (const char *ready = std::getenv("KIV_PROC_READY"); ready && *ready) {
        const int handle = ::open(ready, O_WRONLY | O_CLOEXEC);
        if (handle >= 0) {
            const std::string pid = std::to_string(::getpid());
            [[maybe_unused]] const ssize_t n = ::write(handle, pid.data(), pid.size());
            ::close(handle);
        }
    }
    return app.exec();
}
