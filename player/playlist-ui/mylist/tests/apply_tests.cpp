// The dialog's operations besides the edits: the hand-back, the my-list
// menus and moves, the preview with its tabs and background, select all,
// the item property sheet's page memory, sizing and Escape.
#include "MyListTestSupport.h"

#include "frame/CommandUI.h"
#include "kivcom/com.h"
#include "kivtest/files.h"
#include "kivtest/qtwait.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using mylisttest::addMyLists;
using mylisttest::focus;
using mylisttest::MyListFixture;
using mylisttest::select;
using mylisttest::selected;

using MyListApply = MyListFixture;

// Controls carry their id in decimal as object name. The result is null for an id without a
// button, and the callers use it unchecked.
QAbstractButton *button(const CMyListDlg &dlg, int id) {
    return dlg.findChild<QAbstractButton *>(QString::number(id));
}

// Sets a field of a row of a book in the dialog's copy.
void setField(CLumoraPlayer2App &app, CMyListDlg &dlg, const std::string &type,
              const std::string &shelf, int book, int row, const std::string &key,
              const std::string &value) {
    CPlayListTool tool(app);
    ComPtr<IPlayListLibrary> library = dlg.getLibrary();
    // `book` is the position on the given shelf, so the same number can mean another book under
    // another shelf name.
    ComPtr<IPlayListBook> found = tool.getBookAt(library.get(), type, shelf, book);
    ASSERT_TRUE(found);
    ComPtr<_VJPLNamedParameterMap> map;
    check(app.getNamedParameterMaps()->getNamedItem(Bstr::fromUtf8(type), map.put()));
    // A field is reached by position, and the position of a key comes from the map of the book's
    // type.
    LONG position = -1;
    check(map->getNamedItem(Bstr::fromUtf8(key), &position));
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(library.get(), found.get(), CPlayListTool::ParameterChapter);
    ComPtr<IPlayListRows> rows;
    check(chapter->get_rows(rows.put()));
    ComPtr<IPlayListRow> target;
    check(rows->get_item(row, target.put()));
    ComPtr<IDispatch> object;
    check(target->get_record(object.put()));
    ComPtr<IKWBFields> fields;
    // The record comes as a plain IDispatch and has to be asked for IKWBRecord before its fields
    // can be read.
    check(object.as<IKWBRecord>()->get_fields(fields.put()));
    ComPtr<IKWBField> field;
    check(fields->get_item(position, field.put()));
    // Only the record changes. No list or preview is refreshed here, so a test selects the row
    // again, calls updatePreview() or switches tabs to see the value.
    check(field->put_value(Bstr::fromUtf8(value)));
}

// ---- the hand-back ----

TEST_F(MyListApply, AFailedHandBackKeepsTheEditsAndTheOpenDialog) {
    start();
    CMyListDlg &dlg = open();
    // The replaced hand-back throws, which stands for an application that cannot take the library
    // over.
    dlg.setHandBack([](IPlayListLibrary *) { throw kiv::com::ComError(E_FAIL); });
    dlg.setModified();
    // setModified() is followed by updateButtons() so that Update is enabled; a click on a
    // disabled button would do nothing and the test would prove nothing.
    dlg.updateButtons();
    QTest::mouseClick(button(dlg, mylist::Update), Qt::LeftButton);
    EXPECT_TRUE(dlg.isModified());
    EXPECT_TRUE(button(dlg, mylist::Update)->isEnabled());
    EXPECT_TRUE(mainWindow.commands.empty());
    // Pointers are compared: after the failure the application must still hold its own library,
    // not the dialog's copy.
    EXPECT_NE(app->getLibrary().get(), dlg.getLibrary().get());
    EXPECT_EQ(logLines("error", "applyLibrary()").size(), 1u);
    // Closing with the edits pending: the dialog stays with its copy.
    dlg.close();
    EXPECT_TRUE(mainWindow.commands.empty());
    EXPECT_TRUE(dlg.isModified());

    // With an empty function in place of the throwing one the second click goes through. The edits
    // are not made again, so it also shows that the first attempt lost nothing.
    dlg.setHandBack({});
    QTest::mouseClick(button(dlg, mylist::Update), Qt::LeftButton);
    EXPECT_EQ(mainWindow.commands,
              (std::vector<std::string>{"post 32860", "post 32874", "post 32796"}));
    EXPECT_FALSE(button(dlg, mylist::Update)->isEnabled());
    // After a successful hand-back the application holds the very object the dialog works on.
    EXPECT_EQ(app->getLibrary().get(), dlg.getLibrary().get());
}

