// The My List dialog's operations besides the edits: the preview with its
// tabs and background, the context menus with the "移動(&M)" popup and the
// moves to the top and bottom, select all, the property launches and the
// sizing limit.
#include "mylist/MyListDlg.h"

#include "mylist/MyListKeys.h"

#include "app/LumoraPlayer2App.h"
#include "flash/ShockwaveFlash.h"
#include "kivcom/com.h"
#include "kivshell/confine.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabBar>

#include <algorithm>
#include <filesystem>
#include <set>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

constexpr const char *MyListShelf = "playlist";
// The "移動(&M)" popup holds positions 0 .. 499.
constexpr int MovePositions = 500;
// The highest position also stands for "the end": OnMoveMyListTo() turns it into -1, and
// moveMenuEntries() names at most 499 my lists so that the id after them still fits the range.
constexpr int LastMovePosition = MovePositions - 1;

// The text of a record field; "" for a position the record lacks.
std::string fieldText(IPlayListRow *row, LONG position) {
    // updatePreview() passes -1 when the type's parameter map is missing, which ends here as an
    // empty text instead of a failing call.
    if (!row || position < 0)
        return {};
    ComPtr<IDispatch> recordObject;
    check(row->get_record(recordObject.put()));
    ComPtr<IKWBRecord> record = recordObject.as<IKWBRecord>();
    if (!record)
        return {};
    ComPtr<IKWBFields> fields;
    check(record->get_fields(fields.put()));
    LONG count = 0;
    if (fields)
        check(fields->get_count(&count));
    // A record may have fewer fields than the map expects. With 5 fields, position 5 is already
    // outside, since positions count from 0. Without fields the count stays 0 and every position
    // ends here.
    if (position >= count)
        return {};
    ComPtr<IKWBField> field;
    check(fields->get_item(position, field.put()));
    Bstr value;
    if (field)
        check(field->get_value(value.put()));
    return value.utf8();
}

} // namespace

void CMyListDlg::claimApplyCommands() {
    using namespace mylist;
    // One handler takes the whole id range, as the id itself carries the target position. The top
    // and bottom commands below have ids of their own and reuse the handler with the first and
    // last id of the range.
    m_commands.claim(
        MoveMyListToFirst, [this](int id) { OnMoveMyListTo(id); }, MoveMyListToLast);
    m_commands.claim(MoveMyListTop, [this](int) { OnMoveMyListTo(MoveMyListToFirst); });
    m_commands.claim(MoveMyListBottom, [this](int) { OnMoveMyListTo(MoveMyListToLast); });
    m_commands.claim(SelectAll, [this](int) { OnSelectAll(); });
    m_commands.claim(BookProperties, [this](int) { OnBookProperties(); });
    m_commands.claim(ItemProperties, [this](int) { OnItemProperties(); });
    for (int id : {BackgroundBlack, BackgroundWhite})
        m_commands.claim(id, [this](int) { OnPreviewBackground(); });
}

void CMyListDlg::connectControls() {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus that goes to the menu bar, to another window or to nothing leaves m_lastFocus
        // alone, so it keeps naming the control of this dialog that was used before a menu opened.
        if (now && now->window() == this && !qobject_cast<QMenuBar *>(now))
            m_lastFocus = now;
    });
    for (int id : {mylist::BackgroundBlack, mylist::BackgroundWhite}) {
        // clicked() comes from the user's action and not from setChecked(), so setting the button
        // in code stores no option.
        if (auto *radio = qobject_cast<QRadioButton *>(control(id)))
            connect(radio, &QRadioButton::clicked, this, [this, id] { onCommand(id); });
    }
    // Unlike clicked(), currentChanged() also fires when code changes the index, so
    // selectPreviewTab() runs this handler too if it really switches the tab.
    connect(m_tabPreview, &QTabBar::currentChanged, this, [this] {
        m_commands.guarded("OnSelchangePreviewTab()", [this] { OnSelchangePreviewTab(); });
    });
    for (CPlayListCtrlEx *list : {m_listAlbum, m_listMyList, m_listAlbumRow, m_listMyListRow}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &at) {
            // A scroll area reports the position in the coordinates of its viewport. Mapping from
            // the list itself would put the menu off by the frame and header.
            const QPoint global = list->viewport()->mapToGlobal(at);
            m_commands.guarded("OnContextMenu()", [&] { OnContextMenu(list, global); });
        });
    }
    connect(m_listMyList, &CPlayListCtrl::labelEditEnded, this,
            [this](int item, const QString &text, bool accepted) {
                m_commands.guarded("OnEndLabelEditMyList()",
                                   [&] { OnEndLabelEditMyList(item, text, accepted); });
            });
    connect(m_listMyListRow, &CPlayListCtrl::labelEditEnded, this,
            [this](int item, const QString &text, bool accepted) {
                m_commands.guarded("OnEndLabelEditMyListRow()",
                                   [&] { OnEndLabelEditMyListRow(item, text, accepted); });
            });
}

