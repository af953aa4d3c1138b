// The My List dialog offscreen over the sample library of the real modules:
// its controls and menu, the menu permission, Enter and Escape, custom
// colours, what the four lists show and remember, and its layout.
#include "MyListTestSupport.h"

#include "frame/CommandUI.h"
#include "kivcom/com.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include "kivtest/qtapp.h"
#include "kivtest/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

// Fontconfig's caches and the sound server connection of Qt's start keep a
// few blocks until exit; they are not ours to report.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer finds this function by its name, so it needs C linkage and must stay outside
    // the unnamed namespace. Leaks that do not pass through these two libraries are still
    // reported.
    return "leak:libfontconfig.so\nleak:libpulse.so";
}

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using mylisttest::MyListFixture;

class Environment : public ::testing::Environment {
  public:
    // Widgets cannot be built before the application object exists, and the environment's set-up
    // runs ahead of the first test.
    void SetUp() override { kiv::test::makeApplication("MyListDlg_tests"); }
};
// Registering from a static initialiser gets the environment in before the tests run without a
// main() of our own. GoogleTest takes ownership and deletes it; the variable exists just to make
// the call happen.
[[maybe_unused]] auto *const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// "id text" of each control of the client area, combo box items and tabs
// after a colon.
QStringList controlTree(const QWidget *client) {
    QStringList lines;
    // Direct children only: the inner widgets of a list or combo box do not show up. The lines
    // follow the order of children(), so a test that compares them checks the order too.
    for (const QObject *child : client->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (!widget)
            continue;
        QString text;
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text = button->text();
        else if (const auto *label = qobject_cast<const QLabel *>(widget))
            text = label->text();
        else if (const auto *group = qobject_cast<const QGroupBox *>(widget))
            text = group->title();
        else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            // The colon is written even when there are no items, which tells an empty combo box
            // from a control without text.
            text = ":" + items.join(",");
        } else if (const auto *tabs = qobject_cast<const QTabBar *>(widget)) {
            QStringList items;
            for (int i = 0; i < tabs->count(); ++i)
                items << tabs->tabText(i);
            text = ":" + items.join(",");
        }
        // Trimming drops the blank left behind by a control without text, so a list appears as
        // "1048" and not "1048 ".
        lines << (widget->objectName() + " " + text).trimmed();
    }
    return lines;
}

// "id text" of the entries, popups as "text[...]", separators "-".
QString menuTree(const QList<QAction *> &actions) {
    // Calls itself for each popup, so nested menus come out as nested brackets, such as "text[1 a,
    // -, 2 b]". A popup shows its text without an id.
    QStringList entries;
    for (const QAction *action : actions) {
        if (action->isSeparator())
            entries << "-";
        else if (action->menu())
            entries << action->text() + "[" + menuTree(action->menu()->actions()) + "]";
        else
            entries << action->objectName() + " " + action->text();
    }
    return entries.join(", ");
}

// Controls carry their id as a decimal object name. The result is null when no control has that
// id. The id -1 is shared by several labels and cannot pick out one of them.
QWidget *child(const CMyListDlg &dialog, int id) {
    return dialog.client()->findChild<QWidget *>(QString::number(id));
}

QRect place(const CMyListDlg &dialog, int id) {
    // The control must exist, since its pointer is used unchecked. For a direct child of the
    // client area the rectangle is in client coordinates.
    return child(dialog, id)->geometry();
}

using Dialog = MyListFixture;