// ---- my-list menus and moves ----

QStringList menuLines(const QMenu *menu) {
    QStringList lines;
    // An entry reads "id text" and a separator "-", so a single comparison covers ids, labels,
    // order and separators.
    for (const QAction *action : menu->actions())
        lines << (action->isSeparator() ? QString("-")
                                        : action->data().toString() + " " + action->text());
    return lines;
}

TEST_F(MyListApply, TheMovePopupLeavesOutWhatWouldNotMove) {
    start();
    CMyListDlg &dlg = open();
    // Together with the sample's "Favourites" this gives five my lists: Favourites, B, C, D, E at
    // positions 0 to 4.
    addMyLists(*app, dlg, "PlayList", {"B", "C", "D", "E"});
    struct Case {
        int selected;
        QStringList entries;
    };
    // An entry's id is 32940 plus the position to move before, and 32945 is the end, 32940 + 5.
    // Missing are the selected my list and the one after it, since moving before either changes
    // nothing: for 2 that is C and D. For 4, the last, it is E itself and the end entry along with
    // its separator; for 0 it is Favourites and B.
    for (const Case &c : {Case{2, {"32940 Favourites", "32941 B", "32944 E", "-", "32945 末尾"}},
                          Case{4, {"32940 Favourites", "32941 B", "32942 C", "32943 D"}},
                          Case{0, {"32942 C", "32943 D", "32944 E", "-", "32945 末尾"}}}) {
        select(dlg.myListList(), {c.selected});
        // The menu is asked for after the selection is set, because its move entries depend on the
        // selected item.
        QMenu *menu = dlg.contextMenu(dlg.myListList());
        ASSERT_NE(menu, nullptr);
        const QList<QAction *> actions = menu->actions();
        // "移動(&M)" and a separator before "プロパティ(&P)".
        ASSERT_GE(actions.size(), 3);
        EXPECT_EQ(actions[actions.size() - 3]->text(), "移動(&M)");
        EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
        EXPECT_EQ(actions.back()->data().toInt(), mylist::BookProperties);
        EXPECT_EQ(menuLines(actions[actions.size() - 3]->menu()), c.entries) << c.selected;
    }
    // Choosing an entry moves the my list before it; "末尾" makes it last.
    select(dlg.myListList(), {2});
    // C moves from position 2 to before position 0, and the selection follows it to 0, which the
    // next command relies on.
    dlg.onCommand(32940);
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"C", "Favourites", "B", "D", "E"}));
    EXPECT_EQ(selected(dlg.myListList()), std::vector<int>{0});
    // Now C stands first, and the end entry takes it behind E.
    dlg.onCommand(32945);
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"Favourites", "B", "D", "E", "C"}));
    // The shelf in the library is read as well, so that the order on screen and the order stored
    // are both checked.
    EXPECT_EQ(bookTags(dlg.getLibrary().get(), "PlayList", "playlist"),
              (std::vector<std::string>{"Favourites", "B", "D", "E", "C"}));
    EXPECT_TRUE(dlg.isModified());
    // The other lists have their popups.
    EXPECT_EQ(dlg.contextMenu(dlg.albumList())->title(), "アルバム(&A)");
    EXPECT_EQ(dlg.contextMenu(dlg.albumRowList())->title(), "アイテム(&I)");
    EXPECT_EQ(dlg.contextMenu(dlg.myListRowList())->title(), "アイテム(&I)");
    // A widget that is none of the lists has no context menu.
    EXPECT_EQ(dlg.contextMenu(&dlg), nullptr);
}

// "id" of each enabled entry of a menu that has an id.
QStringList enabledIds(const QMenu *menu) {
    QStringList ids;
    for (const QAction *action : menu->actions()) {
        // A submenu's title is left out even when enabled; its entries are checked by a call for
        // the submenu itself.
        if (!action->isSeparator() && !action->menu() && action->isEnabled())
            ids << action->data().toString();
    }
    return ids;
}

// Opens the submenu "バックアップ(&B)" of an open popup with the keyboard.
QMenu *openBackup(QMenu *popup) {
    QAction *backup = nullptr;
    for (QAction *action : popup->actions()) {
        // Compared with the ampersand in it, as the text is stored. A popup without this submenu
        // gives null, which the callers assert against.
        if (action->menu() && action->text() == "バックアップ(&B)")
            backup = action;
    }
    if (!backup)
        return nullptr;
    // Highlighting the entry and pressing Right opens the submenu the way Qt does for a user, so
    // whatever is tied to its opening takes place before the entries are read.
    popup->setActiveAction(backup);
    QTest::keyClick(popup, Qt::Key_Right);
    return kiv::test::waitUntil([&] { return backup->menu()->isVisible(); }) ? backup->menu()
                                                                             : nullptr;
}

