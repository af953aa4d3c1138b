/*
 * Builds and runs the my-list editing dialog: a table of controls becomes Qt widgets, which show
 * the albums and my lists of a library copy and the rows of the selected book. Edits stay in the
 * copy m_pLibrary until applyLibrary() hands it to the player; OnClose() does so for pending
 * edits. Buttons, menus and the frame go through m_commands, whose enabled states come from
 * commandFacts(). The active type, view, selected names, bar position and window size are kept in
 * the option store and read back when the dialog is made.
 */
#include "mylist/MyListDlg.h"

#include "mylist/MyListBackupCommands.h"
#include "mylist/MyListBackupPrompts.h"
#include "mylist/MyListKeys.h"
#include "mylist/MyListPrompts.h"
#include "mylist/MyListPropertyLauncher.h"

#include "app/CommandWindowInterface.h"
#include "app/CustomColorManager.h"
#include "app/LumoraPlayer2App.h"
#include "flash/ShockwaveFlash.h"
#include "frame/CommandUI.h"
#include "kivcom/com.h"
#include "pages/UIManager.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListImporter.h"
#include "playlistops/PlayListImporterQtWindows.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"
#include "settings/SettingsStore.h"
#include "templates/MoviePageBuilder.h"
#include "templates/PageTemplateManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>

#include <algorithm>
#include <charconv>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::tagNameOf;
using namespace panes;
using namespace playlistui;

namespace {

// Commands for the main window: OnClose() sends the first, and applyLibrary() posts the other
// three after a hand-back.
constexpr int ShowPlayListCommand = 32773;
constexpr int LoadPlayListCommand = 32860;
constexpr int SaveRecentMopCommand = 32874;
constexpr int RefreshPageCommand = 32796;

// Ids of controls that are not in the command table.
enum Control : int {
    ComboSort = 1008,
    ListAlbum = 1017,
    ListMyList = 1018,
    ListMyListRow = 1022,
    ListAlbumRow = 1024,
    ComboType = 1032,
    Preview = 1048,
    TabPreview = 1050,
    StaticLine = 1051,
    StaticMyList = 1052,
    ButtonFrame = 1082,
    // Several controls share this id. It becomes their object name as well, so control() could not
    // tell them apart; a control that code must find needs an id of its own.
    StaticId = -1,
};

// The template's controls in its order (a group box before the radios it
// frames, so that they lie above it), with their places in the client area
// of the dialog as the template makes it (kInitialClient).
enum class Kind {
    Static,
    Combo,
    List,
    Button,
    MultiLineButton,
    Radio,
    Group,
    Tab,
    Line,
    Frame,
    Flash
};
struct ControlEntry {
    int id;
    Kind kind;
    const char *text;
    QRect rect;
};
const QSize kInitialClient(760, 540);
// Each place is x, y, width, height. ButtonFrame encloses the four buttons below Close: from the
// top of MoveUp at 174 to the bottom of AddRows at 270 + 44 = 314, hence its height of 140. Moving
// one of them means adjusting the frame, as setUpLayout() groups them by it.
const ControlEntry kControls[] = {
    {StaticId, Kind::Static, "種類", {8, 10, 40, 20}},
    {ComboType, Kind::Combo, "", {50, 8, 150, 24}},
    {StaticId, Kind::Group, "背景色", {480, 4, 130, 60}},
    {mylist::BackgroundBlack, Kind::Radio, "黒", {490, 28, 50, 24}},
    {mylist::BackgroundWhite, Kind::Radio, "白", {548, 28, 50, 24}},
    {TabPreview, Kind::Tab, "", {220, 4, 250, 26}},
    {Preview, Kind::Flash, "", {220, 30, 250, 114}},
    {StaticId, Kind::Static, "Album", {8, 150, 80, 20}},
    {ComboSort, Kind::Combo, "", {8, 174, 200, 24}},
    {ListAlbum, Kind::List, "", {8, 200, 200, 128}},
    {ListAlbumRow, Kind::List, "", {214, 174, 438, 154}},
    {StaticMyList, Kind::Static, "MyList", {8, 338, 200, 20}},
    {ListMyList, Kind::List, "", {8, 360, 200, 172}},
    {ListMyListRow, Kind::List, "", {214, 338, 438, 194}},
    {mylist::MoveUp, Kind::Button, "▲", {660, 174, 92, 28}},
    {mylist::MoveDown, Kind::Button, "▼", {660, 206, 92, 28}},
    {mylist::DeleteButton, Kind::Button, "Delete", {660, 238, 92, 28}},
    {mylist::AddRows, Kind::MultiLineButton, "Add", {660, 270, 92, 44}},
    {mylist::Update, Kind::Button, "Update", {660, 8, 92, 28}},
    {mylist::Close, Kind::Button, "終了", {660, 40, 92, 28}},
    {StaticLine, Kind::Line, "", {8, 330, 644, 6}},
    {ButtonFrame, Kind::Frame, "", {660, 174, 92, 140}},
};

// Menu 138: a popup has entries, a separator has id 0 and no text.
struct MenuEntry {
    // Above 0 the id is a command, 0 is a separator, and below 0 a popup whose entries fillMenu()
    // builds in turn.
    int id;
    const char *text;
    std::vector<MenuEntry> entries;
};
const MenuEntry kSeparator{0, nullptr, {}};
const std::vector<MenuEntry> &menu138() {
    using namespace mylist;
    // makePopup() picks a top entry by its index, so the order matters beyond the menu bar: 0 is
    // the album menu, 1 the my lists, 2 the items, 3 the edit menu. The same command may stand in
    // several menus, since states are worked out each time a popup opens.
    static const std::vector<MenuEntry> menu = {
        {-1,
         "アルバム(&A)",
         {{DeleteBook, "削除(&D)", {}},
          {-1,
           "バックアップ(&B)",
           {{ExportBook, "エクスポート(&E)", {}},
            {ImportBooks, "インポート(&I)", {}},
            kSeparator,
            {Archive, "アーカイブ(&A)", {}},
            {Restore, "復元(&R)", {}}}},
          kSeparator,
          {BookProperties, "プロパティ(&P)", {}}}},
        {-1,
         "マイリスト(&M)",
         {{NewMyList, "マイリストの新規作成(&C)", {}},
          {RenameMyList, "名前の変更(R)", {}},
          {DeleteBook, "削除(&D)", {}},
          kSeparator,
          {-1,
           "バックアップ(&B)",
           {{ImportBooks, "インポート(&I)", {}},
            {ExportBook, "エクスポート(&E)", {}},
            {ConvertToAlbum, "アルバムへ変換(&C)", {}},
            kSeparator,
            {Archive, "アーカイブ(&A)", {}},
            {Restore, "復元(&R)", {}}}},
          kSeparator,
          {MoveUp, "1つ上へ移動(&U)", {}},
          {MoveDown, "1つ下へ移動(&D)", {}},
          {MoveMyListTop, "先頭へ移動(&I)", {}},
          {MoveMyListBottom, "末尾へ移動(&E)", {}},
          kSeparator,
          {BookProperties, "プロパティ(&P)", {}}}},
        {-1,
         "アイテム(&I)",
         {{AddRows, "追加(&A)", {}},
          {DeleteRows, "削除(&R)", {}},
          {RenameRow, "名前の変更(&R)", {}},
          {AddToMyList, "マイリストへ追加(&L)", {}},
          kSeparator,
          {MoveUp, "1つ上へ移動(&U)", {}},
          {MoveDown, "1つ下へ移動(&D)", {}},
          kSeparator,
          {ItemProperties, "プロパティ(&P)", {}},
          kSeparator,
          {SelectAll, "全て選択", {}}}},
        {-1,
         "編集(&E)",
         {{DeleteButton, "削除(&D)", {}},
          kSeparator,
          {MoveUp, "上(&U)", {}},
          {MoveDown, "下(&D)", {}}}},
    };
    return menu;
}

bool createFlash(CShockwaveFlash &flash, QWidget *parent, const QRect &rect, int id, QString *why) {
    return flash.Create(parent, rect, id, why);
}

// A shelf without a book collection counts as 0 books; a failed call raises through check()
// instead of giving a number.
LONG bookCount(IPlayListShelf *shelf) {
    ComPtr<IPlayListBooks> books;
    check(shelf->get_books(books.put()));
    LONG count = 0;
    if (books)
        check(books->get_count(&count));
    return count;
}

// Values a stored size or position may take before the layout clamps it.
int clampStored(int value) {
    // Keeps later sums, such as width plus frame, far from int overflow: a stored 2000000000
    // becomes 100000, while -1 stays -1.
    return std::clamp(value, -100000, 100000);
}

} // namespace

