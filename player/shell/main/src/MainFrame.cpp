#include "MainFrame.h"

#include "app/LumoraPlayer2App.h"
#include "doc/LumoraPlayer2Doc.h"
#include "frame/CommandUI.h"
#include "frame/FrameCommandTarget.h"
#include "frame/LumoraPlayer2View.h"
#include "frame/MainMenu.h"
#include "kivbrowser/Browser.h"
#include "kivcom/comptr.h"
#include "kivshell/path.h"
#include "kivui/icons.h"
#include "pages/MenuTree.h"
#include "pages/PageManager.h"
#include "pages/PageStateManager.h"
#include "pages/UIManager.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int NewDocumentCommand = 57600;
constexpr int AppExitCommand = 57665;
constexpr int ToolBarCommand = 59392;
constexpr int StatusBarCommand = 59393;
constexpr int ShowPlayListCommand = 32773;

bool isLoadStateCommand(int id) {
    return (id >= 32847 && id <= 32861) || (id >= 32905 && id <= 32917);
}

bool isSaveStateCommand(int id) {
    return (id >= 32862 && id <= 32874) || (id >= 32918 && id <= 32930);
}

QIcon toolBarIcon(QStyle *style, int id) {
    switch (id) {
    case AppExitCommand:
        return style->standardIcon(QStyle::SP_DialogCloseButton);
    case NewDocumentCommand:
        return style->standardIcon(QStyle::SP_BrowserReload);
    case 32829:
        return style->standardIcon(QStyle::SP_ArrowBack);
    case 32830:
        return style->standardIcon(QStyle::SP_ArrowForward);
    default:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    }
}

// A tool-bar button's tip: the menu caption without its access key and
// accelerator text.
QString plainCaption(const CMenuTree &menu, int id) {
    const CMenuItem *item = menu.find(id);
    QString text = item ? QString::fromStdString(item->caption) : QString::number(id);
    text = text.section('\t', 0, 0);
    text.remove(QRegularExpression(R"(\(&.\))"));
    text.remove('&');
    return text;
}

} // namespace

CMainFrame::CMainFrame(CLumoraPlayer2App &app) : m_app(app), m_commandStates(app, *this) {
    // The profile may name another (setWindowIconFromProfile).
    setWindowIcon(kiv::ui::programIcon(kiv::ui::ProgramIcon::Player));
}

CMainFrame::~CMainFrame() {
    OnDestroy();
    if (m_app.getMainWindow() == this)
        m_app.setMainWindow(nullptr);
    if (m_app.getCommandStateManager() == &m_commandStates)
        m_app.setCommandStateManager(nullptr);
}

void CMainFrame::setBrowser(std::unique_ptr<kiv::browser::IBrowser> browser, QWidget *widget) {
    m_browser = std::move(browser);
    if (widget)
        setCentralWidget(widget);
}

void CMainFrame::addCommandTarget(std::unique_ptr<CFrameCommandTarget> target) {
    if (target)
        m_targets.push_back(std::move(target));
}

// ---- creation ----

void CMainFrame::PreCreateWindow() {
    // Two thirds of the screen each way, centred.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const int width = area.width() * 2 / 3;
        const int height = area.height() * 2 / 3;
        setGeometry(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2,
                    width, height);
    }
}

