// Fxgrab: shows what a MIDI controller sends in effector terms (type, entry
// name, value and the value before), for writing effector definitions.
#include "FxgrabApp.h"
#include "FxgrabWindow.h"

#include "kivcom/com.h"

#include "kivui/display.h"
#include "kivui/fonts.h"
#include "kivui/poolthreads.h"
#include "kivui/translations.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    kiv::ui::useOffscreenWithoutDisplay();
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication application(argc, argv);
    kiv::ui::useDialogFont();
    kiv::ui::useJapaneseQtTexts();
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