// ---- construction and first display ----

CMyListDlg::CMyListDlg(CLumoraPlayer2App &app, QWidget *owner, PreviewMaker previewMaker)
    : CMyListWindow(owner), m_app(app),
      m_commands([this](int level, std::string_view text) { log(level, text); }) {
    setWindowTitle(QStringLiteral("マイリスト編集"));
    setSizeGripEnabled(true);
    // Called by guarded() when the outermost handler has ended, so onHandlersIdle() does not run
    // in the middle of an edit.
    m_commands.setIdleCallback([this] { onHandlersIdle(); });
    m_commands.claim(mylist::Update, [this](int) { applyLibrary(); });
    m_commands.claim(mylist::Close, [this](int) { OnClose(); });
    claimEditCommands();
    claimApplyCommands();
    auto prompts = std::make_shared<mylist::MyListQtPrompts>();
    prompts->setPropertyLauncher(mylist::makePropertyLauncher(
        m_app, [this](const std::string &type, const std::string &title) {
            // Stores the title as the active my list, so that the next restoreActivePlayList()
            // selects it by name.
            setActivePlayList(type, title);
        }));
    m_prompts = std::move(prompts);
    m_backupPrompts = std::make_unique<CQtMyListBackupPrompts>(m_app, this);
    m_backup = std::make_unique<CMyListBackupCommands>(*this, m_app);
    m_backup->claim(m_commands);
    // From here the order counts: construct() sets the active type that makeImporter() and
    // OnInitDialog() read, createControls() makes the client area that the resize in createMenu()
    // lays out, and connectControls() comes last, so that what it connects does not hear the first
    // filling.
    construct();
    createControls(previewMaker ? previewMaker : PreviewMaker(createFlash));
    createMenu();
    makeImporter();
    // If the first filling fails, the error is logged and the dialog still exists, with its
    // controls connected.
    m_commands.guarded("OnInitDialog()", [this] { OnInitDialog(); });
    connectControls();
}

void CMyListDlg::setPrompts(std::shared_ptr<mylist::MyListPrompts> prompts) {
    if (prompts)
        m_prompts = std::move(prompts);
}

void CMyListDlg::setImporterMaker(ImporterMaker maker) {
    m_importerMaker = std::move(maker);
    makeImporter();
    updateButtons();
}

void CMyListDlg::setImporterWindows(std::unique_ptr<CPlayListImporterWindowsInterface> windows) {
    m_importerWindows = std::move(windows);
    makeImporter();
    updateButtons();
}

void CMyListDlg::makeImporter() {
    // The old importer goes before one is made for the new type. A maker that was set takes
    // precedence; otherwise the windows object is made once and reused at later type changes. The
    // importer may end up null, which commandFacts() reports as not enabled.
    m_pImporter.reset();
    if (m_importerMaker) {
        m_pImporter = m_importerMaker(m_strActiveType);
        return;
    }
    if (!m_importerWindows)
        m_importerWindows = std::make_unique<CPlayListImporterQtWindows>(
            this, m_app, [this](std::string_view extension) -> std::unique_ptr<CMoviePageBuilder> {
                CPageTemplateManager *pages = m_app.getPageTemplateManager();
                return pages ? pages->createMoviePageBuilder(extension) : nullptr;
            });
    m_pImporter = createPlayListImporter(m_strActiveType, m_app, *m_importerWindows);
}

CMyListDlg::~CMyListDlg() {
    log(1, "CMyListDlg::~CMyListDlg(): call");
    releaseNotify();
    m_sizer.reset();
    m_pImporter.reset();
    // The tracker is ended and dropped before the rows, because the split information it was made
    // with holds plain pointers to them.
    if (m_tracker)
        m_tracker->end();
    m_tracker.reset();
    m_upperRow.reset();
    m_lowerRow.reset();
    log(1, "CMyListDlg::~CMyListDlg(): finish");
}

void CMyListDlg::setBackupPrompts(std::unique_ptr<CMyListBackupPrompts> prompts) {
    if (prompts)
        m_backupPrompts = std::move(prompts);
}

void CMyListDlg::construct() {
    log(1, "CMyListDlg::CMyListDlg(): call");
    // The copy every edit works on; the player's library stays as it is until
    // the copy is handed back.
    try {
        ComPtr<IPlayListLibrary> current = m_app.getLibrary();
        ComPtr<IPlayListNode> node = current.as<IPlayListNode>();
        ComPtr<IPlayListNode> clone;
        if (node)
            check(node->cloneNode(VARIANT_TRUE, clone.put()));
        // Stays null without a player library or a copy of it. Loading, handing back and the
        // enabling rules each test for this, so the dialog still opens, with empty lists and its
        // library commands disabled.
        m_pLibrary = clone.as<IPlayListLibrary>();
        if (!m_pLibrary)
            log(4, current ? "CMyListDlg::CMyListDlg(): the player's library gave no copy; the "
                             "lists stay empty"
                           : "CMyListDlg::CMyListDlg(): the player has no library; the lists "
                             "stay empty");
    } catch (const std::exception &e) {
        // An exception thus leaves the same state as having no library at all.
        m_pLibrary.reset();
        log(4,
            std::string("CMyListDlg::CMyListDlg(): the library could not be copied: ") + e.what());
    }
    // A missing or empty setting falls back to "PlayList". The text is not compared with the known
    // types here; OnInitDialog() does that through the combo box.
    if (!optionText(mylist::PLAYLIST_ACTIVE_TYPE, m_strActiveType) || m_strActiveType.empty())
        m_strActiveType = "PlayList";
    std::string mode;
    optionText(mylist::PLAYLIST_PREVIEW_MODE, mode);
    m_bPreviewMoviePlay = mode == "MoviePlay";
    if (!optionText(mylist::PLAYLIST_ACTIVE_SORT, m_strActiveSort) || m_strActiveSort.empty())
        m_strActiveSort = "title";
    // A missing or unreadable setting leaves 0, which is accepted. A stored number other than 0 or
    // 1, say 5, is ignored and the member keeps its initial value.
    int background = 0;
    optionInt(mylist::PLAYLIST_PREVIEW_BACKGROUND_TYPE, background);
    if (background == 0 || background == 1)
        m_nPreviewBackground = background;
    for (auto [id, path] :
         {std::pair{mylist::PLAYLIST_PREVIEW_SUBSTITUTE_MOVIE_PATH, &m_strSubstituteMoviePath},
          std::pair{mylist::PLAYLIST_PREVIEW_NOFILE_INFO_MOVIE_PATH, &m_strNoFileInfoMoviePath}}) {
        // No setting, no movie: the preview then shows its background
        // alone, not whatever it showed before.
        const std::string setting = m_app.getProfileString(mylist::keyText(id));
        *path = setting.empty() ? std::string()
                                : m_app.resolvePath(setting, CLumoraPlayer2App::BaseApplication);
    }
    // Null objects until setUpLayout() makes the real ones: onMouse() and OnSize() use both
    // without a null check, and the resizing during construction already reaches OnSize().
    m_tracker = m_factory.createTracker(CPainFactory::Null, {}, nullptr);
    m_sizer = m_factory.createNullSizer();
    log(1, "CMyListDlg::CMyListDlg(): finish");
}

