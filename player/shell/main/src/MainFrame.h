// The player's top-level window: tool bar, status bar and main menu shaped
// by the profile's permissions, the browser view as its client area, and the
// My List dialog it switches on and off. Its creation is the second half of
// the start: the application's services (library, sessions, listeners).
//
// Every window command (menu item, tool-bar button, accelerator, named
// command posted or sent) goes through OnCmdMsg; other parts of the player
// add their commands and creation steps as command targets
// (frame/FrameCommandTarget.h, which describes the routing and the order of
// creation and destruction).
#pragma once

#include "app/CommandStateManager.h"
#include "app/CommandWindowInterface.h"
#include "frame/MyListWindow.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::browser {
class IBrowser;
}
class CCommandUI;
class CFrameCommandTarget;
class CLumoraPlayer2App;
class CLumoraPlayer2Doc;
class CLumoraPlayer2View;
class CMenuTree;
class QAction;
class QMenu;

class CMainFrame : public QMainWindow, public CCommandWindowInterface {
  public:
    using MyListFactory = std::function<CMyListWindow *(CMainFrame &frame)>;

    explicit CMainFrame(CLumoraPlayer2App &app);
    ~CMainFrame() override;

    // The browser of the view and, when it has one, its widget, which
    // becomes the client area. Before OnCreate.
    void setBrowser(std::unique_ptr<kiv::browser::IBrowser> browser, QWidget *widget);
    // Adds a part's commands and creation steps; before OnCreate. The frame
    // owns the target.
    void addCommandTarget(std::unique_ptr<CFrameCommandTarget> target);
    // Makes the My List dialog; without a factory the toggle shows nothing.
    void setMyListFactory(MyListFactory factory) { m_myListFactory = std::move(factory); }

    // Shows the window, then starts the application's services; 0, or -1
    // when the start cannot complete (the window hidden again). Commands are
    // disabled and refused until the services run.
    int OnCreate();
    // The view's first display, once the document exists.
    void InitialUpdateFrame();
    // Hands unsaved My List edits to the application and lets the targets
    // end; runs once, from the destructor at the latest.
    void OnDestroy();
    void setDocument(CLumoraPlayer2Doc *document) { m_document = document; }

    void postCommand(int commandId) override;
    void sendCommand(int commandId) override;
    void OnCommand(int commandId);
    // Offers the command along the routing; true when someone handled it.
    bool OnCmdMsg(int commandId);
    // The command's state from its owner; an unclaimed command is disabled.
    // True when someone claimed it.
    bool updateCmdUI(CCommandUI &ui);

    // The exit command: asks the document's exit question unless told not
    // to, then closes the window and ends the event loop.
    void OnAppExit(bool ask);

    // The My List toggle (32773): a new dialog, or the shown one hidden and
    // let go (deleted once none of its handlers runs).
    void OnShowPlayList();
    CMyListWindow *getMyListDlg() const { return m_myList; }
    CLumoraPlayer2View *getView() const { return m_view.get(); }
    // The working flag of a switchable window ("ShowPlayList" ...), as the
    // toggles set it; kept by the command states of the sessions.
    bool isWorking(const std::string &name) const { return m_commandStates.isWorking(name); }
    void setWorking(const std::string &name, bool working) {
        m_commandStates.setWorking(name, working);
    }
    CCommandStateManager &getCommandStateManager() { return m_commandStates; }

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void PreCreateWindow();
    bool createToolBar();
    bool createStatusBar();
    void createMenu();
    void buildMenu(QMenu *menu, const CMenuTree &tree);
    QAction *commandAction(int id, const QString &text);
    void updateActions(const QList<QAction *> &actions);
    void setWindowIconFromProfile();
    bool routeToDocument(int commandId);
    bool documentHandles(int commandId) const;
    bool onFrameCommand(int commandId);
    bool onUpdateFrameCommand(CCommandUI &ui);
    bool myListHasFocus() const;

    CLumoraPlayer2App &m_app;
    CLumoraPlayer2Doc *m_document = nullptr;
    std::unique_ptr<kiv::browser::IBrowser> m_browser;
    std::unique_ptr<CLumoraPlayer2View> m_view;
    std::vector<std::unique_ptr<CFrameCommandTarget>> m_targets;
    QPointer<CMyListWindow> m_myList;
    MyListFactory m_myListFactory;
    CCommandStateManager m_commandStates;
    QList<QAction *> m_toolBarActions;
    QHash<int, QAction *> m_commandActions;
    bool m_closing = false;
    bool m_destroyed = false;
    // From the window's showing in OnCreate until the services run.
    bool m_starting = false;
    bool m_exitAfterStart = false;
};
