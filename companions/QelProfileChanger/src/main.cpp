// QelProfileChanger: chooses the player's active profile, clones and deletes
// profiles; with the theme switch a movie is the whole window.
#include "ProfileChangerProgram.h"
#include "QtProfileChangerUi.h"

#include "kivcom/com.h"
#include "kivflash/FlashControl.h"
#include "kivui/fonts.h"
#include "kivui/poolthreads.h"
#include "kivui/translations.h"

#include <QApplication>
#include <QStandardPaths>

namespace {

// Fits the Flash control to the dialog's movie interface. The pointer does not own the control:
// destroying this object leaves the control in place.
class FlashMovie : public IThemeMovie {
  public:
    // The theme movie plays in a loop, without the control's context menu.
    explicit FlashMovie(kiv::flash::FlashControl *control) : m_control(control) {
        m_control->setWMode(QStringLiteral("window"));
        m_control->setLoop(true);
        m_control->setMenu(false);
    }
    QWidget *widget() override { return m_control; }
    void loadMovie(const QString &url) override {
        QString why;
        m_control->loadMovie(0, url, &why);
    }
    void callFunction(const QString &request) override {
        QString result;
        QString why;
        m_control->callFunction(request, &result, &why);
    }
    void setReturnValue(const QString &answer) override { m_control->setReturnValue(answer); }
    void setCallHandler(std::function<void(const QString &)> handler) override {
        // The control is also the context object, so the connection and its copy of the handler go
        // away with it. Another call would add a second handler beside the first instead of
        // replacing it.
        QObject::connect(
            m_control, &kiv::flash::FlashControl::flashCall, m_control,
            [handler = std::move(handler)](const QString &request) { handler(request); });
    }

  private:
    kiv::flash::FlashControl *m_control;
};

} // namespace

int main(int argc, char **argv) {
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication application(argc, argv);
    kiv::ui::useDialogFont();
    kiv::ui::useJapaneseQtTexts();
    CoInitialize(nullptr);
    QtProfileChangerUi ui;
    int result = 0;
    {
        // The inner block destroys the application before CoUninitialize, so its stores and
        // data-folder object are released while COM is still running. The message boxes are
        // declared outside because the application keeps a reference to them.
        CQelProfileChangerApp app(ui);
        ProfileChangerRun run;
        for (int i = 1; i < argc; ++i)
            run.arguments.emplace_back(argv[i]);
        run.desktopFolder =
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
        run.movieFactory = [](QWidget *parent) -> std::unique_ptr<IThemeMovie> {
            QString why;
            kiv::flash::FlashControl *control = kiv::flash::FlashControl::create(parent, &why);
            if (!control) {
                qWarning("%s", qPrintable(why));
                // A null movie tells the caller that the control could not be made; the reason
                // only goes to the log.
                return nullptr;
            }
            return std::make_unique<FlashMovie>(control);
        };
        run.runDialog = [&ui](CProfileChangerDlg &dialog) {
            // Message boxes can have the dialog as parent only once it exists. The pointer clears
            // itself when the dialog is destroyed, so later boxes simply have no parent.
            ui.setParent(&dialog);
            return dialog.exec();
        };
        result = runProfileChanger(app, run);
    }
    CoUninitialize();
    return result;
}