void CMyListDlg::createControls(const PreviewMaker &previewMaker) {
    m_client = new QWidget(this);
    m_client->setObjectName("client");
    m_client->resize(kInitialClient);
    // Without tracking, Qt sends moves only while a button is down, and the cursor could not
    // change as it passes over the bar.
    m_client->setMouseTracking(true);
    // The dialog watches the client area from outside: eventFilter() turns its resizes into
    // OnSize() and its mouse events into bar drags.
    m_client->installEventFilter(this);
    for (const ControlEntry &entry : kControls) {
        QWidget *widget = nullptr;
        const QString text = QString::fromUtf8(entry.text);
        switch (entry.kind) {
        case Kind::Static:
            widget = new QLabel(text, m_client);
            break;
        case Kind::Combo:
            widget = new QComboBox(m_client);
            break;
        case Kind::List: {
            auto *list = new CPlayListCtrlEx(m_client);
            // For FocusIn, from which onFocus() learns the active lists.
            list->installEventFilter(this);
            widget = list;
            break;
        }
        case Kind::Button:
        case Kind::MultiLineButton: {
            auto *button = new QPushButton(text, m_client);
            // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a
            // list could then press one.
            button->setAutoDefault(false);
            const int id = entry.id;
            connect(button, &QPushButton::clicked, this, [this, id] { onCommand(id); });
            widget = button;
            break;
        }
        case Kind::Radio:
            widget = new QRadioButton(text, m_client);
            break;
        case Kind::Group:
            widget = new QGroupBox(text, m_client);
            break;
        case Kind::Tab:
            widget = m_tabPreview = new QTabBar(m_client);
            break;
        case Kind::Line: {
            auto *line = new QFrame(m_client);
            line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
            // The dialog takes the presses on the bar: they start a drag.
            line->setAttribute(Qt::WA_TransparentForMouseEvents);
            widget = line;
            break;
        }
        case Kind::Frame:
            widget = new QFrame(m_client);
            // Not shown: only its geometry counts, as the frame of the button group in
            // setUpLayout().
            widget->hide();
            break;
        case Kind::Flash: {
            m_flashPreview = std::make_unique<CShockwaveFlash>();
            QString why;
            // If the preview cannot be made, a plain frame takes its place under the same id, so
            // that control(Preview) still finds a widget.
            if (!previewMaker(*m_flashPreview, m_client, entry.rect, entry.id, &why)) {
                log(4,
                    "CMyListDlg::CMyListDlg(): the preview cannot be shown: " + why.toStdString());
                auto *frame = new QFrame(m_client);
                frame->setFrameStyle(QFrame::Box | QFrame::Plain);
                widget = frame;
            }
            break;
        }
        }
        // Null here means that the preview made its own widget. It gets its name and place like
        // the others if it can be found under its id; otherwise it is left as it was made.
        if (!widget) {
            widget = control(entry.id);
            if (!widget)
                continue;
        }
        // The name is what control() searches for; without it the widget would be out of reach for
        // the code below.
        widget->setObjectName(QString::number(entry.id));
        widget->setGeometry(entry.rect);
    }
    // Unchecked casts, which hold because the table gives these ids the kinds Combo, List and
    // Static. Changing a kind there means changing the cast here.
    m_comboType = static_cast<QComboBox *>(control(ComboType));
    m_comboSort = static_cast<QComboBox *>(control(ComboSort));
    m_listAlbum = static_cast<CPlayListCtrlEx *>(control(ListAlbum));
    m_listAlbumRow = static_cast<CPlayListCtrlEx *>(control(ListAlbumRow));
    m_listMyList = static_cast<CPlayListCtrlEx *>(control(ListMyList));
    m_listMyListRow = static_cast<CPlayListCtrlEx *>(control(ListMyListRow));
    m_staticMyList = static_cast<QLabel *>(control(StaticMyList));
    m_staticLine = control(StaticLine);

    m_comboType->addItems({"PlayList", "LinkMovie", "OnAirContents"});
    // The album views, shown sorted as the template's sorted combo box does.
    QStringList views{"title", "path", "genre", "author"};
    // Gives author, genre, path, title.
    views.sort();
    m_comboSort->addItems(views);
    // activated is sent for a choice by the user, not for setCurrentIndex(), so presetting the
    // boxes in OnInitDialog() loads nothing by itself.
    connect(m_comboType, &QComboBox::activated, this,
            [this] { m_commands.guarded("OnSelchangeType()", [this] { OnSelchangeType(); }); });
    connect(m_comboSort, &QComboBox::activated, this,
            [this] { m_commands.guarded("OnSelchangeSort()", [this] { OnSelchangeSort(); }); });

    // The album list sorts itself, so a row number says nothing about the shelf; the book's
    // position is kept as item data.
    m_listAlbum->modifyStyle(0, CPlayListCtrl::LVS_SINGLESEL | CPlayListCtrl::LVS_SORTASCENDING |
                                    CPlayListCtrl::LVS_NOCOLUMNHEADER);
    m_listAlbumRow->header()->setSectionsClickable(false);
    // No sorting here: the list shows the shelf's own order, which the move commands depend on.
    m_listMyList->modifyStyle(0, CPlayListCtrl::LVS_SINGLESEL | CPlayListCtrl::LVS_EDITLABELS |
                                     CPlayListCtrl::LVS_NOCOLUMNHEADER);
    m_listMyListRow->modifyStyle(0, CPlayListCtrl::LVS_EDITLABELS);
    m_listMyListRow->header()->setSectionsClickable(false);

    resize(kInitialClient);
}

namespace {

// Menu entries as actions of the dialog's commands; each popup runs the
// enabling pass before it shows (WM_INITMENUPOPUP).
void fillMenu(CMyListDlg *dialog, QMenu *top, const std::vector<MenuEntry> &topEntries) {
    // Calls itself for nested popups, and therefore captures itself by reference through a
    // std::function. It is gone when fillMenu() returns, so the connected lambdas take copies of
    // dialog, menu and id.
    const std::function<void(QMenu *, const std::vector<MenuEntry> &)> build =
        [&](QMenu *menu, const std::vector<MenuEntry> &entries) {
            for (const MenuEntry &entry : entries) {
                if (entry.id == 0) {
                    menu->addSeparator();
                } else if (entry.id < 0) {
                    build(menu->addMenu(QString::fromUtf8(entry.text)), entry.entries);
                } else {
                    QAction *action = menu->addAction(QString::fromUtf8(entry.text));
                    action->setObjectName(QString::number(entry.id));
                    action->setData(entry.id);
                    const int id = entry.id;
                    QObject::connect(action, &QAction::triggered, dialog,
                                     [dialog, id] { dialog->onCommand(id); });
                }
            }
            // WM_INITMENUPOPUP: the items take their commands' states.
            QObject::connect(menu, &QMenu::aboutToShow, dialog, [dialog, menu] {
                for (QAction *action : menu->actions()) {
                    bool ok = false;
                    // Separators and submenus carry no id and keep their state.
                    const int id = action->data().toInt(&ok);
                    if (!ok || id <= 0)
                        continue;
                    CCommandUI state(id);
                    // A command that nobody has claimed makes onUpdateCmdUI() return false, which
                    // greys its item.
                    action->setEnabled(dialog->onUpdateCmdUI(state) && state.isEnabled());
                }
            });
        };
    build(top, topEntries);
}

} // namespace