TEST_F(Dialog, ItsControlsAndMenuAreThoseOfTheTemplate) {
    start();
    CMyListDlg &dlg = open();
    EXPECT_EQ(dlg.windowTitle(), "マイリスト編集");
    EXPECT_EQ(dlg.objectName(), "135");
    EXPECT_FALSE(dlg.isModal());
    EXPECT_EQ(controlTree(dlg.client()), (QStringList{"-1 種類",
                                                      "1032 :PlayList,LinkMovie,OnAirContents",
                                                      "-1 背景色",
                                                      "1049 黒",
                                                      "1020 白",
                                                      "1050 :サムネイル,ムービー再生",
                                                      "1048",
                                                      "-1 Album",
                                                      "1008 :author,genre,path,title",
                                                      "1017",
                                                      "1024",
                                                      "1052 MyList",
                                                      "1018",
                                                      "1022",
                                                      "32775 ▲",
                                                      "32776 ▼",
                                                      "32786 Delete",
                                                      "32778 Add",
                                                      "1029 Update",
                                                      "1030 終了",
                                                      "1051",
                                                      "1082"}));
    // The control is present in the tree above but not shown, which the list of names alone would
    // not reveal.
    EXPECT_TRUE(child(dlg, 1082)->isHidden());
    ASSERT_NE(dlg.menuBar(), nullptr);
    EXPECT_EQ(dlg.menuBar()->objectName(), "138");
    EXPECT_EQ(
        menuTree(dlg.menuBar()->actions()),
        "アルバム(&A)[32787 削除(&D), バックアップ(&B)[32784 エクスポート(&E), 32783 "
        "インポート(&I), "
        "-, 32785 アーカイブ(&A), 32931 復元(&R)], -, 32779 プロパティ(&P)], "
        "マイリスト(&M)[32780 マイリストの新規作成(&C), 32781 名前の変更(R), 32787 削除(&D), -, "
        "バックアップ(&B)[32783 インポート(&I), 32784 エクスポート(&E), 33442 アルバムへ変換(&C), "
        "-, 32785 アーカイブ(&A), 32931 復元(&R)], -, 32775 1つ上へ移動(&U), 32776 "
        "1つ下へ移動(&D), "
        "33443 先頭へ移動(&I), 33444 末尾へ移動(&E), -, 32779 プロパティ(&P)], "
        "アイテム(&I)[32778 追加(&A), 32774 削除(&R), 32788 名前の変更(&R), "
        "32777 マイリストへ追加(&L), -, 32775 1つ上へ移動(&U), 32776 1つ下へ移動(&D), -, "
        "32935 プロパティ(&P), -, 32930 全て選択], "
        "編集(&E)[32786 削除(&D), -, 32775 上(&U), 32776 下(&D)]");

    // The enabling pass of a popup: commands without a handler yet are
    // disabled, like every command nobody claims.
    QMenu *edit = dlg.menuBar()->actions().at(3)->menu();
    // Emitting the signal runs the enabling pass without putting the popup on the screen. Index 3
    // is the fourth top-level menu, the edit menu.
    emit edit->aboutToShow();
    for (const QAction *action : edit->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    EXPECT_FALSE(child(dlg, 1029)->isEnabled());
    // Setting the flag does not count as refreshing the button: updateButtons() is called after
    // it, and then Update is enabled.
    dlg.setModified();
    dlg.updateButtons();
    EXPECT_TRUE(child(dlg, 1029)->isEnabled());
}

struct PermissionCase {
    const char *profile;
};
class DialogPermission : public MyListFixture,
                         public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(DialogPermission, WithoutTheMenuPermissionThereIsNoMenuBarAndTheButtonsWork) {
    // The profile replaces the one start() uses by default, with which the menu bar appears in the
    // test above.
    start({.profile = GetParam().profile});
    CMyListDlg &dlg = open();
    EXPECT_EQ(dlg.menuBar(), nullptr);
    EXPECT_EQ(dlg.findChild<QMenuBar *>(), nullptr);
    // With no bar above it the client area starts at the very top of the window.
    EXPECT_EQ(dlg.client()->geometry().top(), 0);

    dlg.setModified();
    dlg.updateButtons();
    // Update is clicked while there are pending edits. Afterwards the modified flag is cleared and
    // the button is disabled again without another call to updateButtons() from here.
    QTest::mouseClick(static_cast<QAbstractButton *>(child(dlg, 1029)), Qt::LeftButton);
    EXPECT_FALSE(dlg.isModified());
    EXPECT_FALSE(child(dlg, 1029)->isEnabled());
    QTest::mouseClick(static_cast<QAbstractButton *>(child(dlg, 1030)), Qt::LeftButton);
    // The list is compared in order: the three posted commands come first, and the sent one
    // follows from the click on the close button.
    EXPECT_EQ(mainWindow.commands,
              (std::vector<std::string>{"post 32860", "post 32874", "post 32796", "send 32773"}));
}

// A profile that says nothing about the permission counts the same as one that says False, so the
// menu has to be granted explicitly.
INSTANTIATE_TEST_SUITE_P(Profiles, DialogPermission,
                         ::testing::Values(PermissionCase{""},
                                           PermissionCase{"<PLAYLIST_MENU_ACCESS_PERMISSION>False"
                                                          "</PLAYLIST_MENU_ACCESS_PERMISSION>"}));

TEST_F(Dialog, EnterAndEscapeLeaveItOpen) {
    start();
    CMyListDlg &dlg = open();
    // Three places for the focus: a list, the close button and the dialog itself. A stock QDialog
    // would close on Escape and could press a button on Enter.
    for (QWidget *focus : {static_cast<QWidget *>(dlg.myListRowList()), child(dlg, 1030),
                           static_cast<QWidget *>(&dlg)}) {
        focus->setFocus();
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(focus, key);
    }
    EXPECT_TRUE(dlg.isVisible());
    // The main window heard nothing, so Enter on the focused close button did not act as a click
    // either.
    EXPECT_TRUE(mainWindow.commands.empty());
}

TEST_F(Dialog, CustomColoursMakeTheListsOwnerDrawnUnlessTheirDataDoesNotOpen) {
    // The colour data is itself XML stored as the text of a profile element, so its brackets are
    // escaped to keep the two levels apart.
    const std::string colours = "&lt;colors&gt;&lt;color&gt;&lt;BACKGROUND_COLOR&gt;#102030&lt;/"
                                "BACKGROUND_COLOR&gt;&lt;/color&gt;&lt;/colors&gt;";
    // Three lists get valid colours. The my lists get text that decodes to "<not xml", which does
    // not parse, so that list alone falls back to drawing itself.
    start({.profile = "<PLAYLIST_CONTROLS_CUSTOM_COLOR>1</PLAYLIST_CONTROLS_CUSTOM_COLOR>"
                      "<PLAYLIST_CONTROLS_ALBUM_LIST>" +
                      colours +
                      "</PLAYLIST_CONTROLS_ALBUM_LIST><PLAYLIST_CONTROLS_ALBUM_LIST_ROW>" +
                      colours +
                      "</PLAYLIST_CONTROLS_ALBUM_LIST_ROW><PLAYLIST_CONTROLS_PLAY_LIST>&lt;not xml"
                      "</PLAYLIST_CONTROLS_PLAY_LIST><PLAYLIST_CONTROLS_PLAY_LIST_ROW>" +
                      colours + "</PLAYLIST_CONTROLS_PLAY_LIST_ROW>"});
    CMyListDlg &dlg = open();
    EXPECT_TRUE(dlg.albumList()->isOwnerDrawn());
    EXPECT_TRUE(dlg.albumRowList()->isOwnerDrawn());
    EXPECT_FALSE(dlg.myListList()->isOwnerDrawn());
    EXPECT_TRUE(dlg.myListRowList()->isOwnerDrawn());
    // One color element in the data gives one colour set.
    EXPECT_EQ(dlg.albumList()->getColorManager().getColorSetCount(), 1);
}

TEST_F(Dialog, WithoutCustomColoursTheListsDrawThemselves) {
    start();
    CMyListDlg &dlg = open();
    for (const CPlayListCtrl *list :
         {dlg.albumList(), dlg.albumRowList(), dlg.myListList(), dlg.myListRowList()}) {
        EXPECT_FALSE(list->isOwnerDrawn());
        EXPECT_TRUE(list->isFullRowSelect());
    }
}

TEST_F(Dialog, APreviewThatCannotBeMadeLeavesAnEmptyFrameAndALogLine) {
    start();
    // Built by hand instead of through open(), because the test passes its own function for making
    // the preview. Returning false means no preview, and the text put in `why` ends up in the log
    // line.
    dialog = std::make_unique<CMyListDlg>(
        *app, nullptr, [](CShockwaveFlash &, QWidget *, const QRect &, int, QString *why) {
            *why = "no Flash runtime";
            return false;
        });
    dialog->show();
    QWidget *preview = child(*dialog, 1048);
    ASSERT_NE(preview, nullptr);
    // The frame control keeps its place, so the layout does not depend on the preview having been
    // made.
    EXPECT_EQ(preview->geometry(), QRect(220, 30, 250, 114));
    EXPECT_EQ(logLines("error", "the preview cannot be shown: no Flash runtime").size(), 1u);
    EXPECT_GT(dialog->albumList()->getItemCount(), 0) << "the rest of the dialog works";
}

// The Flash control raises for a movie it refuses (here the substitute
// movie the preview loads at open): the first display still fills all four
// lists and selects the remembered books.
TEST_F(Dialog, APreviewThatRefusesItsMovieLeavesTheListsFilledAtOpen) {
    start({.profile = "<PLAYLIST_PREVIEW_SUBSTITUTE_MOVIE_PATH>sub.swf"
                      "</PLAYLIST_PREVIEW_SUBSTITUTE_MOVIE_PATH>"});
    std::vector<std::string> refused;
    // This function does make a preview: a plain widget with the id and place asked for. The
    // failure comes later, when the dialog hands a movie to the sink.
    dialog = std::make_unique<CMyListDlg>(
        *app, nullptr,
        [&refused](CShockwaveFlash &, QWidget *parent, const QRect &rect, int id, QString *) {
            auto *widget = new QWidget(parent);
            widget->setObjectName(QString::number(id));
            widget->setGeometry(rect);
            // The dialog is reached through the parent's window rather than the `dialog` member,
            // which is not assigned until the constructor has returned.
            static_cast<CMyListDlg *>(parent->window())
                ->setPreviewSink([&refused](const std::string &movie, long, const QStringList &) {
                    refused.push_back(movie);
                    throw kiv::com::ComError(E_FAIL, "the movie is missing", "ShockwaveFlash");
                });
            // True means the preview was made, unlike in the test before, so the dialog goes on to
            // load a movie into it.
            return true;
        });
    dialog->show();
    // Shows that the sink really was called and raised. Without this the checks on the lists could
    // pass with no failure having taken place.
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(texts(dialog->myListList()), QStringList{"Favourites"});
    // The selection counts as much as the contents: an error let through during the first display
    // would leave the later steps undone.
    EXPECT_EQ(dialog->getFirstSelected(dialog->myListList()), 0);
    EXPECT_GT(dialog->myListRowList()->getItemCount(), 0);
    EXPECT_GT(dialog->albumRowList()->getItemCount(), 0);
    // The error is not lost, but it is logged as a warning, whereas a preview that cannot be made
    // is logged as an error.
    EXPECT_FALSE(logLines("warn", "the movie is missing").empty());
}
// ---- contents ----

TEST_F(Dialog, LinkMovieRowsShowTheTypesColumns) {
    start({.options = {{"PLAYLIST_ACTIVE_TYPE", "LinkMovie"}}});
    CMyListDlg &dlg = open();
    // Header text and column width together. Both row lists get the same columns, since these
    // depend on the type and not on the list.
    const QStringList columns{"title 200", "author 100", "width 60",
                              "height 60", "resizeW 60", "resizeY 60"};
    EXPECT_EQ(headers(dlg.albumRowList()), columns);
    EXPECT_EQ(headers(dlg.myListRowList()), columns);
    EXPECT_FALSE(dlg.albumRowList()->isHeaderHidden());
    EXPECT_TRUE(dlg.albumList()->isHeaderHidden());
    EXPECT_EQ(texts(dlg.albumList()), QStringList{"Shapes"});
    EXPECT_EQ(texts(dlg.albumRowList()), (QStringList{"circle", "square", "wide"}));
    EXPECT_EQ(texts(dlg.albumRowList(), 1), (QStringList{"Ren", "Ren", "Kai"}));
    // The sizes the library set-up read from the movies.
    EXPECT_EQ(texts(dlg.albumRowList(), 2), (QStringList{"101", "48", "320"}));
    EXPECT_EQ(texts(dlg.myListList()), QStringList{"Set A"});
    EXPECT_GT(dlg.myListRowList()->getItemCount(), 0);
    // The options held the type and nothing else. Opening selected an album and a my list and
    // wrote both back under this type's own keys.
    EXPECT_EQ(option("PLAYLIST_ACTIVE_TYPE"), "LinkMovie");
    EXPECT_EQ(option("LINKMOVIE_ACTIVE_ALBUM"), "Shapes");
    EXPECT_EQ(option("LINKMOVIE_ACTIVE_PLAYLIST"), "Set A");
}

TEST_F(Dialog, OnAirContentsSelectsTheFirstAlbumAndMyListAndRemembersNothing) {
    start({.options = {{"MOVIE_ACTIVE_ALBUM", "Closing"}}});
    CMyListDlg &dlg = open();
    auto *types = static_cast<QComboBox *>(child(dlg, 1032));
    // Changing the index from code does not emit activated(), which Qt reserves for a choice by
    // the user. The test sends it by hand so the dialog reacts as to a click in the combo box.
    types->setCurrentIndex(2);
    emit types->activated(2);
    EXPECT_EQ(dlg.getActiveType(), "OnAirContents");
    EXPECT_EQ(option("PLAYLIST_ACTIVE_TYPE"), "OnAirContents");
    // There are no stored names to look for with this type, so index 0 is selected in both lists.
    EXPECT_EQ(dlg.getFirstSelected(dlg.albumList()), 0);
    EXPECT_EQ(dlg.getFirstSelected(dlg.myListList()), 0);
    EXPECT_EQ(texts(dlg.albumList()), QStringList{"Lobby"});
    EXPECT_EQ(headers(dlg.albumRowList()), (QStringList{"title 150", "path 100", "author 100"}));
    EXPECT_EQ(option("MOVIE_ACTIVE_ALBUM"), "Closing") << "the other type's stays";
}

TEST_F(Dialog, TheAlbumViewRefillsOnlyTheAlbumsAndTheirRows) {
    start();
    CMyListDlg &dlg = open();
    ASSERT_GT(dlg.myListRowList()->getItemCount(), 0);
    ASSERT_GT(dlg.albumRowList()->getItemCount(), 0);
    // Marks that a refill would wipe out.
    dlg.myListRowList()->setItemText(0, 0, "mark");
    dlg.albumRowList()->setItemText(0, 0, "mark");
    const int myList = dlg.getFirstSelected(dlg.myListList());

    auto *views = static_cast<QComboBox *>(child(dlg, 1008));
    const int path = views->findText("path");
    views->setCurrentIndex(path);
    emit views->activated(path);
    EXPECT_EQ(dlg.getActiveSort(), "path");
    EXPECT_EQ(option("PLAYLIST_ACTIVE_SORT"), "path");
    QStringList paths;
    // The tags come in the order of the shelf, while the album list sorts without regard to case;
    // sorting them the same way makes the two comparable.
    for (const std::string &tag : bookTags(dlg.getLibrary().get(), "PlayList", "path"))
        paths << QString::fromStdString(tag);
    paths.sort(Qt::CaseInsensitive);
    EXPECT_EQ(texts(dlg.albumList()), paths);
    // The mark is gone because the rows were filled again. The my-list rows below still carry
    // theirs, so they were left alone, and so was the selected my list.
    EXPECT_NE(dlg.albumRowList()->getItemText(0, 0), "mark");
    EXPECT_EQ(dlg.myListRowList()->getItemText(0, 0), "mark");
    EXPECT_EQ(dlg.getFirstSelected(dlg.myListList()), myList);
}

// The album list sorts without regard to case, and each item keeps its
// book's place on the shelf; a list that does not sort keeps the shelf's
// order.
TEST_F(Dialog, TheSortedBookListSortsWithoutCaseAndKeepsTheShelfPlaces) {
    // Starting with an empty my list shelf makes the places below predictable: the five added
    // books get 0 to 4 in the order of adding.
    start({.withMyLists = false});
    CMyListDlg &dlg = open();
    CPlayListTool tool(*app);
    // This is the library the dialog itself works on, so books added here are found when the
    // dialog loads the shelf again.
    kiv::com::ComPtr<IPlayListLibrary> copy = dlg.getLibrary();
    kiv::com::ComPtr<IPlayListShelf> shelf = tool.getShelf(copy.get(), "PlayList", "playlist");
    ASSERT_TRUE(shelf);
    const QStringList added{"b", "A", "d", "C", "e"};
    for (const QString &name : added)
        ASSERT_TRUE(tool.addBookForPlayList(copy.get(), shelf.get(), name.toStdString(),
                                            app->getCreationParameter("PlayList").get()))
            << name.toStdString();
    // The my list shelf is loaded into the album list on purpose: sorting belongs to the control,
    // not to the shelf.
    ASSERT_TRUE(dlg.loadBookList(dlg.albumList(), "PlayList", "playlist"));
    const std::vector<std::string> shelfTags = bookTags(copy.get(), "PlayList", "playlist");
    EXPECT_EQ(texts(dlg.albumList()), (QStringList{"A", "b", "C", "d", "e"}));
    std::vector<quintptr> places;
    for (int i = 0; i < dlg.albumList()->getItemCount(); ++i) {
        places.push_back(dlg.albumList()->getItemData(i));
        // Stops the test before a wrong place is used as an index into the tags on the next line.
        ASSERT_LT(places.back(), shelfTags.size());
        EXPECT_EQ(dlg.albumList()->getItemText(i, 0).toStdString(), shelfTags[places.back()]);
    }
    // The shelf holds b=0, A=1, d=2, C=3, e=4. Sorted without case this reads A, b, C, d, e, so
    // the item data read 1, 0, 3, 2, 4. Code that goes from an item to its book must use this
    // place and not the row number.
    EXPECT_EQ(places, (std::vector<quintptr>{1, 0, 3, 2, 4}));
    ASSERT_TRUE(dlg.loadBookList(dlg.myListList(), "PlayList", "playlist"));
    // The same shelf in the list that does not sort comes out in the order of adding.
    EXPECT_EQ(texts(dlg.myListList()), added);
}

TEST_F(Dialog, AStoredAlbumDifferingInCaseIsSelectedAndStoredAsShown) {
    start({.options = {{"MOVIE_ACTIVE_ALBUM", "closing"}}});
    CMyListDlg &dlg = open();
    const int selected = dlg.getFirstSelected(dlg.albumList());
    // -1 would mean that nothing is selected, and the next line needs a real row.
    ASSERT_GE(selected, 0);
    EXPECT_EQ(dlg.albumList()->getItemText(selected, 0), "Closing");
    // The stored "closing" was replaced by the book's own spelling.
    EXPECT_EQ(option("MOVIE_ACTIVE_ALBUM"), "Closing");
}

// The view combo shows the stored view's item without regard to case; the
// view keeps the stored text, which names no shelf: the albums stay empty.
TEST_F(Dialog, AStoredViewKeepsItsText) {
    start({.options = {{"PLAYLIST_ACTIVE_SORT", "TITLE"}}});
    CMyListDlg &dlg = open();
    EXPECT_EQ(static_cast<QComboBox *>(child(dlg, 1008))->currentText(), "title");
    EXPECT_EQ(dlg.getActiveSort(), "TITLE");
    EXPECT_EQ(dlg.albumList()->getItemCount(), 0);
    // The my lists do not depend on the album view, so a view that names no shelf leaves them
    // filled.
    EXPECT_GT(dlg.myListList()->getItemCount(), 0);
}

TEST_F(Dialog, AStoredTypeTheComboLacksOpensOnPlayListAndIsWrittenBack) {
    start({.options = {{"PLAYLIST_ACTIVE_TYPE", "RepeatEffect"}}});
    CMyListDlg &dlg = open();
    EXPECT_EQ(dlg.getActiveType(), "PlayList");
    // The type fallen back to replaces the stored one, so the next opening no longer meets the
    // unknown name.
    EXPECT_EQ(option("PLAYLIST_ACTIVE_TYPE"), "PlayList");
}

TEST_F(Dialog, AnEmptyMyListShelfGivesEmptyListsAndNoSelection) {
    start({.withMyLists = false});
    CMyListDlg &dlg = open();
    EXPECT_EQ(dlg.myListList()->getItemCount(), 0);
    EXPECT_EQ(dlg.myListRowList()->getItemCount(), 0);
    // An empty list reports -1 as its first selected item, not 0.
    EXPECT_EQ(dlg.getFirstSelected(dlg.myListList()), -1);
    EXPECT_GT(dlg.albumList()->getItemCount(), 0);
}

TEST_F(Dialog, TheLimitGuidesOfTheTypeReachTheMyListsAndTheirRows) {
    // The first two keys belong to the PlayList type, which is shown at open. The third belongs to
    // LinkMovie and is read once the type changes below.
    start({.options = {{"PLAYLIST_LIMIT_GUIDE_MOVIE_LIST_BORDER", "3"},
                       {"PLAYLIST_LIMIT_GUIDE_MOVIE_ROW_LIST_BORDER", "5"},
                       {"PLAYLIST_LIMIT_GUIDE_LINKMOVIE_LIST_BORDER", "x7"}}});
    CMyListDlg &dlg = open();
    EXPECT_EQ(dlg.myListList()->getLimitGuide(), 3);
    EXPECT_EQ(dlg.myListRowList()->getLimitGuide(), 5);
    // The album list gets no guide, even when both lists on the my list side have one.
    EXPECT_EQ(dlg.albumList()->getLimitGuide(), 0);
    auto *types = static_cast<QComboBox *>(child(dlg, 1032));
    types->setCurrentIndex(1);
    emit types->activated(1);
    // "x7" is rejected as a whole and not read as 7. The rows of this type have no stored value at
    // all and end at the same 0.
    EXPECT_EQ(dlg.myListList()->getLimitGuide(), 0) << "not a number: the preset";
    EXPECT_EQ(dlg.myListRowList()->getLimitGuide(), 0);
}

TEST_F(Dialog, ACopyLackingTheTypesStackLeavesTheListsEmptyAndLogs) {
    start();
    CMyListDlg &dlg = open();
    // The dialog's own library is edited behind its back: with the LinkMovie stack taken out, the
    // next change of type finds nothing to show.
    ComPtr<IPlayListLibrary> copy = dlg.getLibrary();
    ComPtr<IPlayListStacks> stacks;
    ASSERT_EQ(copy->get_stacks(stacks.put()), S_OK);
    ComPtr<IPlayListNamedNodeMap> map;
    // The map gives access to the stacks by name, so the test does not depend on their order.
    copy->createNamedNodeMap(stacks.get(), map.put());
    ComPtr<IPlayListNode> stack;
    map->getNamedItem(Bstr::fromUtf8("LinkMovie"), stack.put());
    ASSERT_TRUE(stack);
    ComPtr<IPlayListNode> removed;
    ASSERT_EQ(stacks->remove(stack.get(), removed.put()), S_OK);

    auto *types = static_cast<QComboBox *>(child(dlg, 1032));
    types->setCurrentIndex(1);
    // The type changes after the stack is gone. The lists must be emptied as well, or they would
    // go on showing the books of the type before.
    emit types->activated(1);
    EXPECT_EQ(dlg.albumList()->getItemCount(), 0);
    EXPECT_EQ(dlg.myListList()->getItemCount(), 0);
    EXPECT_EQ(dlg.albumRowList()->getItemCount(), 0);
    EXPECT_FALSE(logLines("error", "CMyListDlg::loadBookList()").empty());
    // Called directly, the loader reports the missing stack through its return value and does not
    // raise.
    EXPECT_FALSE(dlg.loadBookList(dlg.albumList(), "LinkMovie", "title"));
    // The dialog goes on: the menu's enabling pass and the buttons work.
    dlg.myListList()->setFocus();
    dlg.updateButtons();
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(Dialog, WithoutAPlayerLibraryTheListsAreEmptyAndUpdateStaysOff) {
    start({.buildLibrary = false});
    CMyListDlg &dlg = open();
    EXPECT_EQ(dlg.getLibrary(), nullptr);
    for (const CPlayListCtrl *list :
         {dlg.albumList(), dlg.albumRowList(), dlg.myListList(), dlg.myListRowList()})
        EXPECT_EQ(list->getItemCount(), 0);
    // Pending edits would normally enable Update. Without a library there is nothing to write, so
    // the button stays off, in line with the command rule for a missing copy.
    dlg.setModified();
    dlg.updateButtons();
    EXPECT_FALSE(child(dlg, 1029)->isEnabled());
    // The menu's route to the same answer: the command is recognised, hence true, and is then
    // disabled.
    CCommandUI update(1029);
    EXPECT_TRUE(dlg.onUpdateCmdUI(update));
    EXPECT_FALSE(update.isEnabled());
    // One line, although four lists had nothing to load: the missing library is reported once, by
    // the constructor.
    EXPECT_EQ(logLines("error", "CMyListDlg::CMyListDlg(): the player has no library").size(), 1u);
    QTest::mouseClick(static_cast<QAbstractButton *>(child(dlg, 1030)), Qt::LeftButton);
    // Closing still works, and the posts seen after an update are absent.
    EXPECT_EQ(mainWindow.commands, std::vector<std::string>{"send 32773"});
}

// ---- layout ----

class Layout : public MyListFixture {
  protected:
    // The two rows of panes in client coordinates.
    static QRect upperRow(const CMyListDlg &dlg) {
        // The smallest rectangle around the three panes. Its top is the origin for the stored
        // splitter position, and its bottom must touch the bar.
        return place(dlg, 1008).united(place(dlg, 1017)).united(place(dlg, 1024));
    }
    static QRect lowerRow(const CMyListDlg &dlg) {
        return place(dlg, 1052).united(place(dlg, 1018)).united(place(dlg, 1022));
    }
    static int headerHeight(const CPlayListCtrl *list) {
        // The minimum height of a row of panes is two of these. Reading it from the control keeps
        // the expected values right whatever font is installed.
        return list->header()->sizeHint().height();
    }
};

TEST_F(Layout, WithoutAStoredPositionTheRowsMeetTheBarWhereTheTemplatePutIt) {
    start();
    CMyListDlg &dlg = open();
    const QRect bar = place(dlg, 1051);
    EXPECT_EQ(bar.top(), 330);
    // QRect::bottom() is the last pixel inside the rectangle, so one is added to get the edge. The
    // row and the bar touch without a gap or an overlap.
    EXPECT_EQ(upperRow(dlg).bottom() + 1, bar.top());
    EXPECT_EQ(lowerRow(dlg).top(), bar.bottom() + 1);
}

struct PositionCase {
    const char *stored;
    // Where the bar should end up: at its template place, against the upper minimum, against the
    // lower minimum, or exactly where stored.
    enum { Template, Near, Far, At } where;
};
class LayoutPosition : public Layout, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(LayoutPosition, AStoredPositionIsClampedToTheRowsMinimums) {
    start({.options = {{"PLAYLIST_SPLITER_POSITION", GetParam().stored}}});
    CMyListDlg &dlg = open();
    const QRect bar = place(dlg, 1051);
    const QRect upper = upperRow(dlg);
    const QRect lower = lowerRow(dlg);
    switch (GetParam().where) {
    case PositionCase::Template:
        EXPECT_EQ(bar.top(), 330);
        break;
    case PositionCase::Near:
        // Too small a position stops where the upper row is two headers high.
        EXPECT_EQ(bar.top(), upper.top() + 2 * headerHeight(dlg.myListRowList()));
        break;
    case PositionCase::Far:
        // Too large a position stops where the lower row still has two headers, measured from its
        // bottom edge up.
        EXPECT_EQ(bar.bottom() + 1, lower.bottom() + 1 - 2 * headerHeight(dlg.albumRowList()));
        break;
    case PositionCase::At:
        // The stored number counts from the top of the upper row, not from the client area: with
        // that row at 174, a stored 100 puts the bar at 274.
        EXPECT_EQ(bar.top(), upper.top() + 100);
        break;
    }
    // Wherever the bar lands, the rows on both sides must meet it.
    EXPECT_EQ(upper.bottom() + 1, bar.top());
    EXPECT_EQ(lower.top(), bar.bottom() + 1);
}

// "-1" and text that is not a number mean no stored position, while "-50" is taken as a position
// and clamped. 2147483647 is the largest 32-bit int, so adding the row's top to it before clamping
// would overflow.
INSTANTIATE_TEST_SUITE_P(Stored, LayoutPosition,
                         ::testing::Values(PositionCase{"-1", PositionCase::Template},
                                           PositionCase{"none", PositionCase::Template},
                                           PositionCase{"99999", PositionCase::Far},
                                           PositionCase{"2147483647", PositionCase::Far},
                                           PositionCase{"-50", PositionCase::Near},
                                           PositionCase{"100", PositionCase::At}));

TEST_F(Layout, DraggingPastTheTopKeepsTheUpperRowTwoHeadersHighAndStoresThePosition) {
    start();
    CMyListDlg &dlg = open();
    QWidget *client = dlg.client();
    const QRect bar = place(dlg, 1051);
    const QPoint grab = bar.center();
    // Hovering comes first, with no button down: the cursor changes over the bar before any drag
    // starts.
    QTest::mouseMove(client, grab);
    EXPECT_EQ(client->cursor().shape(), Qt::SizeVerCursor);
    QTest::mousePress(client, Qt::LeftButton, {}, grab);
    // y = 2 lies far above the upper row, which starts at 174, so the drag runs into the minimum.
    QTest::mouseMove(client, QPoint(grab.x(), 2));
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(grab.x(), 2));

    const QRect upper = upperRow(dlg);
    const QRect moved = place(dlg, 1051);
    EXPECT_EQ(moved.top() - 174, 2 * headerHeight(dlg.myListRowList()));
    // What is stored is the clamped place of the bar relative to the row, not the position of the
    // cursor.
    EXPECT_EQ(option("PLAYLIST_SPLITER_POSITION"), std::to_string(moved.top() - 174));
    // Lists left without room are hidden; the others stay shown.
    const auto hiddenWhenEmpty = [&] {
        for (int id : {1008, 1017, 1024}) {
            QWidget *pane = child(dlg, id);
            // A squeezed row may leave a pane no height at all. Visibility has to follow the
            // height in both directions, which is why this check runs again after the bar has been
            // dragged back down.
            EXPECT_EQ(pane->isVisible(), pane->height() > 0) << id;
        }
    };
    hiddenWhenEmpty();
    EXPECT_EQ(upper.top(), 174);

    // Back down: the bar follows the cursor again.
    const QPoint again = moved.center();
    QTest::mousePress(client, Qt::LeftButton, {}, again);
    QTest::mouseMove(client, QPoint(again.x(), 300));
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(again.x(), 300));
    // The bar keeps its distance to the cursor from the moment it was grabbed. Grabbed 3 pixels
    // below its top and released at 300, it would end with its top at 297.
    EXPECT_EQ(place(dlg, 1051).top(), 300 - (again.y() - moved.top()));
    hiddenWhenEmpty();
    EXPECT_EQ(option("PLAYLIST_SPLITER_POSITION"), std::to_string(place(dlg, 1051).top() - 174));
}

