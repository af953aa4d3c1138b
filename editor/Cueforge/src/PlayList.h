// Global access to the editor's shared objects: the one application object
// (MainFrame) and the record database object, both created on first use on
// behalf of the main window, and the seams the windows install (main window,
// message boxes, file dialogs).
#pragma once

#include "ComSupport.h"
#include "UserNotifier.h"

#include <stdexcept>
#include <string>

namespace kiv::shell {
class Clock;
}

namespace cueforge {

class DocumentTemplate;
class IFileDialogs;
class IMainWindow;
class MainFrame;

// A shared object of the editor could not be made; the editor cannot start.
// what() is the text to show the user.
class StartupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace PlayList {

// The application object, made and set up at the first call. Throws
// StartupError when one of its objects cannot be made; the next call tries
// again.
MainFrame &getMainFrame();
// The record database object; StartupError when it cannot be made.
ComPtr<ITrove> getDatabase();
DocumentTemplate &getDocumentTemplate();

template <class P> bool isNothing(const P &reference) {
    return !reference;
}

// Copies the field values of `source` into `destination` by position;
// destination fields beyond the source's are emptied. False when either is
// missing.
bool copyRecord(IKWBRecord *destination, IKWBRecord *source);

// The seams. Null (the default) means: no main window; messages go to
// standard error; dialogs are cancelled.
void setMainWindow(IMainWindow *window);
IMainWindow *mainWindow();
void setUserNotifier(IUserNotifier *notifier);
void setFileDialogs(IFileDialogs *dialogs);
IFileDialogs *fileDialogs();

// The program's command line as the editor reads it: the arguments after
// the program name joined with one blank, one document path.
void setCommandLine(std::string commandLine);
const std::string &commandLine();

// The clock the time stamps are read from; null: the system's.
void setClock(const kiv::shell::Clock *clock);
const kiv::shell::Clock &clock();

// The folder of the installed program tree; by default the one that holds
// the running program.
void setApplicationFolder(std::string folder);
std::string applicationFolder();

// A message box titled with the application name.
MessageAnswer showMessage(const std::string &text, MessageButtons buttons = MessageButtons::Ok,
                          MessageIcon icon = MessageIcon::Information);

// Drops the application object and the record database object, as the main
// window does when it goes.
void release();

} // namespace PlayList
} // namespace cueforge