void CMyListDlg::createMenu() {
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName("138");
    for (const MenuEntry &popup : menu138())
        fillMenu(this, m_menuBar->addMenu(QString::fromUtf8(popup.text)), popup.entries);
    // The dialog grows by the height of the bar so that the client area keeps its 760 x 540: with
    // a bar of 22 the window becomes 760 x 562.
    const int menuHeight = m_menuBar->sizeHint().height();
    resize(kInitialClient.width(), kInitialClient.height() + menuHeight);
}

QMenu *CMyListDlg::makePopup(int index) {
    // at() throws for an index outside the four menus. The popup is a child of the dialog and
    // lives as long as it, unless the caller deletes it sooner.
    const MenuEntry &popup = menu138().at(std::size_t(index));
    auto *menu = new QMenu(QString::fromUtf8(popup.text), this);
    fillMenu(this, menu, popup.entries);
    return menu;
}

void CMyListDlg::OnInitDialog() {
    log(1, "CMyListDlg::OnInitDialog(): call");
    resetPreview();
    const CUIManager *ui = m_app.getUIManager();
    if (!ui || !ui->isAllowed(CUIManager::PlayListMenu)) {
        // The commands stay reachable through the buttons and the keyboard.
        const int menuHeight = m_menuBar->sizeHint().height();
        delete m_menuBar;
        // Cleared before the resize, because resizeEvent() reads it to decide where the client
        // area begins.
        m_menuBar = nullptr;
        resize(width(), height() - menuHeight);
    }
    initializeColumns();
    initializeLimitGuides();
    if (m_app.getProfileInt(mylist::keyText(mylist::PLAYLIST_CONTROLS_CUSTOM_COLOR)) != 0)
        applyCustomColors();
    for (CPlayListCtrlEx *list : {m_listAlbum, m_listMyList, m_listAlbumRow, m_listMyListRow}) {
        list->setExtendedStyle(list->getExtendedStyle() | CPlayListCtrl::LVS_EX_FULLROWSELECT);
        list->setDragPermission(true);
    }
    // Only the my-list side takes drops; albums can be dragged from but not dropped on.
    m_listMyList->setDropPermission(true);
    m_listMyListRow->setDropPermission(true);
    m_listAlbum->setDropPermission(false);
    m_listAlbumRow->setDropPermission(false);

    // The stored type and view select their items without regard to case;
    // m_strActiveSort keeps the stored text until the user picks a view.
    for (auto [combo, text] :
         {std::pair{m_comboType, &m_strActiveType}, std::pair{m_comboSort, &m_strActiveSort}}) {
        // An unknown text selects the first item. For the type, OnSelchangeType() below then
        // stores that item's text as the active type.
        const int found = combo->findText(QString::fromStdString(*text), Qt::MatchFixedString);
        combo->setCurrentIndex(found >= 0 ? found : 0);
    }
    m_tabPreview->addTab(QStringLiteral("サムネイル"));
    m_tabPreview->addTab(QStringLiteral("ムービー再生"));
    m_tabPreview->setCurrentIndex(m_bPreviewMoviePlay ? 1 : 0);
    if (auto *radio = qobject_cast<QRadioButton *>(
            control(m_nPreviewBackground == 1 ? mylist::BackgroundWhite : mylist::BackgroundBlack)))
        radio->setChecked(true);

    initializeNotify();
    // Does the first load. It reads the type back from the combo box, so the box has to be set
    // before.
    OnSelchangeType();
    updateButtons();
    updatePreview();
    // Comes last, when the menu bar has been kept or removed: it takes the current window size as
    // the lower limit and then restores the stored one.
    setUpLayout();
    log(1, "CMyListDlg::OnInitDialog(): finish");
}

void CMyListDlg::applyCustomColors() {
    CCustomColorManager *colours = m_app.getCustomColorManager();
    if (!colours)
        return;
    const std::pair<CPlayListCtrlEx *, int> lists[] = {
        {m_listAlbum, CCustomColorManager::AlbumList},
        {m_listAlbumRow, CCustomColorManager::AlbumListRow},
        {m_listMyList, CCustomColorManager::PlayList},
        {m_listMyListRow, CCustomColorManager::PlayListRow}};
    for (auto [list, key] : lists) {
        if (colours->applyColors(list, key))
            list->modifyStyle(0, CPlayListCtrl::LVS_OWNERDRAWFIXED);
    }
}

// ---- the frame's face and the commands ----

bool CMyListDlg::onCmdMsg(int id) {
    return m_commands.run(id);
}

// False tells the caller that the command is not handled here. A claimed command gives true in any
// case, and is disabled if its state could not be worked out, since the guard then leaves
// `enabled` empty.
bool CMyListDlg::onUpdateCmdUI(CCommandUI &ui) {
    if (!m_commands.isClaimed(ui.getID()))
        return false;
    std::optional<bool> enabled;
    m_commands.guarded("OnUpdateCmdUI()",
                       [&] { enabled = m_commands.isEnabled(ui.getID(), commandFacts()); });
    ui.Enable(enabled.value_or(false));
    return true;
}

void CMyListDlg::onCommand(int id) {
    m_commands.run(id);
}

// One snapshot serves all rules asked at the same moment. The facts from the widgets come first
// and those from the library last, so a library failure loses only the latter.
mylist::MyListCommandFacts CMyListDlg::commandFacts() {
    using Focus = mylist::MyListCommandFacts::Focus;
    mylist::MyListCommandFacts facts;
    const QWidget *focus = QApplication::focusWidget();
    // A menu opened from the keyboard takes the focus: the commands stay
    // those of the control that had it, as the context menus see them.
    if (qobject_cast<const QMenuBar *>(focus) || qobject_cast<const QMenu *>(focus))
        focus = m_lastFocus;
    facts.focus = focus == m_listAlbum       ? Focus::Albums
                  : focus == m_listAlbumRow  ? Focus::AlbumRows
                  : focus == m_listMyList    ? Focus::MyLists
                  : focus == m_listMyListRow ? Focus::MyListRows
                                             : Focus::Other;
    facts.albumsSelected = m_listAlbum->getSelectedCount();
    facts.albumRowsSelected = m_listAlbumRow->getSelectedCount();
    facts.myListsSelected = m_listMyList->getSelectedCount();
    facts.myListRowsSelected = m_listMyListRow->getSelectedCount();
    facts.albumView = m_strActiveSort;
    facts.importerEnabled = m_pImporter && m_pImporter->isEnabled();
    facts.modified = m_bModified;
    facts.hasLibrary = m_pLibrary != nullptr;
    facts.myListIndex = getSelectedData(m_listMyList);
    if (!m_pLibrary)
        return facts;
    // The shelf and row facts need the copy; a copy that lacks the type's
    // stack raises, which leaves them at "cannot move".
    m_commands.guarded("commandFacts()", [&] {
        CPlayListTool tool(m_app);
        ComPtr<IPlayListShelf> shelf = tool.getShelf(m_pLibrary.get(), m_strActiveType, "playlist");
        if (!shelf)
            return;
        facts.myListShelfBooks = int(bookCount(shelf.get()));
        if (facts.myListIndex < 0)
            return;
        ComPtr<IPlayListBook> book =
            tool.getBookAt(m_pLibrary.get(), m_strActiveType, "playlist", facts.myListIndex);
        facts.myListBookExists = book != nullptr;
        // loadRowList() shows the rows in the order of the book, so the list row can be used as
        // the row number in isUpRow() and isDownRow().
        const int row = getFirstSelected(m_listMyListRow);
        if (book && row >= 0 && facts.myListRowsSelected == 1) {
            facts.rowCanMoveUp = tool.isUpRow(book.get(), row);
            facts.rowCanMoveDown = tool.isDownRow(book.get(), row);
        }
    });
    return facts;
}

