/*
 * Keeps the editor's shared state in one static structure and hands it out through free functions.
 * The application object and the record database object are made on first request and stay until
 * release(), after which a new request makes them again. The window, notifier, dialogs and clock
 * are plain pointers that are stored but not deleted here, so whoever installs one must keep it
 * alive while it is set.
 */
#include "PlayList.h"

#include "MainFrame.h"

#include "kivappdirs/appdirs.h"
#include "kivshell/clock.h"

#include <iostream>
#include <memory>
#include <optional>

namespace cueforge::PlayList {

namespace {

struct Globals {
    std::unique_ptr<MainFrame> mainFrame;
    ComPtr<ITrove> trove;
    IMainWindow *mainWindow = nullptr;
    IUserNotifier *notifier = nullptr;
    IFileDialogs *dialogs = nullptr;
    std::optional<std::string> applicationFolder;
    std::string commandLine;
    const kiv::shell::Clock *clock = nullptr;
};

Globals &globals() {
    static Globals g;
    return g;
}

} // namespace

MainFrame &getMainFrame() {
    Globals &g = globals();
    if (!g.mainFrame) {
        // The member refers to the new object before it is set up: the
        // document types it makes already reach it through here.
        g.mainFrame = std::make_unique<MainFrame>();
        // The pointer is already set at this point, so a failure has to clear it. Otherwise the
        // next call would skip this block and return a half set-up object.
        try {
            g.mainFrame->create();
        } catch (...) {
            g.mainFrame.reset();
            throw;
        }
    }
    return *g.mainFrame;
}

ComPtr<ITrove> getDatabase() {
    Globals &g = globals();
    // Creation is tried only while no object is held, so later calls return the same one.
    if (!g.trove && FAILED(CoCreateInstance(CLSID_Trove, nullptr, CLSCTX_INPROC_SERVER, ITrove::iid,
                                            g.trove.putVoid())))
        throw StartupError("Error: レコードデータベース (Trove2.Trove) を作成できませんでした。");
    return g.trove;
}

DocumentTemplate &getDocumentTemplate() {
    return getMainFrame().getDocumentTemplate();
}

bool copyRecord(IKWBRecord *destination, IKWBRecord *source) {
    if (!destination || !source)
        return false;
    const LONG sourceCount = fieldCount(source);
    const LONG count = fieldCount(destination);
    // The destination's field count drives the loop: with 6 destination and 4 source fields,
    // fields 4 and 5 become empty; with 8 source fields, the last two are ignored.
    for (LONG i = 0; i < count; ++i)
        setFieldValue(fieldAt(destination, i).get(),
                      i < sourceCount ? valueAt(source, i) : std::string());
    return true;
}

void setMainWindow(IMainWindow *window) {
    globals().mainWindow = window;
}

IMainWindow *mainWindow() {
    return globals().mainWindow;
}

void setUserNotifier(IUserNotifier *notifier) {
    globals().notifier = notifier;
}

void setFileDialogs(IFileDialogs *dialogs) {
    globals().dialogs = dialogs;
}

IFileDialogs *fileDialogs() {
    return globals().dialogs;
}

void setCommandLine(std::string commandLine) {
    globals().commandLine = std::move(commandLine);
}

const std::string &commandLine() {
    return globals().commandLine;
}

void setClock(const kiv::shell::Clock *clock) {
    globals().clock = clock;
}

const kiv::shell::Clock &clock() {
    const Globals &g = globals();
    // Chosen at each call, so setClock(nullptr) brings the system clock back at once.
    return g.clock ? *g.clock : kiv::shell::systemClock();
}

void setApplicationFolder(std::string folder) {
    globals().applicationFolder = std::move(folder);
}

std::string applicationFolder() {
    const Globals &g = globals();
    // Only an unset folder falls back to the default; an empty text that was set is returned as it
    // is.
    return g.applicationFolder ? *g.applicationFolder : kiv::appdirs::applicationFolder();
}

MessageAnswer showMessage(const std::string &text, MessageButtons buttons, MessageIcon icon) {
    if (IUserNotifier *notifier = globals().notifier)
        return notifier->showMessage(text, MainFrame::ApplicationName(), buttons, icon);
    // Without a window nothing can be asked: the message is kept on standard
    // error, and a question is taken as cancelled.
    std::cerr << MainFrame::ApplicationName() << ": " << text << '\n';
    // A yes/no question has no cancel answer, so its refusal is No.
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    default:
        return MessageAnswer::Cancel;
    }
}

void release() {
    Globals &g = globals();
    // The application object goes first, so the database object is still held here while it is
    // destroyed.
    g.mainFrame.reset();
    g.trove = nullptr;
}

} // namespace cueforge::PlayList
