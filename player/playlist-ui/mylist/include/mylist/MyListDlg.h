// The My List dialog: the player's modeless playlist editor (template 135,
// caption "マイリスト編集", menu 138). For one list type at a time it shows
// the albums of the type (the books of the shelf the album view names), the
// rows of the selected album, the my lists (shelf "playlist") and the rows of
// the selected my list, over a deep copy of the player's library taken when
// the dialog is made. The player gets the copy only through "Update", a close
// with pending edits, or the main frame's end.
//
// The controls are children of a client widget below the menu bar, placed by
// the pane layout library around a splitter bar between the album half and
// the my-list half; sizes, the bar position and the selections are kept in
// the option store. The commands go through a CMyListCommands: a command is
// handled once its handler is claimed there, and every handler, fill and
// notification runs under its guard.
#pragma once

#include "mylist/MyListCommands.h"
#include "mylist/MyListPrompts.h"

#include "frame/MyListWindow.h"
#include "panes/PainFactory.h"
#include "panes/QtPainWindowSystem.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CLumoraPlayer2App;
class CMyListBackupCommands;
class CMyListBackupPrompts;
class CListCtrlNotifyListener;
class CPlayListImporter;
class CPlayListImporterWindowsInterface;
class QMimeData;
class CPlayListCtrl;
class CPlayListTool;
class CPlayListCtrlEx;
class CShockwaveFlash;
class QAbstractButton;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QTabBar;

class CMyListDlg : public CMyListWindow {
  public:
    // Makes the preview control 1048 over `rect` of `parent`; false, with the
    // reason in *why, when it cannot be made. The default one creates the
    // Flash control; tests put a plain widget there.
    using PreviewMaker = std::function<bool(CShockwaveFlash &flash, QWidget *parent,
                                            const QRect &rect, int id, QString *why)>;

    CMyListDlg(CLumoraPlayer2App &app, QWidget *owner, PreviewMaker previewMaker = {});
    ~CMyListDlg() override;

    // ---- the frame's face ----
    bool isModified() const override { return m_bModified; }
    kiv::com::ComPtr<IPlayListLibrary> getLibrary() const override { return m_pLibrary; }
    bool onCmdMsg(int id) override;
    bool onUpdateCmdUI(CCommandUI &ui) override;
    bool isHandling() const override { return m_commands.running() > 0; }

    // ---- seams ----
    // The questions and property dialogs; the Qt ones unless set.
    void setPrompts(std::shared_ptr<mylist::MyListPrompts> prompts);
    mylist::MyListPrompts &prompts() { return *m_prompts; }
    // Makes the importer of a list type; the player's importers unless set.
    // Setting it makes the active type's importer again.
    using ImporterMaker = std::function<std::unique_ptr<CPlayListImporter>(const std::string &)>;
    void setImporterMaker(ImporterMaker maker);
    // What the player's importers ask through (their file dialog, message
    // boxes and progress); the Qt windows unless set. Setting it makes the
    // active type's importer again.
    void setImporterWindows(std::unique_ptr<CPlayListImporterWindowsInterface> windows);
    // How the copy reaches the player: CLumoraPlayer2App::setLibrary unless set.
    using HandBack = std::function<void(IPlayListLibrary *)>;
    void setHandBack(HandBack handBack) { m_handBack = std::move(handBack); }
    // Receives each movie the preview loads with its background colour and
    // the folders the control may load it from, in place of the Flash
    // control.
    using PreviewSink =
        std::function<void(const std::string &movie, long background, const QStringList &folders)>;
    void setPreviewSink(PreviewSink sink) { m_previewSink = std::move(sink); }

    // ---- pending edits and the hand-back ----
    void setModified() { m_bModified = true; }
    // Hands the copy to the player, posts 32860, 32874 and 32796 to the main
    // window and clears the pending edits. Button 1029 "Update". A hand-back
    // that raises keeps the edits pending, posts nothing and gives false.
    bool applyLibrary();
    // WM_CLOSE and button 1030: applies pending edits, then asks the main
    // window to hide the dialog (command 32773). A failed hand-back keeps
    // the dialog open.
    void OnClose();

    // ---- edit commands ----
    void OnMoveUp();
    void OnMoveDown();
    // Puts my list `from` before the one at `to` (-1 or past the end: last).
    bool moveMyList(int from, int to);
    // 32774 acts on the my-list rows; 32786 and 32787 on the list that last
    // had the focus among the four.
    void OnDelete(int id);
    void OnAddItems();
    // Adds the files of the drop (none: the importer asks) to the selected
    // my list. Always true.
    bool importPlayList(const QMimeData *drop);
    void OnAddToMyList();
    bool insertBeforePlayList(const std::string &type, const std::string &target, bool create,
                              int position, const std::string &sourceShelf,
                              CPlayListCtrl *sourceBooks, CPlayListCtrl *sourceRows);
    bool insertBeforePlayList(const std::string &type, const std::string &target, bool create,
                              int position, IPlayListBook *source, const std::vector<int> &rows);
    void OnNewMyList();
    void OnRenameMyList();
    void OnRenameItem();
    void OnEndLabelEditMyList(int item, const QString &text, bool accepted);
    void OnEndLabelEditMyListRow(int item, const QString &text, bool accepted);
    // A my-list name no my list shows yet, from `base` ("": the profile's
    // PLAYLIST_NEW_TITLE).
    std::string makeUniqueTitle(const std::string &base) const;