// The menu bar's popup and the context menu of a focused book list, both
// opened as the user opens them, enable the same entries: those the command
// table enables for the list with the focus, submenu included.
TEST_F(MyListApply, TheMenuBarAndTheContextMenuEnableWhatTheCommandTableDoes) {
    start();
    CMyListDlg &dlg = open();
    struct Case {
        const char *list;
        CPlayListCtrl *books;
        int popup;
        QStringList top, backup;
    };
    // `popup` is the position of the title in the menu bar. The ids stand in menu order. My lists
    // have 32780 and 32781 at the top level and 33442 in the backup menu beyond what albums have.
    for (const Case &c : {Case{"albums",
                               dlg.albumList(),
                               0,
                               {"32787", "32779"},
                               {"32784", "32783", "32785", "32931"}},
                          Case{"my lists",
                               dlg.myListList(),
                               1,
                               {"32780", "32781", "32787", "32779"},
                               {"32783", "32784", "33442", "32785", "32931"}}}) {
        SCOPED_TRACE(c.list);
        QAction *title = dlg.menuBar()->actions().at(c.popup);
        QMenu *popup = title->menu();
        // The menu bar: a click on the popup's title, or Alt and its letter.
        for (const bool keyboard : {false, true}) {
            SCOPED_TRACE(keyboard ? "keyboard" : "mouse");
            // Focus and selection are set anew in each round: the entries depend on the focused
            // list, and the menu opened in the round before may have taken the focus.
            focus(dlg, c.books);
            select(c.books, {0});
            // The letter after the ampersand is the access key: a title "アルバム(&A)" gives A, sent
            // together with Alt.
            if (keyboard)
                QTest::keyClick(c.books,
                                title->text().at(title->text().indexOf('&') + 1).toLatin1(),
                                Qt::AltModifier);
            else
                QTest::mouseClick(dlg.menuBar(), Qt::LeftButton, {},
                                  dlg.menuBar()->actionGeometry(title).center());
            ASSERT_TRUE(kiv::test::waitUntil([&] { return popup->isVisible(); }));
            EXPECT_EQ(enabledIds(popup), c.top);
            QMenu *backup = openBackup(popup);
            ASSERT_NE(backup, nullptr);
            EXPECT_EQ(enabledIds(backup), c.backup);
            // One Escape for the submenu, one for the popup. The wait makes sure that no popup is
            // left to swallow the next round's click or key.
            QTest::keyClick(backup, Qt::Key_Escape);
            QTest::keyClick(popup, Qt::Key_Escape);
            popup->close();
            ASSERT_TRUE(kiv::test::waitUntil([&] { return !QApplication::activePopupWidget(); }));
        }
        // The context menu.
        focus(dlg, c.books);
        QMenu *context = dlg.contextMenu(c.books);
        ASSERT_NE(context, nullptr);
        // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
        context->popup(c.books->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(kiv::test::waitUntil([&] { return context->isVisible(); }));
        QMenu *contextBackup = openBackup(context);
        ASSERT_NE(contextBackup, nullptr);
        EXPECT_EQ(enabledIds(contextBackup), c.backup);
        contextBackup->close();
        context->close();
        ASSERT_TRUE(kiv::test::waitUntil([&] { return !QApplication::activePopupWidget(); }));
    }
}

// Beyond 499 my lists the popup stops, but "末尾" and the bottom command
// still mean the end.
TEST_F(MyListApply, TheEndIsTheEndBeyondThePopupsPositions) {
    start();
    CMyListDlg &dlg = open();
    std::vector<std::string> names;
    // 501 new names and "Favourites" make 502 items, the last at position 501.
    for (int i = 0; i < 501; ++i)
        names.push_back("L" + std::to_string(i));
    addMyLists(*app, dlg, "PlayList", names);
    ASSERT_EQ(dlg.myListList()->getItemCount(), 502);
    // Position 0 is Favourites and 1 is L0, so position 3 is L2.
    select(dlg.myListList(), {3});
    const auto entries = dlg.moveMenuEntries();
    ASSERT_FALSE(entries.empty());
    // 33439 is 32940 + 499. Read as a position it would mean "before item 499", yet in this list
    // of 502 it has to mean the end, as the move below shows by putting L2 at 501.
    EXPECT_EQ(entries.back(), std::make_pair(33439, QString("末尾")));
    dlg.onCommand(33439);
    EXPECT_EQ(dlg.myListList()->getItemText(501, 0), "L2");
    focus(dlg, dlg.myListList());
    // With L2 gone from position 3, L3 has moved up into it.
    select(dlg.myListList(), {3});
    dlg.onCommand(mylist::MoveMyListBottom);
    EXPECT_EQ(dlg.myListList()->getItemText(501, 0), "L3");
    EXPECT_EQ(selected(dlg.myListList()), std::vector<int>{501});
    // Nothing is selected again: the command works on L3 because the selection went with it to
    // 501.
    dlg.onCommand(mylist::MoveMyListTop);
    EXPECT_EQ(dlg.myListList()->getItemText(0, 0), "L3");
}

// ---- preview ----

class MyListApplyPreview : public MyListFixture {
  protected:
    void SetUp() override {
        // A profile given here replaces the default one as a whole, so the menu permission has to
        // be repeated beside the two movie paths.
        start({.profile = "<PLAYLIST_MENU_ACCESS_PERMISSION>True</PLAYLIST_MENU_ACCESS_PERMISSION>"
                          "<PLAYLIST_PREVIEW_SUBSTITUTE_MOVIE_PATH>sub.swf"
                          "</PLAYLIST_PREVIEW_SUBSTITUTE_MOVIE_PATH>"
                          "<PLAYLIST_PREVIEW_NOFILE_INFO_MOVIE_PATH>nofile.swf"
                          "</PLAYLIST_PREVIEW_NOFILE_INFO_MOVIE_PATH>",
               .options = {{"PLAYLIST_ACTIVE_TYPE", "LinkMovie"}}});
        // The profile holds bare file names, while the preview reports full paths; the expected
        // values go through the application's own resolving.
        substitute = app->resolvePath("sub.swf", CLumoraPlayer2App::BaseApplication);
        noFile = app->resolvePath("nofile.swf", CLumoraPlayer2App::BaseApplication);
        shapes = fs::canonical(dataFolder() / "LinkMovies" / "shapes").string();
    }
    CMyListDlg &openWithSink() {
        // Needed for the tests that open several dialogs in a loop: loads of the previous one must
        // not count for the next.
        loads.clear();
        CMyListDlg &dlg = open();
        // The sink is set once the dialog is open, so loads made during opening are not recorded.
        // It refers to this fixture, whose TearDown() destroys the dialog while the members still
        // exist.
        dlg.setPreviewSink([this](const std::string &movie, long, const QStringList &from) {
            loads.push_back(movie);
            folders = from;
        });
        return dlg;
    }
    // Whether the control, given the folders of the last load, takes the
    // file: it lies inside one of them.
    bool loadable(const std::string &movie) const {
        // canonical() follows links, so a link inside a folder that leads out of it counts as
        // outside. It throws for a file that does not exist, so `movie` has to exist.
        const std::string real = fs::canonical(movie).string();
        return std::any_of(folders.begin(), folders.end(), [&](const QString &folder) {
            std::error_code error;
            // With an error code a folder that does not exist is no match instead of an exception.
            // The slash added to the root keeps "/a/shapes2/x" from passing as inside "/a/shapes".
            const fs::path root = fs::canonical(folder.toStdString(), error);
            return !error && real.starts_with(root.string() + "/");
        });
    }
    std::string substitute, noFile, shapes;
    std::vector<std::string> loads;
    QStringList folders;
};

TEST_F(MyListApplyPreview, OtherTypesShowTheSubstitute) {
    for (const char *type : {"PlayList", "OnAirContents"}) {
        // Set before the dialog opens, with a new dialog for each type.
        setOption("PLAYLIST_ACTIVE_TYPE", type);
        CMyListDlg &dlg = openWithSink();
        focus(dlg, dlg.albumRowList());
        select(dlg.albumRowList(), {0});
        dlg.updatePreview();
        EXPECT_EQ(dlg.getPreviewMovie(), substitute) << type;
        // The row's own file must not have been loaded in between either, not even for a moment
        // before the substitute.
        EXPECT_TRUE(std::all_of(loads.begin(), loads.end(),
                                [&](const std::string &m) { return m == substitute; }));
    }
}

TEST_F(MyListApplyPreview, ARowShowsItsThumbnailOrTheNoFileMovie) {
    // The link itself lies in the folder, only its target is outside, so checking the written path
    // alone would let it through.
    fs::create_symlink("/etc/hostname", fs::path(shapes) / "outside.jpg");
    const fs::path imported = fs::path(shapes).parent_path() / "_Import" / "20240102030405";
    // The second accepted folder lies beside "shapes", two levels down, with a copy of the same
    // picture.
    fs::create_directories(imported);
    fs::copy_file(fs::path(shapes) / "square.jpg", imported / "square.jpg");
    struct Case {
        std::string value;
        bool shown; // the file itself, else the no-file movie
        bool logged;
    };
    // Values are relative to the folder above "shapes", and a backslash works as a separator. A
    // missing file gives the no-file movie without a warning. An absolute path, a path with ".."
    // and a link leading outside give the no-file movie and a warning, even though
    // "../LinkMovies/shapes/square.jpg" would end at an existing picture.
    const Case cases[] = {
        {"shapes/square.jpg", true, false},  {"_Import/20240102030405/square.jpg", true, false},
        {"shapes\\square.jpg", true, false}, {"shapes/missing.jpg", false, false},
        {"/etc/hostname", false, true},      {"../LinkMovies/shapes/square.jpg", false, true},
        {"shapes/outside.jpg", false, true},
    };
    for (const Case &c : cases) {
        CMyListDlg &dlg = openWithSink();
        // The album rows of the first album of the view "title".
        setField(*app, dlg, "LinkMovie", "title", int(dlg.getSelectedData(dlg.albumList())), 0,
                 "thumbnailJPGPath", c.value);
        // The log grows through all cases, so only the difference to the count before tells what
        // this one wrote.
        const std::size_t before = logLines("warn", "CMyListDlg::updatePreview()").size();
        focus(dlg, dlg.albumRowList());
        select(dlg.albumRowList(), {0});
        dlg.updatePreview();
        std::string file = c.value;
        // The preview reports the path with forward slashes, so "shapes\square.jpg" is expected as
        // "shapes/square.jpg".
        std::replace(file.begin(), file.end(), '\\', '/');
        const std::string expected =
            c.shown ? (fs::path(shapes).parent_path() / file).string() : noFile;
        EXPECT_EQ(dlg.getPreviewMovie(), expected) << c.value;
        EXPECT_EQ(loads.back(), expected) << c.value;
        // The path alone is not enough: the folders passed along with the load must also cover the
        // file.
        if (c.shown)
            EXPECT_TRUE(loadable(expected))
                << c.value << " from " << folders.join(",").toStdString();
        // Compares two truth values: whether at least one warning was added, not how many.
        EXPECT_EQ(logLines("warn", "CMyListDlg::updatePreview()").size() > before, c.logged)
            << c.value;
    }
}

TEST_F(MyListApplyPreview, ATabSwitchReloadsTheNoFileMovieAndStoresTheMode) {
    CMyListDlg &dlg = openWithSink();
    // The row gets a thumbnail that is missing and a movie that exists, so tab 0 leads to the
    // no-file movie and tab 1 to circle.swf.
    setField(*app, dlg, "LinkMovie", "title", int(dlg.getSelectedData(dlg.albumList())), 0,
             "thumbnailJPGPath", "shapes/missing.jpg");
    setField(*app, dlg, "LinkMovie", "title", int(dlg.getSelectedData(dlg.albumList())), 0,
             "movieName", "shapes/circle.swf");
    focus(dlg, dlg.albumRowList());
    select(dlg.albumRowList(), {0});
    auto *tabs = dlg.findChild<QTabBar *>("1050");
    // Drops the loads caused by selecting the row, so that just the two tab switches are counted.
    loads.clear();
    tabs->setCurrentIndex(1);
    EXPECT_EQ(option("PLAYLIST_PREVIEW_MODE"), "MoviePlay");
    EXPECT_EQ(dlg.getPreviewMovie(), shapes + "/circle.swf");
    tabs->setCurrentIndex(0);
    EXPECT_EQ(option("PLAYLIST_PREVIEW_MODE"), "Thumbnail");
    EXPECT_EQ(loads, (std::vector<std::string>{shapes + "/circle.swf", noFile}));
    // The no-file movie is loaded again after a switch away and back.
    loads.clear();
    tabs->setCurrentIndex(1);
    // Changed while tab 1 is already showing circle.swf. The new name counts from the next load
    // on, and from then both tabs lead to the no-file movie.
    setField(*app, dlg, "LinkMovie", "title", int(dlg.getSelectedData(dlg.albumList())), 0,
             "movieName", "shapes/gone.swf");
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(loads.back(), noFile);
    // Tab 0 loads it once and tab 1 once more. A preview that skipped a load because the movie was
    // the same as before would stop at one.
    EXPECT_GE(std::count(loads.begin(), loads.end(), noFile), 2);

    // The background radios store 0 and 1.
    for (auto [id, stored] :
         {std::pair{mylist::BackgroundWhite, "1"}, std::pair{mylist::BackgroundBlack, "0"}}) {
        QTest::mouseClick(dlg.findChild<QRadioButton *>(QString::number(id)), Qt::LeftButton);
        EXPECT_EQ(option("PLAYLIST_PREVIEW_BACKGROUND_TYPE"), stored);
    }
}

// Set up without the substitute and no-file movies (as the first run's
// profile is), and with a movie the control refuses, the preview is emptied
// instead of keeping the picture of the row shown before.
TEST_F(MyListApply, APreviewWithNothingToShowIsEmptiedNotLeftOnTheRowBefore) {
    // The default profile has the menu permission alone, so there is neither a substitute nor a
    // no-file movie to fall back on.
    start({.options = {{"PLAYLIST_ACTIVE_TYPE", "LinkMovie"}}});
    CMyListDlg &dlg = open();
    const std::string shapes = fs::canonical(dataFolder() / "LinkMovies" / "shapes").string();
    const std::string square = shapes + "/square.jpg", refused = shapes + "/circle.swf";
    std::vector<std::string> loads;
    dlg.setPreviewSink([&](const std::string &movie, long, const QStringList &) {
        // Recorded before the throw, so the refused movie shows in `loads` ahead of the load that
        // empties the preview.
        loads.push_back(movie);
        if (movie == refused)
            throw kiv::com::ComError(E_FAIL, "not an SWF movie", "ShockwaveFlash");
    });
    const int album = int(dlg.getSelectedData(dlg.albumList()));
    // Three rows of one album: a picture that loads, one that is missing and a movie the sink
    // refuses.
    for (auto [row, thumbnail] :
         {std::pair{0, "shapes/square.jpg"}, std::pair{1, "shapes/missing.jpg"},
          std::pair{2, "shapes/circle.swf"}})
        setField(*app, dlg, "LinkMovie", "title", album, row, "thumbnailJPGPath", thumbnail);
    focus(dlg, dlg.albumRowList());
    const auto show = [&](int row) {
        select(dlg.albumRowList(), {row});
        dlg.updatePreview();
    };
    // `preview` is what the dialog reports, `loaded` what reached the control. They differ for the
    // refused movie: its path is still reported although an empty movie was loaded after it.
    struct Case {
        const char *what;
        std::function<void()> act;
        std::string preview;
        std::vector<std::string> loaded; // after the square's picture
    } cases[] = {
        {"a row whose thumbnail is missing", [&] { show(1); }, "", {""}},
        {"a row whose movie is refused", [&] { show(2); }, refused, {refused, ""}},
        {"a type without previews",
         [&] {
             auto *types = dlg.findChild<QComboBox *>("1032");
             types->setCurrentIndex(0);
             // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so
             // the signal is sent by hand.
             emit types->activated(0);
         },
         "",
         {""}},
    };
    for (const Case &c : cases) {
        // Back to LinkMovie, index 1 of the combo box, and to the row with the square: the case
        // before may have left another type or row, and each case must start from a picture that
        // is really shown.
        setOption("PLAYLIST_ACTIVE_TYPE", "LinkMovie");
        dlg.findChild<QComboBox *>("1032")->setCurrentIndex(1);
        emit dlg.findChild<QComboBox *>("1032")->activated(1);
        focus(dlg, dlg.albumRowList());
        show(0);
        ASSERT_EQ(dlg.getPreviewMovie(), square) << c.what;
        // Leaves just the loads made by the action itself to compare.
        loads.clear();
        c.act();
        EXPECT_EQ(dlg.getPreviewMovie(), c.preview) << c.what;
        EXPECT_EQ(loads, c.loaded) << c.what;
    }
}

// With the view "path" the row comes from the album of that shelf.
TEST_F(MyListApplyPreview, TheAlbumViewNamesTheShelfOfTheRow) {
    // Set before the dialog opens, so that its album list is built from the shelf "path" instead
    // of "title".
    setOption("PLAYLIST_ACTIVE_SORT", "path");
    CMyListDlg &dlg = openWithSink();
    const int album = int(dlg.getSelectedData(dlg.albumList()));
    // The value serves as the book's position on the shelf, so a negative one must not reach
    // setField().
    ASSERT_GE(album, 0);
    // Written to the book on the shelf "path". Looking up the same position on another shelf could
    // find a different book, without this thumbnail.
    setField(*app, dlg, "LinkMovie", "path", album, 0, "thumbnailJPGPath", "shapes/square.jpg");
    focus(dlg, dlg.albumRowList());
    select(dlg.albumRowList(), {0});
    dlg.updatePreview();
    EXPECT_EQ(dlg.getPreviewMovie(), shapes + "/square.jpg");
}

// ---- selection, properties, sizing and keys ----

TEST_F(MyListApply, SelectAllTakesTheFocusedRowList) {
    start();
    CMyListDlg &dlg = open();
    // Selecting an album fills the row list. The search stops at an album with three rows, as the
    // expected selection is {0, 1, 2}; if there were none, that check would fail.
    for (int album = 0; album < dlg.albumList()->getItemCount(); ++album) {
        select(dlg.albumList(), {album});
        if (dlg.albumRowList()->getItemCount() == 3)
            break;
    }
    focus(dlg, dlg.albumRowList());
    // Starts from a single row in the middle, so the command has to extend the selection both
    // ways.
    select(dlg.albumRowList(), {1});
    dlg.onCommand(mylist::SelectAll);
    EXPECT_EQ(selected(dlg.albumRowList()), (std::vector<int>{0, 1, 2}));
    // The row list without the focus must stay as it was.
    EXPECT_TRUE(selected(dlg.myListRowList()).empty());
}

// Page doubles: the sheet starts where it is told and reports the page it
// shows and the rows changed.
class PageDouble : public mylist::ItemPage {
  public:
    explicit PageDouble(std::string name) : m_name(std::move(name)) {}
    std::string getName() const override { return m_name; }
    void initialize(const std::string &, const std::string &shelf, IPlayListLibrary *,
                    IPlayListBook *, IPlayListChapter *, CPlayListCtrl *, bool readOnly) override {
        // Keeps the shelf and the access as one string, such as "playlist writable"; the other
        // arguments are ignored.
        initialized = shelf + (readOnly ? " read-only" : " writable");
    }
    // The listener is borrowed, not owned, and is called by SheetDouble while the sheet runs.
    void setListener(mylist::ItemPageListener *listener) override { this->listener = listener; }
    std::string initialized;
    mylist::ItemPageListener *listener = nullptr;

  private:
    std::string m_name;
};

class SheetDouble : public mylist::PropertyLauncher {
  public:
    bool bookProperties(QWidget *, bool, IPlayListLibrary *, IPlayListBook *,
                        IPlayListChapter *) override {
        return false;
    }
    std::unique_ptr<mylist::ItemPage> makeItemPage(mylist::ItemPage::Kind kind) override {
        // Indexed by the kind, so the names have to stand in the order of the enumerators.
        static const char *const names[] = {"Common", "Thumbnail", "Resize"};
        return std::make_unique<PageDouble>(names[kind]);
    }
    void runItemSheet(QWidget *, const std::vector<mylist::ItemPage *> &pages, int first) override {
        // The same double serves several runs in one test, so the pages of the previous run are
        // dropped first.
        shown.clear();
        for (mylist::ItemPage *page : pages) {
            // The cast holds because the pages are the ones made by makeItemPage() above.
            auto *double_ = static_cast<PageDouble *>(page);
            shown.push_back(double_->getName() + " " + double_->initialized);
        }
        startedOn = first;
        auto *page = static_cast<PageDouble *>(pages[std::size_t(first)]);
        // Plays a user's visit in order: the first page is shown, then page `activate` unless it
        // is negative, then a change is reported for each entry of `updatedRows`. All of it goes
        // through the first page's listener.
        page->listener->onPageActivated(page->getName());
        if (activate >= 0)
            page->listener->onPageActivated(pages[std::size_t(activate)]->getName());
        for (int row : updatedRows)
            page->listener->onItemUpdated(row);
    }
    std::vector<std::string> shown;
    int startedOn = -1;
    int activate = -1;
    std::vector<int> updatedRows;
};

TEST_F(MyListApply, TheItemSheetOpensOnTheStoredPageAndRemembersTheLastShown) {
    // "Resize" is the third page of this type, so the sheet is expected to start on 2.
    start({.options = {{"PLAYLIST_ACTIVE_TYPE", "LinkMovie"},
                       {"PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE", "Resize"}}});
    CMyListDlg &dlg = openScripted();
    auto sheet = std::make_shared<SheetDouble>();
    prompts->properties = sheet;
    // My-list rows of LinkMovie: three pages, opened on "Resize".
    focus(dlg, dlg.myListRowList());
    select(dlg.myListRowList(), {0});
    // The sheet moves on to page 1, "Thumbnail". That name must be stored, not the page it started
    // on.
    sheet->activate = 1;
    // The same row is reported twice, as a user would by applying two changes to it; the dialog
    // counts as modified afterwards.
    sheet->updatedRows = {0, 0};
    dlg.onCommand(mylist::ItemProperties);
    EXPECT_EQ(sheet->shown,
              (std::vector<std::string>{"Common playlist writable", "Thumbnail playlist writable",
                                        "Resize playlist writable"}));
    EXPECT_EQ(sheet->startedOn, 2);
    EXPECT_EQ(option("PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE"), "Thumbnail");
    EXPECT_TRUE(dlg.isModified());

    // Album rows have the common page only: a stored name they lack opens
    // page 0 and stores its name.
    setOption("PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE", "Resize");
    focus(dlg, dlg.albumRowList());
    select(dlg.albumRowList(), {0});
    // With -1 and no rows the sheet shows its first page and reports nothing else, so the name
    // stored comes from the page it opened on.
    sheet->activate = -1;
    sheet->updatedRows.clear();
    dlg.onCommand(mylist::ItemProperties);
    EXPECT_EQ(sheet->shown, std::vector<std::string>{"Common title read-only"});
    EXPECT_EQ(sheet->startedOn, 0);
    EXPECT_EQ(option("PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE"), "Common");
}

TEST_F(MyListApply, SizingNeverGoesBelowTheInitialSize) {
    start();
    CMyListDlg &dlg = open();
    const QSize initial = dlg.getInitialSize();
    // 50 narrower and 40 lower than allowed, and away from the origin so that a moved edge can be
    // told from one that stayed.
    const QRect small(100, 100, initial.width() - 50, initial.height() - 40);
    // Numbered from 1 in the order of the edge codes that Windows sends with WM_SIZING.
    enum { Left = 1, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };
    // By the left edge the right edge stays; by the right edge the left one.
    EXPECT_EQ(dlg.OnSizing(Left, small).right(), small.right());
    EXPECT_EQ(dlg.OnSizing(Left, small).width(), initial.width());
    EXPECT_EQ(dlg.OnSizing(Right, small).left(), small.left());
    // A corner fixes two edges at once; here the bottom stays and the height grows upwards.
    EXPECT_EQ(dlg.OnSizing(TopLeft, small).bottom(), small.bottom());
    EXPECT_EQ(dlg.OnSizing(TopLeft, small).height(), initial.height());
    EXPECT_EQ(dlg.OnSizing(BottomRight, small).top(), small.top());
    const QRect large(0, 0, initial.width() + 10, initial.height() + 10);
    // A larger one keeps its place; only the panes' minimums may push it.
    EXPECT_EQ(dlg.OnSizing(BottomRight, large).topLeft(), large.topLeft());
    EXPECT_GE(dlg.OnSizing(BottomRight, large).width(), large.width());
}

TEST_F(MyListApply, EscapeEndsALabelEditAndNeverCloses) {
    start();
    CMyListDlg &dlg = openScripted();
    focus(dlg, dlg.myListList());
    select(dlg.myListList(), {0});
    dlg.onCommand(mylist::RenameMyList);
    QLineEdit *editor = nullptr;
    // The view creates its editor when the edit starts, so there is nothing to look up beforehand;
    // the visible line edit inside the list is the one in use.
    ASSERT_TRUE(kiv::test::waitUntil([&] {
        for (QLineEdit *edit : dlg.myListList()->findChildren<QLineEdit *>())
            if (edit->isVisible())
                editor = edit;
        return editor != nullptr;
    }));
    // The new text is typed but not confirmed. After Escape the my list must still be called
    // "Favourites", checked below.
    editor->setText("Other");
    QTest::keyClick(editor, Qt::Key_Escape);
    // Lets queued events run, so that the edit has ended before visibility and texts are read.
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(texts(dlg.myListList()), QStringList{"Favourites"});
    // The second Escape reaches the list with no edit open. This is the key that would close a
    // plain QDialog, and here the dialog must stay.
    QTest::keyClick(dlg.myListList(), Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    // Neither the abandoned edit nor the Escape keys may send a command to the main window or mark
    // the library as changed.
    EXPECT_TRUE(mainWindow.commands.empty());
    EXPECT_FALSE(dlg.isModified());
}

} // namespace
