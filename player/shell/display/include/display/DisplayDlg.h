// The player's own output window: a frameless window that shows either the
// current display contents in a silent web view or the live picture of the
// chosen capture device, following the application's display mode when told
// to. The main frame opens it at the output rectangle and closes it; its own
// close goes back to the main frame as the "ShowOA" command.
#pragma once

#include "kivbrowser/Browser.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CLumoraPlayer2App;
class CMainFrameDisplay;
class QStackedLayout;

class CDisplayDlg : public QWidget {
  public:
    // The browser of the window and the widget that shows its pages (none
    // for a browser without a window, as in tests).
    struct Browser {
        std::unique_ptr<kiv::browser::IBrowser> browser;
        QWidget *view = nullptr;
    };
    using BrowserFactory = std::function<Browser(QWidget *parent)>;
    // The Qt WebEngine browser with the Flash runtime for its pages.
    static BrowserFactory webBrowserFactory();

    static constexpr int TemplateId = 132;

    CDisplayDlg(CLumoraPlayer2App &app, CMainFrameDisplay &frame, BrowserFactory browserFactory,
                QWidget *parent);
    ~CDisplayDlg() override;
    CDisplayDlg(const CDisplayDlg &) = delete;
    CDisplayDlg &operator=(const CDisplayDlg &) = delete;

    // Makes the browser, silent, and loads the contents path. True.
    bool OnInitDialog();
    void navigate(const std::string &url);
    // Loads the application's contents path again. True.
    bool reload();
    // Brings the window to the application's display mode: web contents
    // stops a running preview and shows the page as it was; capture view
    // starts the preview in this window.
    void updateDisplayMode();
    int getDisplayMode() const { return m_displayMode; }

    kiv::browser::IBrowser *getBrowser() const { return m_browser.browser.get(); }
    // The window the capture picture is shown in.
    QWidget *getPreviewOwner() const { return m_previewPage; }
    // Whether the page, not the capture picture, is shown.
    bool isShowingContents() const;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    CLumoraPlayer2App &m_app;
    CMainFrameDisplay &m_frame;
    BrowserFactory m_browserFactory;
    Browser m_browser;
    QStackedLayout *m_stack;
    QWidget *m_contentsPage;
    QWidget *m_previewPage;
    int m_displayMode = 0;
};