    // ---- preview, menus and properties ----
    void updatePreview();
    void resetPreview();
    void selectPreviewTab();
    void applyPreviewBackground();
    void OnSelchangePreviewTab();
    void OnPreviewBackground();
    const std::string &getPreviewMovie() const { return m_strPreviewMovie; }
    // The "移動(&M)" popup of the selected my list: {id, text}, id 0 a separator.
    std::vector<std::pair<int, QString>> moveMenuEntries() const;
    // The context menu of a list (none for another widget), built afresh.
    QMenu *contextMenu(QWidget *list);
    void OnContextMenu(QWidget *list, const QPoint &global);
    void OnMoveMyListTo(int id);
    void OnSelectAll();
    void OnBookProperties();
    void OnItemProperties();
    // WM_SIZING: a rectangle (window frame, global) the sizer limits and
    // that never gets smaller than the initial size, the edge named by `side`
    // (WMSZ_*) moving.
    QRect OnSizing(int side, const QRect &rect);

    // ---- drag and drop ----
    void initializeNotify();
    // Adds the items first .. end - 1 to the list's selection in one step.
    static void addSelection(CPlayListCtrl *list, int first, int end);
    // The cursors of a drag (resources 142, 143, 144), override cursors
    // from the first set until the drag's end.
    enum DragCursor { CursorCopy = 142, CursorMove = 143, CursorNo = 144 };
    void setDragCursor(DragCursor cursor);
    void endDragCursor();
    // The drag's cursor now; 0 outside a drag.
    int dragCursor() const { return m_dragCursor; }
    CLumoraPlayer2App &application() const { return m_app; }
    void writeLog(int level, std::string_view text) const { log(level, text); }
    CPlayListCtrlEx *lastFocusedList() const { return m_pLastFocusList; }
    const std::string &getActiveType() const { return m_strActiveType; }
    const std::string &getActiveSort() const { return m_strActiveSort; }

    // ---- commands ----
    CMyListCommands &commands() { return m_commands; }
    // The dialog as the enabling rules see it now.
    mylist::MyListCommandFacts commandFacts();
    // Enables or disables the buttons that have a rule (1029, 32775, 32776,
    // 32778, 32786).
    void updateButtons();
    // The command of a button or menu item of the dialog.
    void onCommand(int id);
    // True when the focus widget is the list and it has a selected item.
    bool hasFocusAndSelection(const CPlayListCtrl *list) const;
    int getFirstSelected(const CPlayListCtrl *list) const;
    // The item data (book index) of the first selected item; -1 for none.
    int getSelectedData(const CPlayListCtrl *list) const;

    // ---- contents ----
    void initializeColumns();
    void initializeLimitGuides();
    bool loadBookList(CPlayListCtrl *list, const std::string &type, const std::string &shelf);
    bool updateBookListItems(CPlayListCtrl *list, const std::string &type, const std::string &shelf,
                             const std::vector<int> &positions);
    bool loadRowList(CPlayListCtrl *list, const std::string &type, const std::string &shelf,
                     int index);
    bool updateRowListItems(CPlayListCtrl *list, const std::string &type, IPlayListBook *book,
                            const std::vector<int> &rows);
    void OnSelchangeType();
    void OnSelchangeSort();
    // The four lists filled again from the library as it is, the active
    // album and my list chosen again by name.
    void reloadLists();
    void restoreActiveAlbum();
    void restoreActivePlayList();
    void showAlbumRows();
    void showMyListRows();
    bool selectItem(CPlayListCtrl *list, int position);
    bool selectItemByText(CPlayListCtrl *list, const QString &text);
    bool getActiveAlbum(const std::string &type, std::string &name) const;
    bool getActivePlayList(const std::string &type, std::string &name) const;
    bool setActiveAlbum(const std::string &type, const std::string &name);
    bool setActivePlayList(const std::string &type, const std::string &name);

    // ---- layout ----
    // The client size of a size message: the panes follow the edges, and a
    // size that is not empty is kept in the option store.
    void OnSize(int cx, int cy);
    // The dialog's window size as made from the template, its smallest size.
    QSize getInitialSize() const { return m_initialSize; }

    // ---- controls ----
    CPlayListCtrlEx *albumList() const { return m_listAlbum; }
    CPlayListCtrlEx *albumRowList() const { return m_listAlbumRow; }
    CPlayListCtrlEx *myListList() const { return m_listMyList; }
    CPlayListCtrlEx *myListRowList() const { return m_listMyListRow; }
    QWidget *client() const { return m_client; }
    QMenuBar *menuBar() const { return m_menuBar; }
    // The book list (albums or my lists) that last had the focus; none at first.
    CPlayListCtrlEx *getActiveBookList() const { return m_pActiveBookList; }

