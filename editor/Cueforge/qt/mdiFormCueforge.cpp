/*
 * Runs the program's main window: an area of document windows with the menus, tool bar and status
 * bar around it. m_documents lists the live document windows; documentOf() checks against it, and
 * the menu updates, the commands and the shutdown go through that check. startUp() is to be called
 * after construction: it loads the profile, creates the sub windows and opens the first document.
 * Tool-bar clicks become commands for the current document, and dropped files each open in a new
 * window. Closing saves the sub windows' state, closes the documents, any of which can refuse, and
 * then writes the profile.
 */
#include "mdiFormCueforge.h"

#include "CommandRegistry.h"
#include "DocumentTemplate.h"
#include "MainFrame.h"
#include "MenuBuilder.h"
#include "MenuTables.h"
#include "PlayList.h"
#include "QtSeams.h"
#include "frmCueforge.h"
#include "kivui/icons.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

namespace cueforge {

namespace {

// The profile field that keeps the status bar's state as "True" or "False"; startUp() reads it and
// closeEvent() writes it.
constexpr const char *StatusBarVisible = "MainWindow_StatusBar_Visible";

// The items a document window's menu refresh brings up to date, in order.
constexpr const char *FrmMenuItems[] = {
    "miShowOutput",    "miShowMOMLClient", "miShowStatusBar", "miFileMRU1",
    "miFileMRU2",      "miFileMRU3",       "miEditUndo",      "miEditRedo",
    "miEditSelectAll", "miAllTake",        "miSelectTake",    "miTakeClearOutputBefore"};
// The shorter list for the main window's own menu, which is refreshed without a document and so
// leaves out the edit and take items.
constexpr const char *OwnMenuItems[] = {"miShowOutput", "miShowMOMLClient", "miShowStatusBar",
                                        "miFileMRU1",   "miFileMRU2",       "miFileMRU3"};

// Brings the named items up to date, finding each command in the table and each item through the
// given lookup. The lookup may return null for an item that its menu does not have.
void updateItems(std::span<const char *const> names, std::span<const MenuEntry> table,
                 ICueforgeWindow *frm, const std::function<IMenuItem *(std::string_view)> &item) {
    for (const char *name : names) {
        Commands::updateUI(commandOf(table, name), frm, item(name));
        // The separator above the recent files shows with the first of them.
        if (std::string_view(name) == "miFileMRU1") {
            // This must follow the update above, since the separator copies the visibility that
            // the update has just given the first recent file.
            IMenuItem *first = item("miFileMRU1");
            IMenuItem *separator = item("miFileSeparator2");
            if (first && separator)
                separator->setVisible(first->visible());
        }
    }
}

// The file name, not the whole path, must be longer than the extension and
// its dot: a file named just ".lm" has no name before its extension.
bool acceptedExtension(const std::string &path, const std::string &extension) {
    // Both kinds of slash end the folder part, so Windows paths and those from dropped URLs work
    // alike.
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    // The extension comes without its dot, and case counts. For "lm", "x.lm" passes: its length 4
    // is more than 3 and the character at 4 - 2 - 1 = 1 is the dot. "axlm" ends the same way but
    // has "x" there and is refused. The length test comes first because it also keeps that index
    // from falling below zero.
    return name.size() > extension.size() + 1 && name.ends_with(extension) &&
           name[name.size() - extension.size() - 1] == '.';
}

// The picture of a tool-bar button, by its key; none for a key without one.
QIcon toolbarIcon(std::string_view key) {
    using kiv::ui::CommandIcon;
    // Built once, at the first call. The keys have to match those of the tool-bar table.
    static const std::pair<std::string_view, CommandIcon> pictures[] = {
        {"NewPlayList", CommandIcon::NewDocument},
        {"OpenPlayList", CommandIcon::OpenDocument},
        {"FileSave", CommandIcon::SaveDocument},
        {"TakeSelected", CommandIcon::Send},
        {"RowAdd", CommandIcon::AddRow},
        {"RowDelete", CommandIcon::DeleteRow},
        {"RowUp", CommandIcon::MoveUp},
        {"RowDown", CommandIcon::MoveDown},
    };
    for (const auto &[name, picture] : pictures)
        if (name == key)
            return kiv::ui::commandIcon(picture);
    return {};
}

} // namespace

mdiFormCueforge::mdiFormCueforge(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mdiFormCueforge"));
    setWindowTitle(QStringLiteral("Cueforge"));
    setWindowIcon(kiv::ui::programIcon(kiv::ui::ProgramIcon::Cueforge));
    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_area);
    setAcceptDrops(true);
    buildMenus();
    buildToolbar();
    buildStatusBar();
    // The area also reports a null window when none is active any more; the main window's own
    // menus then come back and no document is told.
    connect(m_area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        showMenusOf(window);
        if (frmCueforge *frm = documentOf(window))
            frm->model().activated();
    });
    // The filter sits on the whole application because the Insert key must be noticed whichever
    // widget has the focus.
    qApp->installEventFilter(this);
    PlayList::setMainWindow(this);
}