struct SizeCase {
    const char *width;
    const char *height;
    // True when the size is limited by the screen's work area, false when the dialog opens at its
    // initial size.
    bool workArea;
};
class LayoutSize : public Layout, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LayoutSize, AStoredSizeOpensWithinTheTemplateAndTheWorkArea) {
    start({.options = {{"PLAYLIST_WINDOW_WIDTH", GetParam().width},
                       {"PLAYLIST_WINDOW_HEIGHT", GetParam().height}}});
    CMyListDlg &dlg = open();
    // The expected size is asked of the running dialog and its screen, so the test does not rely
    // on a particular screen size.
    const QSize expected =
        GetParam().workArea ? dlg.screen()->availableGeometry().size() : dlg.getInitialSize();
    EXPECT_EQ(dlg.size(), expected);
}

// Too small a size is raised to the template's, and text that is not a number is ignored with the
// same result. 5000 by 5000 exceeds the work area and is cut down to it.
INSTANTIATE_TEST_SUITE_P(Stored, LayoutSize,
                         ::testing::Values(SizeCase{"10", "10", false}, SizeCase{"wide", "", false},
                                           SizeCase{"5000", "5000", true}));

TEST_F(Layout, GrowingMovesTheButtonsWithTheRightEdgeAndTheLowerRowWithTheBottom) {
    start();
    CMyListDlg &dlg = open();
    const QSize initial = dlg.size();
    const QRect button = place(dlg, 32775);
    const QRect rows = place(dlg, 1022);
    const QRect upper = upperRow(dlg);
    const QRect myLists = place(dlg, 1018);

    // Width alone first, so that any vertical change would show up as an error. The buttons move
    // by the full 30 pixels and the two row lists take up the same 30.
    dlg.resize(initial + QSize(30, 0));
    EXPECT_EQ(place(dlg, 32775), button.translated(30, 0));
    // The hidden control is laid out along with the buttons and stays level with the first of
    // them.
    EXPECT_EQ(place(dlg, 1082).top(), button.top());
    EXPECT_EQ(place(dlg, 1022).width(), rows.width() + 30);
    EXPECT_EQ(place(dlg, 1024).width(), rows.width() + 30);
    // The bar spans from the left edge of the albums to the right edge of their rows, so it has to
    // grow with them.
    EXPECT_EQ(place(dlg, 1051).width(), place(dlg, 1024).right() + 1 - place(dlg, 1017).left());

    // Both steps count from the initial size, so this one adds 40 to the height and leaves the
    // width as it was.
    dlg.resize(initial + QSize(30, 40));
    // The upper row is wider but no taller: extra height goes to the lower row in full.
    EXPECT_EQ(upperRow(dlg), QRect(upper.topLeft(), upper.size() + QSize(30, 0)));
    EXPECT_EQ(place(dlg, 1022).height(), rows.height() + 40);
    EXPECT_EQ(place(dlg, 1018).height(), myLists.height() + 40);
    EXPECT_EQ(place(dlg, 32775), button.translated(30, 0)) << "the buttons keep their top";
    // The client area's size is stored, not the window's, which would include the menu bar.
    EXPECT_EQ(option("PLAYLIST_WINDOW_WIDTH"), std::to_string(dlg.client()->width()));
    EXPECT_EQ(option("PLAYLIST_WINDOW_HEIGHT"), std::to_string(dlg.client()->height()));

    // A minimised window's empty client area is not kept.
    dlg.OnSize(0, 0);
    EXPECT_EQ(option("PLAYLIST_WINDOW_WIDTH"), std::to_string(dlg.client()->width()));
    EXPECT_EQ(option("PLAYLIST_WINDOW_HEIGHT"), std::to_string(dlg.client()->height()));
}

