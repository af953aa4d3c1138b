// The Flash control's tests run in one Qt application with the web engine
// prepared as a program prepares it, reading the runtime of the build tree.
#include "kivflash/FlashWeb.h"

#include <QApplication>
#include <gtest/gtest.h>

// Chromium inside this process frees some objects through a base of another
// size, and keeps others until exit; neither is ours to report.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

int main(int argc, char **argv) {
    qputenv("KIV_FLASH_RUNTIME", KIV_TEST_BIN_DIR "/../flash-runtime");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kiv::flash::prepareWebEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