// Only the buttons are set here; menu items take their state when their popup opens. It has to be
// called after each change of focus, selection, edit flag or library.
void CMyListDlg::updateButtons() {
    const mylist::MyListCommandFacts facts = commandFacts();
    for (int id : {mylist::Update, mylist::MoveUp, mylist::MoveDown, mylist::AddRows,
                   mylist::DeleteButton}) {
        if (QWidget *button = control(id))
            button->setEnabled(m_commands.isEnabled(id, facts).value_or(false));
    }
}

bool CMyListDlg::hasFocusAndSelection(const CPlayListCtrl *list) const {
    return list && QApplication::focusWidget() == list && list->getSelectedCount() > 0;
}

int CMyListDlg::getFirstSelected(const CPlayListCtrl *list) const {
    return list ? list->getNextSelectedItem(-1) : -1;
}

// The data is what loadBookList() stored: the book's position in its shelf, not the row. -1 means
// no selection.
int CMyListDlg::getSelectedData(const CPlayListCtrl *list) const {
    const int item = getFirstSelected(list);
    return item < 0 ? -1 : int(list->getItemData(item));
}

// ---- hand-back and closing ----

bool CMyListDlg::applyLibrary() {
    if (!m_pLibrary)
        return false;
    // A hand-back that fails leaves the edits pending: the player keeps its
    // library and hears of nothing.
    if (!m_commands.guarded("applyLibrary()", [this] {
            if (m_handBack)
                m_handBack(m_pLibrary.get());
            else
                m_app.setLibrary(m_pLibrary.get());
        }))
        return false;
    // Posted only after the library has been set, so that these commands find the new one.
    if (CCommandWindowInterface *frame = m_app.getMainWindow()) {
        frame->postCommand(LoadPlayListCommand);
        frame->postCommand(SaveRecentMopCommand);
        frame->postCommand(RefreshPageCommand);
    }
    // Cleared only after a successful hand-back, and before reloadLists(), whose updateButtons()
    // then greys the Update button.
    m_bModified = false;
    // Taking the library may have changed it (a list type whose books all
    // read no rows is rebuilt from its restore file): the lists show it as
    // it now is, so that an edit acts on the book whose name is shown.
    reloadLists();
    return true;
}

// Closing hands back pending edits first. Without a copy there is nothing to hand back, and the
// dialog closes even if it is marked modified.
void CMyListDlg::OnClose() {
    // Edits that could not be handed back stay with the open dialog.
    if (m_bModified && m_pLibrary && !applyLibrary())
        return;
    // The main window hides the dialog; nothing of it is touched after this.
    if (CCommandWindowInterface *frame = m_app.getMainWindow())
        frame->sendCommand(ShowPlayListCommand);
}

void CMyListDlg::closeEvent(QCloseEvent *event) {
    // Qt must not close the window by itself: the Close command decides, and it can leave the
    // dialog open when the edits could not be handed back.
    event->ignore();
    m_commands.run(mylist::Close);
}

// ---- contents ----

bool CMyListDlg::fill(std::string_view where, const std::function<bool()> &work) {
    // An exception in the work counts as false, as guarded() logs it and returns before result is
    // set.
    bool result = false;
    m_commands.guarded(where, [&] { result = work(); });
    return result;
}

void CMyListDlg::initializeColumns() {
    for (CPlayListCtrl *list :
         {static_cast<CPlayListCtrl *>(m_listAlbum), static_cast<CPlayListCtrl *>(m_listMyList)}) {
        // Column 0 is deleted until none is left, since the remaining columns move up after each
        // deletion.
        while (list->deleteColumn(0)) {
        }
        list->insertColumn(0, "title", list->viewport()->width());
    }
    for (CPlayListCtrl *list : {static_cast<CPlayListCtrl *>(m_listAlbumRow),
                                static_cast<CPlayListCtrl *>(m_listMyListRow)}) {
        while (list->deleteColumn(0)) {
        }
    }
    CPlayListTool tool(m_app);
    const CPlayListParameters *columns = tool.getParameters(m_strActiveType);
    if (!columns)
        return;
    // Both row lists get the same columns in the order of the parameters. updateRowListItems()
    // counts cells in that same order, so the two must stay in step.
    for (const CPlayListParameter &column : *columns) {
        const QString label = QString::fromStdString(column.getLabel());
        m_listAlbumRow->insertColumn(m_listAlbumRow->getColumnCount(), label, column.getWidth());
        m_listMyListRow->insertColumn(m_listMyListRow->getColumnCount(), label, column.getWidth());
    }
}

void CMyListDlg::initializeLimitGuides() {
    int listsKey = 0, rowsKey = 0;
    if (!mylist::limitGuideKeys(m_strActiveType, listsKey, rowsKey))
        return;
    int lists = 0, rows = 0;
    optionInt(listsKey, lists);
    optionInt(rowsKey, rows);
    m_listMyList->setLimitGuide(lists);
    m_listMyListRow->setLimitGuide(rows);
}

