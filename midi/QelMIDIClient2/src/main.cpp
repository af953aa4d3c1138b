// QelMIDIClient2: drives the player from a MIDI controller. Every MIDI
// message of the chosen input is turned into MOP through the effector files
// of the chosen project and sent to the player's VJ service.
//
//   QelMIDIClient2 [-r] [-o PORT]
//     -r       connect and start the MIDI input at once
//     -o PORT  the player's port, in place of the profile's
#include "MIDIClientApp.h"
#include "MIDIClientWindow.h"

#include "kivcom/com.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char *argv[]) {
    // Without a display the dialog still runs, as on a machine driven by
    // its MIDI controller alone.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    CoInitialize(nullptr);
    {
        std::vector<std::string> arguments(argv + 1, argv + argc);
        CMIDIClientApp app;
        app.initInstance(arguments);
        {
            CMIDIClientWindow window(app);
            window.show();
            window.exec();
        }
        app.exitInstance();
    }
    CoUninitialize();
    return 0;
}
