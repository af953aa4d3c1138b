// The one QApplication of a test program that makes windows. The consumer
// links Qt6::Widgets.
#pragma once

#include "kivtest/qtwait.h"
#include "kivui/fonts.h"

#include <QApplication>

namespace kiv::test {

// Makes the program's QApplication unless one exists, offscreen unless the
// environment names a platform. It is never destroyed, so windows and web
// engines outlive any one test. Whatever must precede the application
// (web engine preparation, attributes) is done before the call. Windows get
// the dialogs' face, as in the programs.
inline void makeApplication(const char *programName) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(programName), nullptr};
    new QApplication(argc, argv);
    kiv::ui::useDialogFont();
}

} // namespace kiv::test