mdiFormCueforge::~mdiFormCueforge() {
    // Taken off first, so that no event is filtered through members that are being destroyed.
    qApp->removeEventFilter(this);
    // The area and the document windows go after this object; what they
    // report on their way out is no longer heard.
    disconnect(m_area, nullptr, this, nullptr);
    // The documents outlive m_documents, since the base class deletes them after the members are
    // gone. A late closed or destroyed signal would otherwise erase from a list that no longer
    // exists.
    for (frmCueforge *frm : m_documents)
        disconnect(frm, nullptr, this, nullptr);
    // Cleared only if this window is still the registered one, so another registered since is
    // kept.
    if (PlayList::mainWindow() == this)
        PlayList::setMainWindow(nullptr);
}

void mdiFormCueforge::buildMenus() {
    // Commands chosen from these menus run without a document window. An entry with an empty
    // command does nothing when chosen.
    BuiltMenus built = cueforge::buildMenus(this, mainWindowMenu(), [](const MenuEntry &entry) {
        if (*entry.command)
            Commands::execute(entry.command, nullptr);
    });
    // The menus are kept because showMenusOf() empties the bar and fills it again each time the
    // active window changes.
    m_menus = std::move(built.menuBar);
    m_items = std::move(built.items);
    showMenusOf(nullptr);
}

void mdiFormCueforge::buildToolbar() {
    m_toolbar = addToolBar(QStringLiteral("toolbarPlayList"));
    m_toolbar->setObjectName(QStringLiteral("toolbarPlayList"));
    m_toolbar->setAcceptDrops(true);
    // Drops on the tool bar come to eventFilter(), which hands them to the same handlers as drops
    // on the window.
    m_toolbar->installEventFilter(this);
    // Each button's picture above its caption.
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(16, 16));
    for (const ToolbarEntry &entry : toolbarButtons()) {
        QAction *button =
            m_toolbar->addAction(toolbarIcon(entry.key), QString::fromUtf8(entry.caption));
        button->setObjectName(QString::fromUtf8(entry.key));
        button->setToolTip(QString::fromUtf8(entry.toolTip));
        // The slot keeps its own copy of the key, as it runs long after this loop.
        const std::string key = entry.key;
        connect(button, &QAction::triggered, this, [this, key] { toolbarClicked(key); });
        m_buttons[key] = std::make_unique<QActionMenuItem>(button);
    }
}

void mdiFormCueforge::buildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBarPlayList"));
    // The caps and num lock states cannot be read portably here: their
    // panels stay dimmed. INS follows the Insert key.
    for (const char *text : {"CAPS", "NUM", "INS"}) {
        auto *panel = new QLabel(QString::fromLatin1(text), bar);
        panel->setObjectName(QString::fromLatin1(text));
        panel->setEnabled(false);
        bar->addPermanentWidget(panel);
        // Each turn overwrites the pointer, so the last panel, INS, is the one that stays. It has
        // to remain last in the list.
        m_insertPanel = panel;
    }
}

// ---- start-up ----------------------------------------------------------------------

void mdiFormCueforge::startUp() {
    MainFrame &mainFrame = PlayList::getMainFrame();
    // The profile comes first, because the status bar setting below is read from it. Without that
    // field the bar stays as built.
    mainFrame.InitializeProfile({});
    if (const ComPtr<IKWBField> *field = mainFrame.MainWindowInfo().find(StatusBarVisible))
        statusBar()->setVisible(fieldValue(field->get()) == "True");

    m_subWindows = SubWindows::createAll();
    for (const std::unique_ptr<CueSubWindow> &subWindow : m_subWindows)
        subWindow->initialize();
    // No document exists yet, so this refresh also disables the tool-bar buttons that need one.
    UpdateMenu();

    frmCueforge *first = newDocumentWindow();
    first->model().commanndParameterExecution();
    // Refreshed after the call above, so the items show the state it left the document in.
    UpdateFrmMenu(&first->model());
    first->subWindow()->showMaximized();
    first->show();
}

// ---- document windows --------------------------------------------------------------