bool CMyListDlg::loadBookList(CPlayListCtrl *list, const std::string &type,
                              const std::string &shelf) {
    if (!list)
        return false;
    // Emptied before the work, so a load that fails leaves an empty list, not old books with
    // positions that no longer fit.
    list->deleteAllItems();
    return fill("loadBookList()", [&] {
        if (!m_pLibrary)
            return false;
        CPlayListTool tool(m_app);
        ComPtr<IPlayListShelf> found = tool.getShelf(m_pLibrary.get(), type, shelf);
        if (!found)
            return false;
        ComPtr<IPlayListBooks> books;
        check(found->get_books(books.put()));
        LONG count = 0;
        if (books)
            check(books->get_count(&count));
        std::vector<std::pair<QString, LONG>> names;
        names.reserve(std::size_t(count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListBook> book;
            check(books->get_item(i, book.put()));
            // A missing book is left out, but the count goes on: with book 1 of three missing, the
            // others keep the positions 0 and 2.
            if (book)
                names.emplace_back(QString::fromStdString(tagNameOf(book.get())), i);
        }
        // A list that sorts itself puts each item after those that sort
        // before it or equal to it: handed over in that order already, every
        // item goes to the end instead of into the middle, and the order is
        // the same.
        if (list->getStyle() & CPlayListCtrl::LVS_SORTASCENDING)
            std::stable_sort(names.begin(), names.end(), [](const auto &a, const auto &b) {
                return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
            });
        // The row that insertItem() returns gets the shelf position as its data. In a sorting
        // list, a shelf of "b", "a" shows a with data 1 above b with data 0.
        for (const auto &[name, i] : names)
            list->setItemData(list->insertItem(list->getItemCount(), name), quintptr(i));
        return true;
    });
}

// Renews names in place, without emptying the list first. One number serves as row and as shelf
// position, which fits only a list shown in shelf order.
bool CMyListDlg::updateBookListItems(CPlayListCtrl *list, const std::string &type,
                                     const std::string &shelf, const std::vector<int> &positions) {
    if (!list)
        return false;
    return fill("updateBookListItems()", [&] {
        if (!m_pLibrary)
            return false;
        CPlayListTool tool(m_app);
        for (int position : positions) {
            ComPtr<IPlayListBook> book = tool.getBookAt(m_pLibrary.get(), type, shelf, position);
            if (!book)
                continue;
            list->setItemText(position, 0, QString::fromStdString(tagNameOf(book.get())));
            list->setItemData(position, quintptr(position));
        }
        return true;
    });
}

bool CMyListDlg::loadRowList(CPlayListCtrl *list, const std::string &type, const std::string &shelf,
                             int index) {
    if (!list)
        return false;
    list->deleteAllItems();
    return fill("loadRowList()", [&] {
        if (!m_pLibrary)
            return false;
        CPlayListTool tool(m_app);
        ComPtr<IPlayListBook> book = tool.getBookAt(m_pLibrary.get(), type, shelf, index);
        if (!book)
            return false;
        LONG count = 0;
        parameterRows(tool, book.get(), count);
        // Every item first, the cells afterwards.
        std::vector<int> positions;
        positions.reserve(std::size_t(count));
        for (LONG i = 0; i < count; ++i)
            positions.push_back(list->insertItem(int(i), QString()));
        // A failure in there is caught inside: the rows then stay in the list, with the cells not
        // yet filled left empty.
        return updateRowListItems(list, type, book.get(), positions);
    });
}

// Links columns to record fields by name: each column's field name is looked up in the type's map
// to get a field position, and the cells are read at those positions. This is worked out once,
// before the rows.
bool CMyListDlg::updateRowListItems(CPlayListCtrl *list, const std::string &type,
                                    IPlayListBook *book, const std::vector<int> &rows) {
    if (!list || !m_pLibrary)
        return false;
    return fill("updateRowListItems()", [&] {
        ComPtr<_VJPLNamedParameterMaps> maps = m_app.getNamedParameterMaps();
        ComPtr<_VJPLNamedParameterMap> map;
        if (maps)
            check(maps->getNamedItem(Bstr::fromUtf8(type), map.put()));
        CPlayListTool tool(m_app);
        const CPlayListParameters *columns = tool.getParameters(type);
        if (!columns || columns->empty())
            return false;
        // A column whose field the map does not know shows empty cells.
        std::vector<LONG> positions;
        for (const CPlayListParameter &column : *columns) {
            LONG position = -1;
            if (map)
                check(map->getNamedItem(Bstr::fromUtf8(column.getFieldName()), &position));
            positions.push_back(position);
        }
        ComPtr<IPlayListChapter> chapter =
            tool.getChapter(m_pLibrary.get(), book, CPlayListTool::ParameterChapter);
        if (!chapter)
            return false;
        ComPtr<IPlayListRows> rowList;
        check(chapter->get_rows(rowList.put()));
        LONG count = 0;
        if (rowList)
            check(rowList->get_count(&count));
        for (int r : rows) {
            // Rows that the book does not have are skipped, so a position that is out of date does
            // no harm.
            if (r < 0 || r >= count)
                continue;
            ComPtr<IPlayListRow> row;
            check(rowList->get_item(r, row.put()));
            ComPtr<IDispatch> recordObject;
            if (row)
                check(row->get_record(recordObject.put()));
            ComPtr<IKWBRecord> record = recordObject.as<IKWBRecord>();
            ComPtr<IKWBFields> fields;
            LONG fieldCount = 0;
            if (record) {
                check(record->get_fields(fields.put()));
                if (fields)
                    check(fields->get_count(&fieldCount));
            }
            for (std::size_t c = 0; c < positions.size(); ++c) {
                QString text;
                // Without a record the field count is 0, so each cell of the row is overwritten
                // with empty text instead of keeping an old value.
                if (positions[c] >= 0 && positions[c] < fieldCount) {
                    ComPtr<IKWBField> field;
                    check(fields->get_item(positions[c], field.put()));
                    Bstr value;
                    if (field)
                        check(field->get_value(value.put()));
                    text = QString::fromStdString(value.utf8());
                }
                list->setItemText(r, int(c), text);
            }
        }
        return true;
    });
}

void CMyListDlg::OnSelchangeType() {
    const int selected = m_comboType->currentIndex();
    if (selected < 0)
        return;
    m_strActiveType = m_comboType->itemText(selected).toStdString();
    setOption(mylist::PLAYLIST_ACTIVE_TYPE, m_strActiveType);
    // Columns before contents, because the cells are written into them. The importer is made
    // before the reload, whose updateButtons() asks whether it is enabled.
    initializeColumns();
    initializeLimitGuides();
    makeImporter();
    reloadLists();
}

// For each side the order is load, select, show rows: loading drops the selection, and the row
// list is filled from the selected book. Showing the rows first would only empty the row list.
void CMyListDlg::reloadLists() {
    loadBookList(m_listAlbum, m_strActiveType, m_strActiveSort);
    restoreActiveAlbum();
    showAlbumRows();
    loadBookList(m_listMyList, m_strActiveType, "playlist");
    restoreActivePlayList();
    showMyListRows();
    updateButtons();
    updatePreview();
}

void CMyListDlg::OnSelchangeSort() {
    const int selected = m_comboSort->currentIndex();
    if (selected < 0) {
        updateButtons();
        return;
    }
    m_strActiveSort = m_comboSort->itemText(selected).toStdString();
    setOption(mylist::PLAYLIST_ACTIVE_SORT, m_strActiveSort);
    // Only the album side depends on the view; the my lists stay as they are.
    loadBookList(m_listAlbum, m_strActiveType, m_strActiveSort);
    restoreActiveAlbum();
    showAlbumRows();
    updateButtons();
}

namespace {

// The first match without regard to case wins, so of two books named alike the second is not
// found.
int findText(const CPlayListCtrl *list, const QString &text) {
    for (int i = 0; i < list->getItemCount(); ++i) {
        if (list->getItemText(i, 0).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

void CMyListDlg::restoreActiveAlbum() {
    std::string name;
    getActiveAlbum(m_strActiveType, name);
    const int found = name.empty() ? -1 : findText(m_listAlbum, QString::fromStdString(name));
    // A name no longer in the list falls back to the first book. For an empty list selectItem()
    // refuses position 0 and nothing is selected.
    selectItem(m_listAlbum, std::max(found, 0));
}

void CMyListDlg::restoreActivePlayList() {
    std::string name;
    getActivePlayList(m_strActiveType, name);
    const int found = name.empty() ? -1 : findText(m_listMyList, QString::fromStdString(name));
    selectItem(m_listMyList, std::max(found, 0));
}

void CMyListDlg::showAlbumRows() {
    const int selected = getFirstSelected(m_listAlbum);
    if (selected < 0) {
        m_listAlbumRow->deleteAllItems();
        updateButtons();
        return;
    }
    // The name is stored so that restoreActiveAlbum() finds the book again after a reload, when
    // positions may have changed.
    setActiveAlbum(m_strActiveType, m_listAlbum->getItemText(selected, 0).toStdString());
    // Loaded by the stored shelf position, since the row number in the sorted list can belong to
    // another book.
    loadRowList(m_listAlbumRow, m_strActiveType, m_strActiveSort,
                int(m_listAlbum->getItemData(selected)));
    updateButtons();
}

void CMyListDlg::showMyListRows() {
    const int selected = getFirstSelected(m_listMyList);
    if (selected < 0) {
        m_listMyListRow->deleteAllItems();
        updateButtons();
        return;
    }
    setActivePlayList(m_strActiveType, m_listMyList->getItemText(selected, 0).toStdString());
    loadRowList(m_listMyListRow, m_strActiveType, "playlist",
                int(m_listMyList->getItemData(selected)));
    updateButtons();
}

bool CMyListDlg::selectItem(CPlayListCtrl *list, int position) {
    if (!list || position < 0 || position >= list->getItemCount())
        return false;
    list->setItemState(position, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    updateButtons();
    updatePreview();
    return true;
}

bool CMyListDlg::selectItemByText(CPlayListCtrl *list, const QString &text) {
    if (!list)
        return false;
    const int found = findText(list, text);
    if (found < 0)
        return false;
    // Focus first: the move and delete states worked out in selectItem() count a selection only in
    // the focused list.
    list->setFocus();
    selectItem(list, found);
    list->ensureVisible(found);
    return true;
}

// Each known type has its own setting keys for album and my list. True only says that the type is
// known, not that a name was stored for it.
bool CMyListDlg::getActiveAlbum(const std::string &type, std::string &name) const {
    int album = 0, myList = 0;
    if (!mylist::activeKeys(type, album, myList))
        return false;
    optionText(album, name);
    return true;
}

bool CMyListDlg::getActivePlayList(const std::string &type, std::string &name) const {
    int album = 0, myList = 0;
    if (!mylist::activeKeys(type, album, myList))
        return false;
    optionText(myList, name);
    return true;
}

bool CMyListDlg::setActiveAlbum(const std::string &type, const std::string &name) {
    int album = 0, myList = 0;
    if (!mylist::activeKeys(type, album, myList))
        return false;
    setOption(album, name);
    return true;
}

bool CMyListDlg::setActivePlayList(const std::string &type, const std::string &name) {
    int album = 0, myList = 0;
    if (!mylist::activeKeys(type, album, myList))
        return false;
    setOption(myList, name);
    return true;
}

// ---- focus and mouse ----

bool CMyListDlg::eventFilter(QObject *watched, QEvent *event) {
    // No event is swallowed: all paths return false, so the widgets still handle what they get.
    if (watched == m_client) {
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent *>(event)->size();
            m_commands.guarded("OnSize()", [&] { OnSize(size.width(), size.height()); });
            return false;
        }
        return onMouse(event);
    }
    if (event->type() == QEvent::FocusIn) {
        for (CPlayListCtrlEx *list : {m_listAlbum, m_listMyList, m_listAlbumRow, m_listMyListRow}) {
            if (watched == list)
                m_commands.guarded("OnSetFocus()", [&] { onFocus(list); });
        }
    }
    return false;
}

void CMyListDlg::onFocus(CPlayListCtrlEx *list) {
    // Each pointer keeps the last focused list of its group, and stays set when the focus goes to
    // a button. The list of my lists, for instance, becomes the active book list and the active
    // my-list side, but leaves the active row list alone.
    m_pLastFocusList = list;
    if (list == m_listAlbumRow || list == m_listMyListRow)
        m_pActiveRowList = list;
    if (list == m_listAlbum || list == m_listMyList)
        m_pActiveBookList = list;
    if (list == m_listMyList || list == m_listMyListRow)
        m_pActiveMyListSide = list;
    updateButtons();
    if (list == m_listAlbumRow || list == m_listMyListRow)
        updatePreview();
}

bool CMyListDlg::onMouse(QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseMove)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    const PainPoint point{global.x(), global.y()};
    // The position of the event, not of the system's pointer.
    m_windows.setPointer(&point);
    PainWindow bar = QtPainWindowSystem::window(m_staticLine);
    m_commands.guarded("OnMouse()", [&] {
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // The tracker works as a state: a press that it accepts swaps it for a dragging one,
            // and an accepted release for an idle one. end() is called on the old one before it is
            // replaced.
            if (m_tracker->onButton(true, bar, point)) {
                m_tracker->end();
                m_tracker.reset();
                m_tracker = m_factory.createTracker(CPainFactory::Drag, point, &m_split);
            }
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            if (m_tracker->onButton(false, bar, point)) {
                m_tracker->end();
                m_tracker.reset();
                m_tracker = m_factory.createTracker(CPainFactory::Idle, point, &m_split);
            }
        } else if (type == QEvent::MouseMove) {
            // No cursor question while the mouse is captured for a drag.
            if (mouse->buttons() == Qt::NoButton &&
                !m_tracker->onSetCursor(QtPainWindowSystem::window(m_client), HTCLIENT, bar))
                m_client->unsetCursor();
            bool changed = false;
            m_tracker->onMouseMove(changed);
            if (changed) {
                m_staticMyList->update();
                PainRect barRect, first;
                m_windows.getWindowRect(bar, barRect);
                if (m_split.first)
                    m_split.first->getRect(first);
                // Stored relative to the top of the upper pane, not of the window: a bar at 330
                // under a pane that begins at 174 gives 156. setUpLayout() reads it back as the
                // start position.
                setOption(mylist::PLAYLIST_SPLITER_POSITION,
                          std::to_string(barRect.top - first.top));
            }
        }
        // m_tracker is used without checks elsewhere, so it must not stay null if the factory made
        // none.
        if (!m_tracker)
            m_tracker = m_factory.createTracker(CPainFactory::Null, point, nullptr);
    });
    // The pointer refers to a local of this call and has to be withdrawn before it returns.
    m_windows.setPointer(nullptr);
    return false;
}

// ---- layout ----

int CMyListDlg::headerHeight(const CPlayListCtrl *list) const {
    return list->header()->sizeHint().height();
}

void CMyListDlg::setUpLayout() {
    const PainWindow client = QtPainWindowSystem::window(m_client);
    const auto pane = [&](int id) {
        return m_builder.makeWindowPane(m_windows.getDlgItem(client, id));
    };
    // One row: a split of a head (combo box or label) over a book list, and a row list.
    const auto row = [&](int head, int body, int rows) {
        std::vector<CPainBuilder::Entry> split;
        split.push_back({pane(head), CPainBuilder::Head});
        split.push_back({pane(body), CPainBuilder::Body});
        std::vector<CPainBuilder::Entry> entries;
        entries.push_back(
            {m_builder.makeContainer(CPainBuilder::SplitKind, true, client, std::move(split)), 0});
        entries.push_back({pane(rows), 0});
        return m_builder.makeContainer(CPainBuilder::ListKind, true, client, std::move(entries));
    };
    // These rows belong to the dialog, and m_split refers to them by plain pointers for the bar's
    // tracker.
    m_upperRow = row(ComboSort, ListAlbum, ListAlbumRow);
    m_lowerRow = row(StaticMyList, ListMyList, ListMyListRow);
    m_split = {};
    m_split.parent = client;
    m_split.bar = QtPainWindowSystem::window(m_staticLine);
    m_split.first = m_upperRow.get();
    m_split.second = m_lowerRow.get();
    m_split.vertical = true;
    m_split.secondMinimum = 2 * headerHeight(m_listAlbumRow);
    m_split.firstMinimum = 2 * headerHeight(m_listMyListRow);
    int position = -1;
    const bool stored = optionInt(mylist::PLAYLIST_SPLITER_POSITION, position);
    position = clampStored(position);
    m_split.position = stored ? position : 0;
    // The flag is set only for a stored position other than -1; a missing or unreadable one gives
    // position 0 without the flag.
    m_split.flags = stored && position != -1 ? PainTrackInformation::PlaceAtPosition : 0;

    m_tracker->end();
    m_tracker.reset();
    const PainPoint cursor = m_windows.getCursorPos();
    m_tracker = m_factory.createTracker(CPainFactory::IdleAtPosition, cursor, &m_split);
    if (!m_tracker)
        m_tracker = m_factory.createTracker(CPainFactory::Null, cursor, nullptr);

    // Taken before the stored size is restored, so this is the size that the template gave, the
    // lower limit for later.
    m_initialSize = size();
    PainTrackInformation right;
    right.parent = client;
    {
        std::vector<CPainBuilder::Entry> parts;
        parts.push_back({m_builder.makeIdList(client, false, {ListAlbumRow, ListMyListRow}),
                         CPainBuilder::Body});
        parts.push_back({m_builder.makeNoMoveTop(
                             client, m_builder.makeGroup(client, ButtonFrame,
                                                         {mylist::MoveUp, mylist::MoveDown,
                                                          mylist::DeleteButton, mylist::AddRows})),
                         CPainBuilder::Tail});
        // Released because PainTrackInformation takes plain pointers; they belong to the sizer
        // once it exists, and to this method until then.
        right.first =
            m_builder.makeContainer(CPainBuilder::SplitKind, false, client, std::move(parts))
                .release();
    }
    right.second = m_builder.makeEmptyPane().release();
    right.vertical = false;
    // With the template's sizes this is 438 + 92 = 530.
    right.firstMinimum = m_listAlbumRow->width() + control(ButtonFrame)->width();
    right.flags = PainTrackInformation::MinimumInWindow;
    PainTrackInformation lower;
    lower.parent = client;
    // A second lower row over the same windows, since this one is given away to the sizer while
    // m_lowerRow stays with the dialog for the bar.
    lower.first = row(StaticMyList, ListMyList, ListMyListRow).release();
    lower.second = m_builder.makeEmptyPane().release();
    lower.vertical = true;
    lower.firstMinimum = 2 * headerHeight(m_listMyListRow);
    lower.flags = PainTrackInformation::MinimumInWindow;
    m_sizer.reset();
    m_sizer = m_factory.createSizer(lower, right);
    if (!m_sizer) {
        // The sizer takes over the panes only when it is made.
        delete right.first;
        delete right.second;
        delete lower.first;
        delete lower.second;
        m_sizer = m_factory.createNullSizer();
    }
    // The window never gets smaller than the template made it, nor than the
    // attached panes' minimums.
    QtPainWindowSystem::applyMinimumSize(*m_sizer, m_client);
    // What the window has beyond the client area, such as the menu bar. Adding it turns the
    // client's minimum into one for the window.
    const QSize frame = size() - m_client->size();
    setMinimumSize(m_initialSize.expandedTo(m_client->minimumSize() + frame));
    // Cleared because the window now carries the limit; otherwise it would also bound the geometry
    // that resizeEvent() gives the client.
    m_client->setMinimumSize(0, 0);
    restoreWindowSize();
}

void CMyListDlg::restoreWindowSize() {
    int width = -1, height = -1;
    optionInt(mylist::PLAYLIST_WINDOW_WIDTH, width);
    optionInt(mylist::PLAYLIST_WINDOW_HEIGHT, height);
    // The stored values are client sizes; the window adds what lies around
    // the client area (the menu bar).
    const QSize frame = size() - m_client->size();
    // Missing settings stay at -1, and the next line raises them to the initial size. A stored 900
    // x 700 with a menu bar of 22 asks for 900 x 722, which the screen size then limits.
    QSize wanted(clampStored(width) + frame.width(), clampStored(height) + frame.height());
    wanted = wanted.expandedTo(m_initialSize);
    const QScreen *display = screen() ? screen() : QGuiApplication::primaryScreen();
    if (display)
        wanted = wanted.boundedTo(display->availableGeometry().size());
    resize(wanted);
}

// The menu bar and the client area are placed by hand here, and the client's own resize then
// reaches OnSize() through eventFilter().
void CMyListDlg::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), menuHeight);
    m_client->setGeometry(0, menuHeight, width(), std::max(height() - menuHeight, 0));
}

