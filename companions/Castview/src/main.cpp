// Castview: puts the player's output on a display, following the view mode
// the player sends. Ends with status 1, showing nothing, when it must not
// start; with 0 when closed.
#include "CastviewApp.h"
#include "CastviewMainWnd.h"
#include "ContentView.h"
#include "FlashContentMovie.h"

#include "filesync/DataFolderPreparation.h"
#include "kivFile.h"
#include "kivcom/com.h"
#include "kivcom/object.h"
#include "kivflash/FlashControl.h"
#include "kivflash/FlashWeb.h"
#include "kivui/RegisteredMessage.h"
#include "kivui/fonts.h"
#include "kivui/poolthreads.h"
#include "kivui/translations.h"
#include "output/ScreenSource.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <string>
#include <vector>

// Chromium inside this process frees some objects through a base of another
// size, and keeps others until exit; neither is ours to report.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// The application and data folders; both empty without the folder component.
// A missing data folder is made as the player makes it, since the player's
// paths name files below it; what cannot be made is said on standard error.
std::pair<std::string, std::string> baseFolders() {
    ComPtr<IDataFolderObject> folder;
    if (FAILED(kiv::com::createInstance("kivFile.DataFolderObject", &folder)))
        folder = nullptr;
    if (folder) {
        VARIANT_BOOL initialised = VARIANT_FALSE;
        folder->initialize(0, Bstr::fromUtf8("KIV"), Bstr::fromUtf8("Lumora"), &initialised);
    }
    for (const std::string &problem : prepareDataFolderFor("Castview", folder.get()))
        std::fprintf(stderr, "%s\n", problem.c_str());
    if (!folder)
        return {};
    Bstr app;
    Bstr data;
    if (FAILED(folder->getPath(ptApp, app.put())) || FAILED(folder->getPath(ptData, data.put())))
        return {};
    return {app.utf8(), data.utf8()};
}

QWidget *makeControlBarMovie(QWidget *parent, const std::string &path,
                             std::function<void(const QString &)> onCall) {
    QString why;
    kiv::flash::FlashControl *control = kiv::flash::FlashControl::create(parent, &why);
    if (!control) {
        qWarning("%s", qPrintable(why));
        return nullptr;
    }
    control->setWMode(QStringLiteral("transparent"));
    control->setMovieFolders({QFileInfo(QString::fromStdString(path)).absolutePath()});
    QObject::connect(control, &kiv::flash::FlashControl::flashCall, control,
                     [onCall = std::move(onCall)](const QString &request) { onCall(request); });
    control->loadMovie(0, QString::fromStdString(path), &why);
    return control;
}

} // namespace

int main(int argc, char **argv) {
    kiv::flash::prepareWebEngine();
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication application(argc, argv);
    kiv::ui::useDialogFont();
    kiv::ui::useJapaneseQtTexts();
    // The program lives in the tray: closing a window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    CoInitialize(nullptr);
    int result = 1;
    {
        const auto [appFolder, dataFolder] = baseFolders();
        CCastviewApp app(appFolder, dataFolder);
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (app.initInstance(arguments, CQtScreenSource())) {
            // Pages play the movies they embed; a path that is itself a movie
            // plays in the runtime's own page. Either movie may reach the player.
            CCastviewMainWnd window(app,
                                    contentWebViews(flashPageViews(app.host(), app.port()),
                                                    flashContentMovies(app.host(), app.port())),
                                    makeControlBarMovie);
            if (window.create()) {
                kiv::ui::RegisteredMessageReceiver messages;
                messages.listen();
                QObject::connect(&messages, &kiv::ui::RegisteredMessageReceiver::messageReceived,
                                 &window, &CCastviewMainWnd::onRegisteredMessage);
                QObject::connect(&window, &CCastviewMainWnd::closed, &application,
                                 [] { QCoreApplication::exit(0); });
                result = application.exec();
            }
        }
    }
    CoUninitialize();
    return result;
}