frmCueforge *mdiFormCueforge::documentOf(QMdiSubWindow *window) const {
    if (!window)
        return nullptr;
    auto *frm = qobject_cast<frmCueforge *>(window->widget());
    return std::find(m_documents.begin(), m_documents.end(), frm) != m_documents.end() ? frm
                                                                                       : nullptr;
}

ICueforgeWindow *mdiFormCueforge::activeDocumentWindow() {
    // The current window, unlike the active one, remains known while another application is in
    // front.
    frmCueforge *frm = documentOf(m_area->currentSubWindow());
    return frm ? &frm->model() : nullptr;
}

ICueforgeWindow *mdiFormCueforge::createDocumentWindow() {
    return &newDocumentWindow()->model();
}

frmCueforge *mdiFormCueforge::newDocumentWindow() {
    auto *frm = new frmCueforge;
    // The area wraps the form in a sub window and owns it from here; m_documents only refers to
    // the form.
    QMdiSubWindow *window = m_area->addSubWindow(frm);
    window->setObjectName(QStringLiteral("documentWindow"));
    // Stays hidden until the caller shows it, so a document can be prepared out of sight.
    window->hide();
    m_documents.push_back(frm);
    // Both signals may come for one form; the second finds nothing to erase. The pointer is only
    // compared, never followed, so it can be used even when the form is being destroyed.
    auto forget = [this, frm] { std::erase(m_documents, frm); };
    connect(frm, &frmCueforge::closed, this, forget);
    connect(frm, &QObject::destroyed, this, forget);
    // Loaded after it is listed and connected, so that documentOf() already knows the form during
    // the load.
    frm->model().load();
    return frm;
}

// True when exactly one document is listed, hidden or not.
bool mdiFormCueforge::hasLastChild() {
    return m_documents.size() == 1;
}

void mdiFormCueforge::UpdateMenu() {
    UpdateMenuWithout(nullptr);
}

void mdiFormCueforge::updateOwnMenu() {
    updateItems(OwnMenuItems, mainWindowMenu(), nullptr, [this](std::string_view name) {
        auto it = m_items.find(name);
        // Null stands for an item that this menu was not built with.
        return it == m_items.end() ? nullptr : static_cast<IMenuItem *>(it->second.get());
    });
}

// Refreshes the main window's menu and those of the documents, passing over the one that is
// closing: it may still be listed, but must not count as left. Null passes over none.
void mdiFormCueforge::UpdateMenuWithout(ICueforgeWindow *closing) {
    updateOwnMenu();
    bool anyLeft = false;
    for (QMdiSubWindow *window : m_area->subWindowList(QMdiArea::CreationOrder))
        if (frmCueforge *frm = documentOf(window); frm && &frm->model() != closing) {
            anyLeft = true;
            UpdateFrmMenu(&frm->model());
        }
    // With no document left, no document refresh ran above, so the buttons that need one are
    // disabled here.
    if (!anyLeft)
        for (const DocumentButton &button : documentButtons())
            if (IMenuItem *item = toolbarButton(button.key))
                item->setEnabled(false);
}

void mdiFormCueforge::UpdateFrmMenu(ICueforgeWindow *frm) {
    if (!frm)
        return;
    updateItems(FrmMenuItems, documentWindowMenu(), frm,
                [frm](std::string_view name) { return frm->menuItem(name); });
}

IMenuItem *mdiFormCueforge::toolbarButton(std::string_view key) {
    auto it = m_buttons.find(key);
    return it == m_buttons.end() ? nullptr : it->second.get();
}

// The pointers stay owned by m_subWindows and are good only until closeEvent() clears it; after
// that the list comes back empty.
std::vector<CueSubWindow *> mdiFormCueforge::getSubWindowCollection() {
    std::vector<CueSubWindow *> windows;
    for (const std::unique_ptr<CueSubWindow> &window : m_subWindows)
        windows.push_back(window.get());
    return windows;
}

void mdiFormCueforge::showMenusOf(QMdiSubWindow *window) {
    frmCueforge *frm = documentOf(window);
    QMenuBar *bar = menuBar();
    // Clearing takes the menus off the bar without deleting them, so the same ones can be put back
    // later.
    bar->clear();
    for (QMenu *menu : frm ? frm->menus() : m_menus)
        bar->addMenu(menu);
}

void mdiFormCueforge::toolbarClicked(const std::string &key) {
    // A key without a command gives an empty name, and the click is ignored. The document passed
    // on may be null when none is current.
    const std::string_view command = toolbarCommandOf(key);
    if (!command.empty())
        Commands::execute(command, activeDocumentWindow());
}