void CMyListDlg::OnSize(int cx, int cy) {
    bool changed = false;
    m_sizer->update(changed);
    if (!changed)
        return;
    PainRect albums, rows;
    m_windows.getWindowRect(QtPainWindowSystem::window(m_listAlbum), albums);
    m_windows.getWindowRect(QtPainWindowSystem::window(m_listAlbumRow), rows);
    // The bar spans both lists: in the template from 8 to 214 + 438 = 652, which is the 644 of the
    // table.
    m_staticLine->resize(albums.united(rows).width(), m_staticLine->height());
    for (int id : {mylist::MoveUp, mylist::MoveDown, mylist::DeleteButton, mylist::AddRows})
        control(id)->update();
    // A minimised window has no client area: the size to come back to is
    // the last real one.
    if (cx <= 0 || cy <= 0)
        return;
    setOption(mylist::PLAYLIST_WINDOW_WIDTH, std::to_string(cx));
    setOption(mylist::PLAYLIST_WINDOW_HEIGHT, std::to_string(cy));
}

// ---- settings and helpers ----

void CMyListDlg::log(int level, std::string_view text) const {
    m_app.writeLog(level, text);
}

bool CMyListDlg::optionText(int id, std::string &value) const {
    const CSettingsStore *store = m_app.getOptionStore();
    return store && store->getString(mylist::keyText(id), value);
}

