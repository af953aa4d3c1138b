// A second process for the clipboard tests, run on a real display.
//   clipboard_probe host       hosts a kivClipBoardSeeker created through the
//                              registry; prints "ready", then "Update" per event
//   clipboard_probe set TEXT   puts TEXT on the clipboard and prints "set"
// Both stay until their standard input ends (the clipboard's owner must).
#include "kivClipBoard.h"

#include "kivcom/com.h"
#include "kivui/control.h"

#include <QApplication>
#include <QClipboard>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
void say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv) {
    const bool host = argc == 2 && !std::strcmp(argv[1], "host");
    const bool set = argc == 3 && !std::strcmp(argv[1], "set");
    if (!host && !set) {
        std::fprintf(stderr, "usage: clipboard_probe host | clipboard_probe set TEXT\n");
        return 1;
    }
    QApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });

    CoInitialize(nullptr);
    int code = 0;
    {
        QWidget window;
        kiv::ui::ControlHost control;
        if (host) {
            if (FAILED(control.create(kivClipBoard::ProgIdSeeker)) ||
                FAILED(control.connect(DIID__IKIVClipBoardSeekerEvents,
                                       [](DISPID, const std::vector<kiv::com::Variant> &) {
                                           say("Update");
                                           return S_OK;
                                       })) ||
                FAILED(control.activate(&window))) {
                say("cannot host the control");
                return 2;
            }
            window.show();
            say("ready");
        } else {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[2]));
            say(QGuiApplication::clipboard()->ownsClipboard() ? "set" : "not set");
        }
        code = app.exec();
    }
    CoUninitialize();
    return code;
}