// Opens each path whose extension belongs to a document type or a filter, and passes over the
// others without a message. A path opens one window however many extensions match it, but a path
// given twice opens two. The result is true even if nothing was opened.
bool mdiFormCueforge::openFiles(const std::vector<std::string> &cltFiles) {
    DocumentTemplate &documentTemplate = PlayList::getDocumentTemplate();
    std::vector<std::string> extensions;
    const PlayListTemplateList types = documentTemplate.getDocumentType();
    for (int i = 0; i < types.Count(); ++i)
        extensions.push_back(documentTemplate.getProperties(types.Item(i)).Item("extension"));
    const Filters &filters = documentTemplate.getFilters();
    for (int i = 0; i < filters.Count(); ++i)
        extensions.push_back(filters.Item(i).Extention);
    for (const std::string &path : cltFiles)
        if (std::any_of(extensions.begin(), extensions.end(),
                        [&](const std::string &e) { return acceptedExtension(path, e); }))
            openNewWindow(path);
    return true;
}

// Opens the path in a new document window. If it cannot be opened the window is unloaded again; if
// it can, the menus of all documents are refreshed, not just the new one's.
void mdiFormCueforge::openNewWindow(const std::string &path) {
    ICueforgeWindow *frm = createDocumentWindow();
    frm->show();
    if (frm->openMRU(path))
        UpdateMenu();
    else
        frm->unload();
}

// ---- shut-down ---------------------------------------------------------------------

bool mdiFormCueforge::closeDocumentWindows() {
    // The list is a copy, so windows can close during the loop. The first refusal stops it, and
    // documents closed before that stay closed.
    for (QMdiSubWindow *window : m_area->subWindowList(QMdiArea::CreationOrder))
        if (documentOf(window) && !window->close())
            return false;
    return true;
}

void mdiFormCueforge::closeEvent(QCloseEvent *event) {
    // Saved before the documents are asked, so this happens even when one of them then refuses and
    // the program goes on.
    for (const std::unique_ptr<CueSubWindow> &subWindow : m_subWindows)
        subWindow->saveProfile();
    if (!closeDocumentWindows()) {
        event->ignore();
        return;
    }
    MainFrame &mainFrame = PlayList::getMainFrame();
    // isHidden() tells whether the bar itself was switched off; isVisible() would also be false
    // whenever the main window is not on screen.
    if (const ComPtr<IKWBField> *field = mainFrame.MainWindowInfo().find(StatusBarVisible))
        setFieldValue(field->get(), statusBar()->isHidden() ? "False" : "True");
    mainFrame.TerminateProfile();
    // The sub windows go only now that no document can stop the close any more.
    m_subWindows.clear();
    event->accept();
    emit unloaded();
}

// Goes through closeEvent() like the close box, so a document can still refuse.
void mdiFormCueforge::unload() {
    close();
}

// ---- drops and keys ----------------------------------------------------------------

void mdiFormCueforge::dragEnterEvent(QDragEnterEvent *event) {
    // Any URL is enough to show that a drop is possible; dropEvent() sorts out which are local
    // files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void mdiFormCueforge::dragMoveEvent(QDragMoveEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void mdiFormCueforge::dropEvent(QDropEvent *event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Only local files are taken. A drop of web links alone leaves the list empty and opens
    // nothing.
    std::vector<std::string> files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    openFiles(files);
}

bool mdiFormCueforge::eventFilter(QObject *watched, QEvent *event) {
    // Returning true keeps the tool bar from handling these drag events itself.
    if (watched == m_toolbar) {
        switch (event->type()) {
        case QEvent::DragEnter:
            dragEnterEvent(static_cast<QDragEnterEvent *>(event));
            return true;
        case QEvent::DragMove:
            dragMoveEvent(static_cast<QDragMoveEvent *>(event));
            return true;
        case QEvent::Drop:
            dropEvent(static_cast<QDropEvent *>(event));
            return true;
        default:
            break;
        }
    }
    // A key press also reaches the filter for the native window object, which is not a widget and
    // is left out here.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A key event passes the filter once per widget it travels through;
        // the Insert key counts where it starts.
        QWidget *start = QApplication::focusWidget() ? QApplication::focusWidget()
                                                     : QApplication::activeWindow();
        // Auto-repeat is ignored, so holding the key switches the panel once. The panel starts
        // dimmed, lights at the first press and dims at the second.
        if (key->key() == Qt::Key_Insert && !key->isAutoRepeat() && watched == start &&
            m_insertPanel)
            m_insertPanel->setEnabled(!m_insertPanel->isEnabled());
    }
    // The key is only observed: it goes on to the widget it was meant for.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace cueforge
