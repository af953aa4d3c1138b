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

#include "kivui/display.h"
#include "kivui/fonts.h"
#include "kivui/poolthreads.h"
#include "kivui/translations.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char *argv[]) {
    kiv::ui::useOffscreenWithoutDisplay();
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication application(argc, argv);
    kiv::ui::useDialogFont();
    kiv::ui::useJapaneseQtTexts();
    CoInitialize(nullptr);
    {
        std::vector<std::string> arguments(argv + 1, argv + argc);
        CMIDIClientApp app;
        app.initInstance(arguments);
        for (const std::string &problem : app.startupProblems())
            std::fprintf(stderr, "%s\n", problem.c_str());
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
