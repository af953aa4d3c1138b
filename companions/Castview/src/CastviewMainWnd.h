// The hidden main window of the on-air window program: it owns the tray
// icon, the output and control windows, the capture manager and the
// connection to the player, and runs every command. Commands are queued
// calls, so a command posted while another runs comes after it.
#pragma once

#include "CastviewMenu.h"
#include "CastviewWebView.h"
#include "ControlWindows.h"
#include "OutputDlg.h"

#include <QObject>
#include <QPointer>

#include <memory>

class CCastviewApp;
class CCaptureDeviceManager;
class CViewClient;
class QMenu;
class QSystemTrayIcon;

class CCastviewMainWnd : public QObject {
    Q_OBJECT

  public:
    CCastviewMainWnd(CCastviewApp &app, CastviewWebViewFactory webViews,
                     CastviewMovieFactory movies);
    ~CCastviewMainWnd() override;

    // Takes the capture devices, adds the tray icon and posts the opening
    // commands. False when there is no capture device list.
    bool create();
    void postCommand(int id);
    void onCommand(int id);
    // Ends the program's windows and connection; then `closed` is emitted.
    void close();
    // The name of another process's request arrived.
    void onRegisteredMessage(const QString &name);

    CastviewCommandContext commandContext() const;
    COutputDlg *outputWindow() const { return m_output; }
    QWidget *controlWindow() const { return m_control; }
    CCaptureDeviceManager *captureManager() const { return m_captures.get(); }
    CViewClient *viewClient() const { return m_client.get(); }

  signals:
    void closed();

  private:
    void toggleOutput();
    void toggleControl();
    void chooseDevice(int n);
    void showTrayMenu();

    CCastviewApp &m_app;
    CastviewWebViewFactory m_webViews;
    CastviewMovieFactory m_movies;
    std::unique_ptr<CCaptureDeviceManager> m_captures;
    QPointer<COutputDlg> m_output;
    QPointer<QWidget> m_control;
    std::unique_ptr<CViewClient> m_client;
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    bool m_closed = false;
};