// The whole text must be a number. "+12" gives 12, while "12px" and an empty text give false and
// leave value alone, so the callers' preset defaults stay.
bool CMyListDlg::optionInt(int id, int &value) const {
    std::string text;
    if (!optionText(id, text))
        return false;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // from_chars() does not accept a leading plus sign.
    if (first != last && *first == '+')
        ++first;
    int number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || first == last)
        return false;
    value = number;
    return true;
}

void CMyListDlg::setOption(int id, std::string_view value) {
    if (CSettingsStore *store = m_app.getOptionStore())
        store->setString(mylist::keyText(id), value);
}

// Searches the client area by object name. The result is null before createControls() and for ids
// without a control, such as commands found only in menus.
QWidget *CMyListDlg::control(int id) const {
    return m_client ? m_client->findChild<QWidget *>(QString::number(id)) : nullptr;
}

// A book without the chapter or without rows gives a null result and count 0, so a caller can loop
// up to count without looking at the pointer.
ComPtr<IPlayListRows> CMyListDlg::parameterRows(CPlayListTool &tool, IPlayListBook *book,
                                                LONG &count) const {
    count = 0;
    ComPtr<IPlayListRows> rows;
    if (ComPtr<IPlayListChapter> chapter =
            tool.getChapter(m_pLibrary.get(), book, CPlayListTool::ParameterChapter))
        check(chapter->get_rows(rows.put()));
    if (rows)
        check(rows->get_count(&count));
    return rows;
}