// ---- preview ----

void CMyListDlg::resetPreview() {
    // updatePreview() skips a path equal to this one. Forgetting it lets the next update load the
    // same file again.
    m_strPreviewMovie.clear();
    if (!m_previewSink && m_flashPreview && m_flashPreview->IsWindow())
        m_flashPreview->SetMenu(false);
}

void CMyListDlg::selectPreviewTab() {
    m_tabPreview->setCurrentIndex(m_bPreviewMoviePlay ? 1 : 0);
}

// Sets the colour on the control only. A preview sink gets the colour with each load instead, so
// with a sink a change of background shows at the next load.
void CMyListDlg::applyPreviewBackground() {
    if (!m_previewSink && m_flashPreview && m_flashPreview->IsWindow())
        m_flashPreview->SetBackgroundColor(m_nPreviewBackground == 1 ? 0xFFFFFF : 0);
}

QStringList CMyListDlg::previewFolders() const {
    QStringList folders;
    // A row's thumbnail and movie lie in the type's album or import folders,
    // all below the type's folder.
    if (ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(m_strActiveType)) {
        Bstr name;
        check(parameter->get_FolderName(name.put()));
        folders << QString::fromStdString(
            m_app.resolvePath(name.utf8(), CLumoraPlayer2App::BaseData));
    }
    // The two configured movies may lie outside the type's folder, so their own folders are added.
    // An unset path adds none, and a type without creation parameters leaves only these folders.
    for (const std::string *movie : {&m_strSubstituteMoviePath, &m_strNoFileInfoMoviePath}) {
        if (!movie->empty())
            folders << QString::fromStdString(std::filesystem::path(*movie).parent_path().string());
    }
    return folders;
}

void CMyListDlg::loadPreview(const std::string &movie) {
    const auto load = [this](const std::string &name) {
        const QStringList folders = previewFolders();
        if (m_previewSink) {
            m_previewSink(name, m_nPreviewBackground == 1 ? 0xFFFFFF : 0, folders);
        } else if (m_flashPreview && m_flashPreview->IsWindow()) {
            // The folders have to be known before the movie is loaded, because it is loaded
            // against them.
            m_flashPreview->SetMovieFolders(folders);
            m_flashPreview->LoadMovie(0, QString::fromStdString(name));
        }
    };
    // A movie the control refuses empties the preview, so that it never shows
    // the row before; the fill or selection that asked for it goes on.
    try {
        applyPreviewBackground();
        load(movie);
    } catch (const std::exception &e) {
        log(3, "CMyListDlg::updatePreview(): " + movie + ": " + e.what());
        // Emptying the preview is itself a load of "", so a second try after that failed would
        // only repeat the same call.
        if (movie.empty())
            return;
        try {
            // A failure here is only logged as well, so no standard exception from the control
            // reaches the caller of loadPreview().
            load({});
        } catch (const std::exception &again) {
            log(3, std::string("CMyListDlg::updatePreview(): the preview cannot be emptied: ") +
                       again.what());
        }
    }
}

