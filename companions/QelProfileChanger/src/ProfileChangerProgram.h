// One run of the switcher: start-up, the main dialog, what OK does, exit.
#pragma once

#include "ProfileChangerDlg.h"
#include "QelProfileChangerApp.h"

#include <functional>
#include <string>

// Starts the program of TERMINAL_EXECUTE_PATH: an executable file runs with
// the application folder as its working folder, any other file opens with
// the desktop's handler. Nothing waits for it; false when nothing started.
bool startTerminalProgram(const std::string &path, const std::string &workingFolder);

struct ProfileChangerRun {
    std::vector<std::string> arguments;
    kiv::com::ComPtr<IDataFolderObject> dataFolder; // none: kivFile's
    std::function<std::unique_ptr<IThemeMovie>(QWidget *)> movieFactory;
    std::string desktopFolder;
    // Called with the dialog before it runs (the program shows it; tests answer it).
    std::function<int(CProfileChangerDlg &)> runDialog;
};

int runProfileChanger(CQelProfileChangerApp &app, const ProfileChangerRun &run);