int CMainFrame::OnCreate() {
    PreCreateWindow();
    if (!centralWidget())
        setCentralWidget(new QWidget(this));
    if (m_app.getProfileBool("MAIN_WINDOW_CLIENT_EDGE")) {
        // The sunken edge around the client area.
        auto *edge = new QFrame(this);
        edge->setObjectName("clientEdge");
        edge->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        auto *layout = new QVBoxLayout(edge);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(takeCentralWidget());
        setCentralWidget(edge);
    }
    const CUIManager *ui = m_app.getUIManager();
    if (ui && ui->isAllowed(CUIManager::ToolBar) && !createToolBar())
        return -1;
    if (ui && ui->isAllowed(CUIManager::StatusBar) && !createStatusBar())
        return -1;
    setWindowTitle(QString::fromStdString(m_app.getProfileString("MAIN_WINDOW_TITLE")));
    if (ui && ui->isAllowed(CUIManager::MainMenu))
        createMenu();
    for (const mainframe::Accelerator &key : mainframe::accelerators()) {
        auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key.keys)), this);
        const int id = key.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] {
            CCommandUI state(id);
            if (updateCmdUI(state) && state.isEnabled())
                OnCommand(id);
        });
    }
    // The window shows now, before the services start: on a first start the
    // library takes seconds to build (the sample movies' thumbnails) and the
    // window is there meanwhile. Until the services run every command is
    // disabled and refused (updateCmdUI, OnCmdMsg), so nothing reaches the
    // library while another thread builds it. Shown before the targets'
    // creation, so that the splash opens over it.
    m_starting = true;
    for (QAction *action : std::as_const(m_commandActions))
        action->setEnabled(false);
    show();
    auto fail = [this] {
        m_starting = false;
        hide();
        return -1;
    };
    for (const auto &target : m_targets) {
        if (!target->onCreate(*this))
            return fail();
    }
    setWindowIconFromProfile();

    if (m_browser) {
        m_view = std::make_unique<CLumoraPlayer2View>(m_app, *m_browser);
        if (CPageStateManager *states = m_app.getPageStateManager())
            states->setActiveView(m_view.get());
    }
    // The library's set-up is the long part of a start: the status bar says
    // so while it runs.
    if (QStatusBar *bar = findChild<QStatusBar *>(QString::number(StatusBarCommand)))
        bar->showMessage(QStringLiteral("ライブラリを準備しています..."));
    const bool started = m_app.startServices();
    if (QStatusBar *bar = findChild<QStatusBar *>(QString::number(StatusBarCommand)))
        bar->clearMessage();
    if (!started)
        return fail();
    m_starting = false;
    for (const auto &target : m_targets)
        target->onServicesStarted(*this);
    m_app.setMainWindow(this);
    m_app.setCommandStateManager(&m_commandStates);
    // What was on when the recent session was saved comes back on once the
    // creation is over.
    m_commandStates.loadRecent();
    // The menus take their items' states as they open, the buttons now.
    for (QAction *action : std::as_const(m_commandActions))
        action->setEnabled(true);
    updateActions(m_toolBarActions);
    // A close asked for while the services started is the exit command now,
    // from the event loop, with its question.
    if (m_exitAfterStart) {
        QMetaObject::invokeMethod(
            this, [this] { OnAppExit(true); }, Qt::QueuedConnection);
    }
    return 0;
}

void CMainFrame::InitialUpdateFrame() {
    if (m_view)
        m_view->OnInitialUpdate();
}

bool CMainFrame::createToolBar() {
    auto *bar = new QToolBar(this);
    bar->setObjectName(QString::number(ToolBarCommand));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 15));
    const CMenuTree captions = mainframe::mainMenu();
    for (int id : mainframe::toolBarButtons()) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction *action = commandAction(id, plainCaption(captions, id));
        action->setIcon(toolBarIcon(style(), id));
        action->setToolTip(action->text());
        action->setStatusTip(action->text());
        bar->addAction(action);
        m_toolBarActions.append(action);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    // The frame's update pass: whenever the event loop has nothing left to
    // do, the buttons take their commands' states, as menus do when they
    // open. What changed a state (a document arriving after creation, a
    // request over the network) need not know the bar.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] {
                // Not while the start-up builds the library on another
                // thread: every command is disabled until it is ready.
                if (!m_closing && !m_destroyed && !m_starting && isVisible())
                    updateActions(m_toolBarActions);
            });
    return true;
}

bool CMainFrame::createStatusBar() {
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QString::number(StatusBarCommand));
    // Kana, caps-lock, num-lock and scroll-lock: Qt cannot read the lock
    // keys, so the panes stay empty.
    for (const char *pane : {"kana", "caps", "num", "scroll"}) {
        auto *label = new QLabel(bar);
        label->setObjectName(pane);
        bar->addPermanentWidget(label);
    }
    setStatusBar(bar);
    return true;
}

void CMainFrame::createMenu() {
    CMenuTree menu = mainframe::mainMenu();
    mainframe::pruneMainMenu(menu, m_app.getPageManager(), m_app.getUIManager(), m_targets);
    QMenuBar *bar = menuBar();
    for (int position = 0; position < menu.getMenuItemCount(); ++position) {
        const CMenuItem &popup = menu.at(position);
        QMenu *sub = bar->addMenu(QString::fromStdString(popup.caption));
        buildMenu(sub, popup.submenu);
    }
}