// Goes from the active row list to the selected book, its focused row and the field for the open
// tab, and ends with one path to show. The substitute movie is used when the type is not
// "LinkMovie", no library is open or no book is selected. A missing book or a focus outside the
// rows leaves the preview as it is.
void CMyListDlg::updatePreview() {
    const auto substitute = [this] {
        if (m_strPreviewMovie != m_strSubstituteMoviePath) {
            m_strPreviewMovie = m_strSubstituteMoviePath;
            loadPreview(m_strPreviewMovie);
        }
    };
    if (m_strActiveType != "LinkMovie" || !m_pLibrary) {
        substitute();
        return;
    }
    int index = -1;
    std::string shelf;
    if (m_pActiveRowList == m_listAlbumRow) {
        index = getSelectedData(m_listAlbum);
        shelf = m_strActiveSort;
    } else if (m_pActiveRowList == m_listMyListRow) {
        index = getSelectedData(m_listMyList);
        shelf = MyListShelf;
    }
    // The index is also still -1 when neither of the two row lists is active, so that case shows
    // the substitute movie too.
    if (index < 0) {
        substitute();
        return;
    }
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> book = tool.getBookAt(m_pLibrary.get(), m_strActiveType, shelf, index);
    if (!book)
        return;
    LONG count = 0;
    ComPtr<IPlayListRows> rows = parameterRows(tool, book.get(), count);
    const int focused = m_pActiveRowList->getFocusedItem();
    // The focus is a position in the list control, while the count comes from the book. Both ends
    // are checked before the position is used to fetch a row.
    if (focused < 0 || focused >= count)
        return;
    ComPtr<IPlayListRow> row;
    check(rows->get_item(focused, row.put()));
    // Both positions stay -1 without a map for the type, and fieldText() then gives "".
    LONG movie = -1, thumbnail = -1;
    if (ComPtr<_VJPLNamedParameterMaps> maps = m_app.getNamedParameterMaps()) {
        ComPtr<_VJPLNamedParameterMap> map;
        check(maps->getNamedItem(Bstr::fromUtf8(m_strActiveType), map.put()));
        if (map) {
            check(map->getNamedItem(Bstr::fromUtf8("movieName"), &movie));
            check(map->getNamedItem(Bstr::fromUtf8("thumbnailJPGPath"), &thumbnail));
        }
    }
    ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(m_strActiveType);
    if (!parameter)
        return;
    Bstr folderName;
    check(parameter->get_FolderName(folderName.put()));
    const std::string folder = m_app.resolvePath(folderName.utf8(), CLumoraPlayer2App::BaseData);
    const std::string value = fieldText(row.get(), m_bPreviewMoviePlay ? movie : thumbnail);
    // The row names a file of the type's folder; one that leaves the folder
    // is shown as missing.
    std::string path;
    const kiv::shell::ConfinedPath confined = kiv::shell::confine(folder, value);
    if (!confined) {
        log(3, "CMyListDlg::updatePreview(): \"" + value + "\" is not a file of the folder " +
                   folder + ": " + std::string(kiv::shell::describe(confined.error)));
        path = m_strNoFileInfoMoviePath;
    } else {
        // The overload with an error code does not throw: a path that cannot be examined counts as
        // no regular file and shows the no-file movie.
        std::error_code error;
        path = std::filesystem::is_regular_file(confined.path, error) ? confined.path
                                                                      : m_strNoFileInfoMoviePath;
    }
    if (path == m_strPreviewMovie)
        return;
    // The path is stored before the load, and loadPreview() keeps a refusal to itself. A movie the
    // control refuses is therefore not tried again at each update, only after the path has changed
    // or was cleared.
    m_strPreviewMovie = path;
    loadPreview(m_strPreviewMovie);
}