TEST_F(Layout, TheWindowDoesNotGetSmallerThanTheTemplate) {
    start();
    CMyListDlg &dlg = open();
    const QSize initial = dlg.size();
    // The request is below the minimum, which equals the initial size here, so the window does not
    // change at all.
    dlg.resize(100, 100);
    EXPECT_EQ(dlg.size(), initial);
}

} // namespace

namespace {

// On the X platform, with the installed face: the dialog at its first size
// shows every text whole, for each list type.
using DialogOnX = MyListFixture;

TEST_F(DialogOnX, ShowsEveryTextWhole) {
    // Clipping depends on the real font metrics, so on other platforms the result would mean
    // nothing. GTEST_SKIP also leaves the test body at this point.
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    start();
    CMyListDlg &dlg = open();
    auto *types = static_cast<QComboBox *>(child(dlg, 1032));
    // Every type is tried because the contents and the column headers change with it, and with
    // them the texts that have to fit.
    for (int type = 0; type < types->count(); ++type) {
        SCOPED_TRACE(types->itemText(type).toStdString());
        types->setCurrentIndex(type);
        emit types->activated(type);
        // Lets pending layout and paint events run first, so that the controls are measured in
        // their final places.
        QApplication::processEvents();
        kiv::test::expectNoClippedText(&dlg);
        kiv::test::expectNoTextUnderControls(&dlg);
    }
}

} // namespace
