// The on-air output: a frameless window on the output display showing the
// content page, or the picture of the chosen capture device over black.
#pragma once

#include "CastviewWebView.h"

#include <QWidget>

class CCastviewApp;
class CCaptureDeviceManager;

class COutputDlg : public QWidget {
    Q_OBJECT

  public:
    COutputDlg(CCastviewApp &app, CCaptureDeviceManager &captures,
               const CastviewWebViewFactory &webViews, QWidget *parent = nullptr);

    // Brings the window in line with the application's view mode: the web
    // view, or the running preview.
    void applyViewMode();
    // Shows the content path again, whatever the view.
    void reload();
    // Hides or shows the web view; nothing else changes.
    void toggleBlackout();
    bool isBlackedOut() const;
    kiv::browser::IBrowser *browser() const { return m_web.browser.get(); }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    CCastviewApp &m_app;
    CCaptureDeviceManager &m_captures;
    CastviewWebView m_web;
    int m_viewMode = 1;
};
