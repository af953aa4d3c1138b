// Fxgrab: shows what a MIDI controller sends in effector terms (type, entry
// name, value and the value before), for writing effector definitions.
#include "FxgrabApp.h"
#include "FxgrabWindow.h"

#include "kivcom/com.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[]) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    CoInitialize(nullptr);
    {
        CFxgrabApp app;
        app.initInstance();
        CFxgrabWindow window(app);
        window.show();
        window.exec();
    }
    CoUninitialize();
    return 0;
}