void CMainFrame::buildMenu(QMenu *menu, const CMenuTree &tree) {
    for (int position = 0; position < tree.getMenuItemCount(); ++position) {
        const CMenuItem &entry = tree.at(position);
        switch (entry.kind) {
        case CMenuItem::Separator:
            menu->addSeparator();
            break;
        case CMenuItem::Popup:
            buildMenu(menu->addMenu(QString::fromStdString(entry.caption)), entry.submenu);
            break;
        case CMenuItem::Command: {
            const QString caption = QString::fromStdString(entry.caption);
            QAction *action = commandAction(entry.id, caption.section('\t', 0, 0));
            if (caption.contains('\t'))
                action->setShortcut(QKeySequence(caption.section('\t', 1)));
            // The frame's own shortcuts run the accelerators.
            action->setShortcutContext(Qt::WidgetShortcut);
            menu->addAction(action);
            break;
        }
        }
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateActions(menu->actions()); });
}

QAction *CMainFrame::commandAction(int id, const QString &text) {
    // One action per command, whether it shows on the tool bar, in a menu or
    // both, so that its button and its item can never show two states.
    if (QAction *shared = m_commandActions.value(id)) {
        shared->setText(text);
        return shared;
    }
    auto *action = new QAction(text, this);
    m_commandActions.insert(id, action);
    action->setObjectName(QString::number(id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
}

void CMainFrame::updateActions(const QList<QAction *> &actions) {
    for (QAction *action : actions) {
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (!ok || id == 0)
            continue;
        CCommandUI state(id);
        updateCmdUI(state);
        action->setEnabled(state.isEnabled());
        action->setCheckable(state.isChecked() || action->isCheckable());
        action->setChecked(state.isChecked());
        if (state.getText())
            action->setText(QString::fromStdString(*state.getText()));
    }
}

void CMainFrame::setWindowIconFromProfile() {
    std::string iconPath = m_app.getProfileString("MAIN_WINDOW_ICON_PATH");
    if (iconPath.empty())
        return;
    iconPath = kiv::shell::toSlashes(iconPath);
    std::string folder;
    if (const CPageManager *pages = m_app.getPageManager())
        folder = pages->getPagesFolder();
    folder = m_app.resolvePath(folder, CLumoraPlayer2App::BaseData);
    const QString file = QString::fromStdString(folder + "/" + iconPath);
    if (!QFileInfo(file).isFile())
        return;
    QImageReader reader(file);
    if (!reader.canRead()) {
        m_app.writeLog(1, "CMainFrame::OnCreate: " + file.toStdString() +
                              " is no icon; the default icon stays");
        return;
    }
    setWindowIcon(QIcon(file));
}

// ---- destruction ----

void CMainFrame::OnDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    for (const auto &target : m_targets)
        target->onDestroying(*this);
    if (m_app.getCommandStateManager() == &m_commandStates)
        m_app.setCommandStateManager(nullptr);
    if (m_myList && m_myList->isModified()) {
        try {
            if (kiv::com::ComPtr<IPlayListLibrary> library = m_myList->getLibrary())
                m_app.setLibrary(library.get());
        } catch (const std::exception &e) {
            m_app.writeLog(4,
                           std::string("CMainFrame::OnDestroy: the My List library: ") + e.what());
        }
    }
    if (CPageStateManager *states = m_app.getPageStateManager();
        states && states->getActiveView() == m_view.get())
        states->setActiveView(nullptr);
    for (const auto &target : m_targets)
        target->onDestroyed(*this);
    delete m_myList.data();
}

// ---- commands ----

void CMainFrame::postCommand(int commandId) {
    QMetaObject::invokeMethod(
        this, [this, commandId] { OnCommand(commandId); }, Qt::QueuedConnection);
}

void CMainFrame::sendCommand(int commandId) {
    OnCommand(commandId);
}

void CMainFrame::OnCommand(int commandId) {
    if (m_closing)
        return;
    OnCmdMsg(commandId);
    updateActions(m_toolBarActions);
}

bool CMainFrame::myListHasFocus() const {
    if (!m_myList)
        return false;
    // The focus is in the dialog when the focus widget's window is the dialog.
    const QWidget *focus = QApplication::focusWidget();
    return focus && focus->window() == m_myList;
}

bool CMainFrame::OnCmdMsg(int commandId) {
    if (m_starting) {
        m_app.writeLog(1, "CMainFrame::OnCmdMsg: command " + std::to_string(commandId) +
                              " refused: the player is still starting");
        return false;
    }
    if (myListHasFocus() && m_myList->onCmdMsg(commandId))
        return true;
    if (m_view && m_view->onCommand(commandId))
        return true;
    if (routeToDocument(commandId))
        return true;
    for (const auto &target : m_targets) {
        if (target->onCommand(commandId))
            return true;
    }
    return onFrameCommand(commandId);
}

bool CMainFrame::updateCmdUI(CCommandUI &ui) {
    if (m_starting) {
        ui.Enable(false);
        return false;
    }
    if (myListHasFocus() && m_myList->onUpdateCmdUI(ui))
        return true;
    if (m_view && m_view->onUpdateCmdUI(ui))
        return true;
    if (documentHandles(ui.getID())) {
        ui.Enable(true);
        return true;
    }
    for (const auto &target : m_targets) {
        if (target->onUpdateCmdUI(ui))
            return true;
    }
    if (onUpdateFrameCommand(ui))
        return true;
    ui.Enable(false);
    return false;
}

bool CMainFrame::documentHandles(int commandId) const {
    return m_document && (commandId == NewDocumentCommand || isLoadStateCommand(commandId) ||
                          isSaveStateCommand(commandId));
}

bool CMainFrame::routeToDocument(int commandId) {
    if (!documentHandles(commandId))
        return false;
    if (commandId == NewDocumentCommand)
        m_document->OnNewDocument();
    else if (isLoadStateCommand(commandId))
        m_document->OnLoadState(commandId);
    else
        m_document->OnSaveState(commandId);
    return true;
}

bool CMainFrame::onFrameCommand(int commandId) {
    switch (commandId) {
    case ShowPlayListCommand:
        OnShowPlayList();
        return true;
    case ToolBarCommand:
    case StatusBarCommand: {
        QWidget *bar = findChild<QWidget *>(QString::number(commandId));
        if (bar)
            bar->setVisible(!bar->isVisible());
        return bar != nullptr;
    }
    case AppExitCommand:
        // The application's command.
        OnAppExit(true);
        return true;
    default:
        return false;
    }
}

bool CMainFrame::onUpdateFrameCommand(CCommandUI &ui) {
    switch (ui.getID()) {
    case ShowPlayListCommand: {
        const CUIManager *manager = m_app.getUIManager();
        ui.Enable(manager && manager->isAllowed(CUIManager::PlayList));
        ui.SetCheck(m_myList && m_myList->isVisible());
        return true;
    }
    case ToolBarCommand:
    case StatusBarCommand: {
        const QWidget *bar = findChild<QWidget *>(QString::number(ui.getID()));
        if (!bar)
            return false;
        ui.SetCheck(bar->isVisible());
        return true;
    }
    case AppExitCommand:
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnShowPlayList() {
    if (m_myList) {
        // The caller may be one of the dialog's handlers (its close button)
        // or a request handled in a nested loop of one: the dialog goes once
        // its handlers have returned. Unapplied edits go with it.
        CMyListWindow *dialog = m_myList;
        m_myList.clear();
        dialog->destroyWhenIdle();
        setWorking("ShowPlayList", false);
        return;
    }
    if (!m_myListFactory)
        return;
    m_myList = m_myListFactory(*this);
    if (!m_myList)
        return;
    m_myList->show();
    setWorking("ShowPlayList", true);
}

void CMainFrame::OnAppExit(bool ask) {
    if (m_closing)
        return;
    if (ask && m_document && !m_document->CanCloseFrame())
        return;
    m_closing = true;
    close();
    QCoreApplication::quit();
}

void CMainFrame::closeEvent(QCloseEvent *event) {
    // A close from the window manager is the exit command with its question;
    // while the services start, once they run (OnCreate).
    if (m_starting) {
        event->ignore();
        m_exitAfterStart = true;
        return;
    }
    if (!m_closing) {
        event->ignore();
        OnAppExit(true);
        return;
    }
    event->accept();
}
