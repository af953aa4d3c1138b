// Screenprobe: shows nothing and writes nothing; exit code 1 when the
// display and capture set-up will do for the on-air window, 0 otherwise.
#include "ScreenprobeCheck.h"
#include "ScreenprobeCommandLineInfo.h"

#include "output/ScreenSource.h"

#include <QGuiApplication>

// Qt Multimedia's sound server connection keeps a few blocks until exit;
// they are not ours to report, and a report would change the exit code.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libpulse.so";
}

int main(int argc, char **argv) {
    // The screens are only known to a GUI application.
    QGuiApplication app(argc, argv);
    CScreenprobeCommandLineInfo info;
    info.parse(std::vector<std::string>(argv + 1, argv + argc));
    return screenprobeAnswer(info, CQtScreenSource()) ? 1 : 0;
}