void CMyListDlg::OnSelchangePreviewTab() {
    const int selected = m_tabPreview->currentIndex();
    // Set before updatePreview() runs, which reads the movie field of the row when this is true
    // and the thumbnail field otherwise.
    m_bPreviewMoviePlay = selected == 1;
    // Both tabs can end at the same one of these two movies. Clearing the path makes
    // updatePreview() load it afresh for the new tab instead of skipping it as already shown.
    if (m_strPreviewMovie == m_strSubstituteMoviePath ||
        m_strPreviewMovie == m_strNoFileInfoMoviePath)
        m_strPreviewMovie.clear();
    // A tab bar without a current tab gives -1, which must not overwrite the stored mode.
    if (selected == 0 || selected == 1)
        setOption(mylist::PLAYLIST_PREVIEW_MODE, selected == 1 ? "MoviePlay" : "Thumbnail");
    updatePreview();
}

void CMyListDlg::OnPreviewBackground() {
    const auto *white = qobject_cast<QRadioButton *>(control(mylist::BackgroundWhite));
    // Black is the fallback: a missing button gives 0 just as an unchecked one does.
    m_nPreviewBackground = white && white->isChecked() ? 1 : 0;
    setOption(mylist::PLAYLIST_PREVIEW_BACKGROUND_TYPE, std::to_string(m_nPreviewBackground));
    applyPreviewBackground();
}

// ---- context menus and my-list moves ----

int CMyListDlg::lastSelectedMyList() const {
    // With several my lists selected, the one the enumeration gives last is used; -1 means that
    // none is selected.
    int last = -1;
    if (std::unique_ptr<CItemEnumerater> selected = m_listMyList->getSelectedItems()) {
        for (; !selected->isEnd(); selected->next())
            last = selected->getItem();
    }
    return last;
}

std::vector<std::pair<int, QString>> CMyListDlg::moveMenuEntries() const {
    std::set<int> skipped;
    if (std::unique_ptr<CItemEnumerater> selected = m_listMyList->getSelectedItems()) {
        for (; !selected->isEnd(); selected->next()) {
            // A move to a my list's own place or to the one right after it changes nothing, so
            // both are left out. With five my lists and number 2 selected, the entries are 0, 1
            // and 4, then a separator and "末尾" for position 5.
            skipped.insert(selected->getItem());
            skipped.insert(selected->getItem() + 1);
        }
    }
    const int count = std::min(m_listMyList->getItemCount(), LastMovePosition);
    std::vector<std::pair<int, QString>> entries;
    for (int i = 0; i < count; ++i) {
        if (!skipped.contains(i))
            entries.emplace_back(mylist::MoveMyListToFirst + i, m_listMyList->getItemText(i, 0));
    }
    // With the last my list selected, its position plus one equals the count, so the separator and
    // "末尾" are both dropped.
    if (!skipped.contains(count)) {
        entries.emplace_back(0, QString());
        entries.emplace_back(mylist::MoveMyListToFirst + count, QStringLiteral("末尾"));
    }
    return entries;
}

QMenu *CMyListDlg::contextMenu(QWidget *list) {
    // The dialog keeps one popup at a time. A menu returned by an earlier call is gone from here
    // on, so callers must not hold on to it.
    delete m_contextMenu;
    m_contextMenu = nullptr;
    if (list == m_listAlbum) {
        showAlbumRows();
        m_contextMenu = makePopup(0);
    } else if (list == m_listMyList) {
        showMyListRows();
        m_contextMenu = makePopup(1);
        QAction *properties = nullptr;
        for (QAction *action : m_contextMenu->actions()) {
            // The properties command is the anchor for the popup and is found by its id. If it
            // were not there, the null anchor would make Qt append the popup and the separator at
            // the end.
            if (action->data().toInt() == mylist::BookProperties)
                properties = action;
        }
        // The popup is a child of the context menu and is deleted with it, so it needs no cleanup
        // of its own.
        auto *move = new QMenu(QStringLiteral("移動(&M)"), m_contextMenu);
        for (const auto &[id, text] : moveMenuEntries()) {
            if (id == 0) {
                move->addSeparator();
                continue;
            }
            QAction *action = move->addAction(text);
            action->setObjectName(QString::number(id));
            action->setData(id);
            connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
        }
        m_contextMenu->insertMenu(properties, move);
        // Inserted before the same anchor as the popup, the separator lands between the two: move
        // popup, separator, properties.
        m_contextMenu->insertSeparator(properties);
    } else if (list == m_listAlbumRow || list == m_listMyListRow) {
        m_contextMenu = makePopup(2);
    }
    return m_contextMenu;
}

