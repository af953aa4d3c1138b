// The main frame's display and capture part: the display window ("ShowOA",
// 32771), the capture display ("ShowCapture", 32877), the choice of capture
// device ("UsingCaptureDevice1" to "UsingCaptureDevice10", 32878 to 32887)
// with their menu states, and the capture-device manager, which the frame's
// creation makes and its destruction saves.
#pragma once

#include "display/DisplayDlg.h"

#include "app/DisplayOutputInterface.h"
#include "frame/FrameCommandTarget.h"

#include <QPointer>

#include <functional>
#include <memory>

class CCaptureDeviceManager;
class CCapturePreviewInterface;
class CLumoraPlayer2App;
class CPlayerDocumentInterface;

class CMainFrameDisplay : public CFrameCommandTarget, public CDisplayOutputInterface {
  public:
    static constexpr int ShowOACommand = 32771;
    static constexpr int ShowCaptureCommand = 32877;
    static constexpr int FirstCaptureDeviceCommand = 32878;
    static constexpr int LastCaptureDeviceCommand = 32887;

    // The document the view-mode document goes to; none while there is none.
    using DocumentSource = std::function<CPlayerDocumentInterface *()>;

    CMainFrameDisplay(CLumoraPlayer2App &app, DocumentSource document,
                      CDisplayDlg::BrowserFactory browserFactory);
    ~CMainFrameDisplay() override;
    CMainFrameDisplay(const CMainFrameDisplay &) = delete;
    CMainFrameDisplay &operator=(const CMainFrameDisplay &) = delete;

    // ---- CFrameCommandTarget ----
    bool onCommand(int id) override;
    bool onUpdateCmdUI(CCommandUI &ui) override;
    // Makes and initialises the capture-device manager; false fails the start.
    bool onCreate(CMainFrame &frame) override;
    // Deletes the display window, saves the device choice, deletes the manager.
    void onDestroyed(CMainFrame &frame) override;

    // ---- CDisplayOutputInterface ----
    int selectedCaptureDevice() const override { return getSelectedCaptureDevice(); }
    void reloadDisplayWindow() override;
    bool canShowOA() const override;
    bool canShowCapture() const override;
    void saveCaptureChoice() override;

    void OnShowOA();
    void OnUpdateShowOA(CCommandUI &ui) const;
    void OnShowCapture();
    void OnUpdateShowCapture(CCommandUI &ui) const;
    void OnUsingCaptureDevice(int id);
    void OnUpdateUsingCaptureDevice(CCommandUI &ui) const;

    CDisplayDlg *getDisplayDlg() const { return m_displayDlg.data(); }
    CCaptureDeviceManager *getCaptureDeviceManager() const { return m_captureDeviceManager.get(); }
    CCapturePreviewInterface *getCaptureDevicePreview(bool create);
    int getSelectedCaptureDevice() const;

  private:
    bool isDisplayAlive() const;
    bool isOutputUsable() const;
    void placeDisplayWindow(CDisplayDlg &window) const;
    void sendViewMode();
    void setWorking(const char *name, bool working);

    CLumoraPlayer2App &m_app;
    DocumentSource m_document;
    CDisplayDlg::BrowserFactory m_browserFactory;
    CMainFrame *m_frame = nullptr;
    QPointer<CDisplayDlg> m_displayDlg;
    std::unique_ptr<CCaptureDeviceManager> m_captureDeviceManager;
};