    // ---- the backup commands and their prompts ----
    // The backup commands' message boxes, file dialogs and wizards go through
    // these prompts; the dialog makes the Qt ones.
    CMyListBackupPrompts &backupPrompts() { return *m_backupPrompts; }
    void setBackupPrompts(std::unique_ptr<CMyListBackupPrompts> prompts);
    CMyListBackupCommands &backupCommands() { return *m_backup; }

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // OK and Cancel do nothing: neither Enter nor Escape closes the dialog.
    void accept() override {}
    void reject() override {}

  private:
    void construct();
    void createControls(const PreviewMaker &previewMaker);
    void createMenu();
    void OnInitDialog();
    void applyCustomColors();
    void setUpLayout();
    void restoreWindowSize();
    void onFocus(CPlayListCtrlEx *list);
    void releaseNotify();
    void moveSelected(bool up);
    void claimEditCommands();
    void claimApplyCommands();
    void connectControls();
    int lastSelectedMyList() const;
    // Popup `index` of menu 138 as a new menu of the dialog.
    QMenu *makePopup(int index);
    void makeImporter();
    void loadPreview(const std::string &movie);
    // The folders the preview's movies may come from.
    QStringList previewFolders() const;
    bool removeAlbum();
    bool removeRows();
    bool removeMyList();
    bool onMouse(QEvent *event);
    bool fill(std::string_view where, const std::function<bool()> &work);
    // The rows of the book's parameter chapter and how many there are (none
    // and 0 without that chapter).
    kiv::com::ComPtr<IPlayListRows> parameterRows(CPlayListTool &tool, IPlayListBook *book,
                                                  LONG &count) const;
    void log(int level, std::string_view text) const;
    bool optionText(int id, std::string &value) const;
    // Only a decimal number is taken; anything else leaves the preset.
    bool optionInt(int id, int &value) const;
    void setOption(int id, std::string_view value);
    int headerHeight(const CPlayListCtrl *list) const;
    QWidget *control(int id) const;

    CLumoraPlayer2App &m_app;
    CMyListCommands m_commands;
    std::unique_ptr<CMyListBackupPrompts> m_backupPrompts;
    std::unique_ptr<CMyListBackupCommands> m_backup;

    QMenuBar *m_menuBar = nullptr;
    QWidget *m_client = nullptr;
    QLabel *m_staticMyList = nullptr;
    QWidget *m_staticLine = nullptr;
    QTabBar *m_tabPreview = nullptr;
    CPlayListCtrlEx *m_listMyList = nullptr;
    CPlayListCtrlEx *m_listAlbum = nullptr;
    QComboBox *m_comboType = nullptr;
    QComboBox *m_comboSort = nullptr;
    CPlayListCtrlEx *m_listMyListRow = nullptr;
    CPlayListCtrlEx *m_listAlbumRow = nullptr;
    std::unique_ptr<CShockwaveFlash> m_flashPreview;
    int m_nPreviewBackground = 0;
    bool m_bModified = false;
    CPlayListCtrlEx *m_pActiveRowList = nullptr;
    CPlayListCtrlEx *m_pActiveBookList = nullptr;
    CPlayListCtrlEx *m_pActiveMyListSide = nullptr;
    // The list among the four that last received the focus.
    CPlayListCtrlEx *m_pLastFocusList = nullptr;
    // The control of the dialog that last had the focus, not the menu bar.
    QPointer<QWidget> m_lastFocus;
    std::shared_ptr<mylist::MyListPrompts> m_prompts;
    std::unique_ptr<CPlayListImporterWindowsInterface> m_importerWindows;
    std::unique_ptr<CPlayListImporter> m_pImporter;
    ImporterMaker m_importerMaker;
    HandBack m_handBack;
    PreviewSink m_previewSink;
    QMenu *m_contextMenu = nullptr;
    int m_dragCursor = 0;
    // The listeners initializeNotify gave the lists (the lists own them).
    std::vector<std::pair<CPlayListCtrlEx *, CListCtrlNotifyListener *>> m_listeners;

    panes::QtPainWindowSystem m_windows;
    panes::CPainFactory m_factory{m_windows};
    panes::CPainBuilder m_builder{m_windows};
    panes::PainTrackInformation m_split;
    std::unique_ptr<panes::CPainContainer> m_upperRow;
    std::unique_ptr<panes::CPainContainer> m_lowerRow;
    std::unique_ptr<panes::CPainTracker> m_tracker;
    std::unique_ptr<panes::CPainSizer> m_sizer;

    std::string m_strActiveType;
    std::string m_strActiveSort;
    kiv::com::ComPtr<IPlayListLibrary> m_pLibrary;
    std::string m_strPreviewMovie;
    std::string m_strSubstituteMoviePath;
    std::string m_strNoFileInfoMoviePath;
    bool m_bPreviewMoviePlay = false;
    QSize m_initialSize;
};