void CMyListDlg::OnContextMenu(QWidget *list, const QPoint &global) {
    // Any widget other than the four lists gives no menu, and nothing is opened.
    if (QMenu *menu = contextMenu(list))
        menu->exec(global);
}

void CMyListDlg::OnMoveMyListTo(int id) {
    const int from = lastSelectedMyList();
    if (from < 0)
        return;
    // The last id is "末尾" (or the bottom command): the end, however many my
    // lists there are beyond the popup's positions.
    const int to = id - mylist::MoveMyListToFirst;
    // The top command gives 0. With five my lists "末尾" gives 5, which is passed on as it is; from
    // 499 up, -1 is passed for the end.
    moveMyList(from, to >= LastMovePosition ? -1 : to);
}

void CMyListDlg::OnSelectAll() {
    // The rows of the my list are asked first. Without focus and a selection in either row list,
    // nothing is selected.
    if (hasFocusAndSelection(m_listMyListRow))
        m_listMyListRow->selectAll();
    else if (hasFocusAndSelection(m_listAlbumRow))
        m_listAlbumRow->selectAll();
}

// ---- properties ----

void CMyListDlg::OnBookProperties() {
    std::string shelf;
    CPlayListCtrl *list = nullptr;
    if (m_pActiveBookList == m_listAlbum) {
        shelf = m_strActiveSort;
        list = m_listAlbum;
    } else if (m_pActiveBookList == m_listMyList) {
        shelf = MyListShelf;
        list = m_listMyList;
    } else {
        return;
    }
    const int index = getSelectedData(list);
    if (index < 0 || !m_pLibrary)
        return;
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> book = tool.getBookAt(m_pLibrary.get(), m_strActiveType, shelf, index);
    // Without a book the attribute chapter stays empty too, and the dialog is still opened, as it
    // can show that there is no book.
    ComPtr<IPlayListChapter> attributes =
        book ? tool.getChapter(m_pLibrary.get(), book.get(), CPlayListTool::AttributeChapter)
             : nullptr;
    const bool readOnly = !hasFocusAndSelection(m_listMyList);
    // A dialog that applied no changes ends the command here, so the list is not reloaded and
    // nothing is marked as modified.
    if (!prompts().bookProperties(this, readOnly, m_pLibrary.get(), book.get(), attributes.get()))
        return;
    tool.setBookUpdated(book.get());
    loadBookList(m_listMyList, m_strActiveType, MyListShelf);
    restoreActivePlayList();
    setModified();
    updateButtons();
}

