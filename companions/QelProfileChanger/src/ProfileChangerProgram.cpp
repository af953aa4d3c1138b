/*
 * Runs one session of the switcher from start-up to exit: after OK it stores the chosen profile
 * and may start the terminal program. The dialog keeps a reference to the app, so it has a block
 * of its own and is gone before exitInstance drops the stores. A refused start-up returns 0 just
 * as a normal end does.
 */
#include "ProfileChangerProgram.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

bool startTerminalProgram(const std::string &path, const std::string &workingFolder) {
    const QFileInfo file(QString::fromStdString(path));
    if (!file.exists())
        return false;
    // An argument vector, never a shell: the path is the program itself.
    if (file.isFile() && file.isExecutable())
        return QProcess::startDetached(file.absoluteFilePath(), {},
                                       QString::fromStdString(workingFolder));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

int runProfileChanger(CQelProfileChangerApp &app, const ProfileChangerRun &run) {
    if (!app.initInstance(run.arguments, run.dataFolder))
        return 0;
    {
        CProfileChangerDlg dialog(app, run.movieFactory, run.desktopFolder);
        const int result = run.runDialog ? run.runDialog(dialog) : dialog.exec();
        if (result == QDialog::Accepted) {
            app.setActiveProfile(dialog.selectedIndex());
            // exitInstance writes option.xml only when this flag is set, so it has to be set
            // before that call.
            app.setOptionsChanged(true);
            std::string terminal;
            if (dialog.startAfterClose() && app.getSwitcherProfile() &&
                app.getSwitcherProfile()->getString("TERMINAL_EXECUTE_PATH", terminal) &&
                !terminal.empty())
                startTerminalProgram(app.resolvePath(terminal, CQelProfileChangerApp::AppFolder),
                                     app.getBaseFolder(CQelProfileChangerApp::AppFolder));
        }
    }
    app.exitInstance();
    return 0;
}