void CMyListDlg::OnItemProperties() {
    std::string shelf;
    CPlayListCtrl *books = nullptr;
    if (m_pActiveRowList == m_listAlbumRow) {
        shelf = m_strActiveSort;
        books = m_listAlbum;
    } else if (m_pActiveRowList == m_listMyListRow) {
        shelf = MyListShelf;
        books = m_listMyList;
    } else {
        return;
    }
    const int index = getSelectedData(books);
    if (index < 0 || !m_pLibrary)
        return;
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> book = tool.getBookAt(m_pLibrary.get(), m_strActiveType, shelf, index);
    if (!book || m_pActiveRowList->getSelectedCount() == 0)
        return;
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(m_pLibrary.get(), book.get(), CPlayListTool::ParameterChapter);
    const bool myList = shelf == MyListShelf;
    // An album row gets only the common page, read only. In a my list, "PlayList" and
    // "OnAirContents" add the thumbnail page, and "LinkMovie" adds thumbnail and resize, three
    // pages in all.
    std::vector<mylist::ItemPage::Kind> kinds{mylist::ItemPage::Common};
    if (myList && (m_strActiveType == "LinkMovie" || m_strActiveType == "PlayList" ||
                   m_strActiveType == "OnAirContents"))
        kinds.push_back(mylist::ItemPage::Thumbnail);
    if (myList && m_strActiveType == "LinkMovie")
        kinds.push_back(mylist::ItemPage::Resize);
    std::vector<std::unique_ptr<mylist::ItemPage>> pages;
    for (mylist::ItemPage::Kind kind : kinds) {
        // A kind the launcher cannot make is left out, so a page's place in the sheet can differ
        // from its place in `kinds`.
        if (std::unique_ptr<mylist::ItemPage> page = prompts().makeItemPage(kind))
            pages.push_back(std::move(page));
    }
    mylist::CPlayListEventListener listener;
    std::vector<mylist::ItemPage *> sheet;
    for (const auto &page : pages) {
        page->initialize(m_strActiveType, shelf, m_pLibrary.get(), book.get(), chapter.get(),
                         m_pActiveRowList, !myList);
        // The listener is set after initialize(), so that filling a page is not taken for a change
        // by the user.
        page->setListener(&listener);
        sheet.push_back(page.get());
    }
    if (!sheet.empty()) {
        std::string stored;
        optionText(mylist::PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE, stored);
        int first = 0;
        const auto found = std::find_if(sheet.begin(), sheet.end(), [&](mylist::ItemPage *page) {
            return page->getName() == stored;
        });
        // A stored page may be missing from this sheet: "Resize" kept from a "LinkMovie" my list
        // is not offered for an album row. The sheet then starts on page 0 and the option takes
        // that page's name.
        if (found != sheet.end())
            first = int(found - sheet.begin());
        else
            setOption(mylist::PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE, sheet.front()->getName());
        prompts().runItemSheet(this, sheet, first);
        if (listener.activePageName != stored)
            setOption(mylist::PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE, listener.activePageName);
    }
    // The pages were given a pointer to the local listener, so they are destroyed while it still
    // exists. The plain pointers in `sheet` are not to be used after this.
    pages.clear();
    if (listener.isUpdated()) {
        tool.setBookUpdated(book.get());
        setModified();
        updateRowListItems(m_pActiveRowList, m_strActiveType, book.get(), listener.changedRows);
    }
    // Runs without reported changes too, which costs no reload as long as the path to show is the
    // same.
    updatePreview();
    updateButtons();
}

// ---- sizing ----

QRect CMyListDlg::OnSizing(int side, const QRect &rect) {
    // The values 1 to 8 follow the order of the Windows sizing edges (WMSZ_LEFT to
    // WMSZ_BOTTOMRIGHT), and `side` has to be given in that numbering.
    enum { Left = 1, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };
    // The right and bottom edges here lie one past the last pixel. QRect::right() is one less: for
    // left 10 and width 300 it gives 309, while the sum gives the 310 needed here.
    panes::PainRect limited{rect.left(), rect.top(), rect.left() + rect.width(),
                            rect.top() + rect.height()};
    m_sizer->limitSizing(side, limited);
    // The initial size is the minimum. It is applied after the limits of the sizer, so it has the
    // last word.
    const int width = m_initialSize.width();
    const int height = m_initialSize.height();
    // Only the dragged edge gives way, so the opposite one stays put. With a minimum of 400,
    // dragging the left edge to 250..600 gives 200..600, and dragging the right edge to 100..450
    // gives 100..500. A drag of the top or bottom edge alone leaves the width as it is.
    if (limited.right - limited.left < width) {
        if (side == Left || side == TopLeft || side == BottomLeft)
            limited.left = limited.right - width;
        if (side == Right || side == TopRight || side == BottomRight)
            limited.right = limited.left + width;
    }
    if (limited.bottom - limited.top < height) {
        if (side == Top || side == TopLeft || side == TopRight)
            limited.top = limited.bottom - height;
        if (side == Bottom || side == BottomLeft || side == BottomRight)
            limited.bottom = limited.top + height;
    }
    return QRect(limited.left, limited.top, limited.right - limited.left,
                 limited.bottom - limited.top);
}
