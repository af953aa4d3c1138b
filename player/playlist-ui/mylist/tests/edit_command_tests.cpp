// The dialog's edit commands over the sample library, with the scripted
// prompts: deletes and what they select, the row delete questions, new my
// lists and their names, adding rows to a my list, the add command's
// template check, and the list a delete acts on.
#include "MyListTestSupport.h"

#include "frame/CommandUI.h"
#include "kivcom/com.h"
#include "kivtest/qtwait.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using mylisttest::MyListFixture;

using MyListEditCommands = MyListFixture;
using mylisttest::fillFavourites;
using mylisttest::focus;
using mylisttest::select;
using mylisttest::selected;

// The numbers in without are both row indexes and title numbers, which holds as long as the rows
// are fresh from fillFavourites(). For example, titles(0, 8, {3, 4, 5}) gives r0, r1, r2, r6, r7.
QStringList titles(int from, int to, const std::vector<int> &without = {}) {
    QStringList result;
    for (int i = from; i < to; ++i) {
        if (std::find(without.begin(), without.end(), i) == without.end())
            result << "r" + QString::number(i);
    }
    return result;
}

// Finds the line edit the list opens for renaming, or null when no label is being edited. Hidden
// ones are passed over, since an editor that has closed can remain a child of the list until Qt
// deletes it.
QLineEdit *labelEditor(const CPlayListCtrl *list) {
    for (QLineEdit *edit : list->findChildren<QLineEdit *>()) {
        if (edit->isVisible())
            return edit;
    }
    return nullptr;
}

// ---- deletes ----

TEST_F(MyListEditCommands, DeletingRowsSelectsTheRowThatFollowedThem) {
    start();
    struct Case {
        std::vector<int> rows;
        int selectedAfter;
    };
    // After 3, 4 and 5 go, r6 moves up to row 3. After 1 and 5 go, the row behind the last deleted
    // one is again r6, now two places higher at 4. Nothing follows 6 and 7, so the selection falls
    // back to the new last row, 5.
    for (const Case &c : {Case{{3, 4, 5}, 3}, Case{{1, 5}, 4}, Case{{6, 7}, 5}}) {
        CMyListDlg &dlg = openScripted();
        fillFavourites(*app, dlg, 8);
        focus(dlg, dlg.myListRowList());
        select(dlg.myListRowList(), c.rows);
        // Each selected row gets its own question, so one yes is laid in for each. The question
        // count below confirms that none was skipped or asked twice.
        prompts->answers.assign(c.rows.size(), "yes");
        dlg.onCommand(mylist::DeleteButton);
        EXPECT_EQ(prompts->asked.size(), c.rows.size());
        EXPECT_EQ(texts(dlg.myListRowList()), titles(0, 8, c.rows));
        EXPECT_EQ(selected(dlg.myListRowList()), std::vector<int>{c.selectedAfter})
            << c.rows.front();
        EXPECT_TRUE(dlg.isModified());
    }
}

TEST_F(MyListEditCommands, RowQuestionsFollowTheAnswers) {
    start();
    struct Case {
        std::vector<int> rows;
        std::vector<std::string> answers;
        QStringList remaining;
        std::size_t questions;
    };
    // In the first case, the cancel at r1 also spares r2, which is never asked about. In the last,
    // r0 is kept by the no, and the yes for all takes r2 and r3 with one question, so three rows
    // need two questions.
    const Case cases[] = {
        // Yes for the first, then cancel: only the first goes.
        {{0, 1, 2}, {"yes", "cancel"}, {"r1", "r2", "r3"}, 2},
        // One row: "all" is preset, so a no ends the questions.
        {{1}, {"no"}, titles(0, 4), 1},
        // No for the first, yes for all the others.
        {{0, 2, 3}, {"no", "yes-all"}, {"r0", "r1"}, 2},
    };
    for (const Case &c : cases) {
        CMyListDlg &dlg = openScripted();
        fillFavourites(*app, dlg, 4);
        focus(dlg, dlg.myListRowList());
        select(dlg.myListRowList(), c.rows);
        prompts->answers.assign(c.answers.begin(), c.answers.end());
        dlg.onCommand(mylist::DeleteRows);
        EXPECT_EQ(texts(dlg.myListRowList()), c.remaining);
        EXPECT_EQ(prompts->asked.size(), c.questions);
        // The first question names the first selected row. The doubled backslash means that the
        // recorded text holds a backslash and an n, not a line break.
        EXPECT_EQ(prompts->asked.front(), "confirm: r" + std::to_string(c.rows.front()) +
                                              " を削除します。\\nよろしいですか？");
        EXPECT_EQ(QApplication::focusWidget(), dlg.myListRowList());
    }
}

TEST_F(MyListEditCommands, DeletingAlbumsSelectsTheNewLastAndFocusesTheMyLists) {
    start();
    CMyListDlg &dlg = openScripted();
    ASSERT_EQ(texts(dlg.albumList()), (QStringList{"Closing", "Opening", "Opening"}));
    struct Step {
        std::string answer;
        QStringList albums;
        std::vector<int> selection;
    };
    // The last album is selected first.
    select(dlg.albumList(), {2});
    // The steps run on one dialog and build on each other. The cancel leaves the last album
    // selected, so the next step needs no new selection; each ok then removes the last album and
    // selects the one before it, until the list is empty.
    for (const Step &step : {Step{"cancel", {"Closing", "Opening", "Opening"}, {2}},
                             Step{"ok", {"Closing", "Opening"}, {1}}, Step{"ok", {"Closing"}, {0}},
                             Step{"ok", {}, {}}}) {
        // The focus has to be set again in each step, because the delete before it left the focus
        // on the my lists.
        focus(dlg, dlg.albumList());
        prompts->answers = {step.answer};
        dlg.onCommand(mylist::DeleteBook);
        EXPECT_EQ(texts(dlg.albumList()), step.albums);
        EXPECT_EQ(selected(dlg.albumList()), step.selection);
        EXPECT_EQ(QApplication::focusWidget(), dlg.myListList()) << step.answer;
    }
    // Opening is asked about three times: once for the cancelled delete and once for each of the
    // two albums with that title.
    const std::string opening = "confirm: Opening を削除します。\\nよろしいですか？";
    EXPECT_EQ(prompts->asked,
              (std::vector<std::string>{opening, opening, opening,
                                        "confirm: Closing を削除します。\\nよろしいですか？"}));
}

TEST_F(MyListEditCommands, AnAlbumDeleteAsksAndFocusesTheMyListsWhateverTheAnswer) {
    start();
    CMyListDlg &dlg = openScripted();
    select(dlg.albumList(), {0});
    // The cancel comes first, so that the album is still there and selected for the ok. The same
    // question asked twice proves it.
    for (const char *answer : {"cancel", "ok"}) {
        focus(dlg, dlg.albumList());
        prompts->answers = {answer};
        dlg.onCommand(mylist::DeleteButton);
        EXPECT_EQ(QApplication::focusWidget(), dlg.myListList()) << answer;
    }
    const std::string closing = "confirm: Closing を削除します。\\nよろしいですか？";
    EXPECT_EQ(prompts->asked, (std::vector<std::string>{closing, closing}));
    // Views other than "title" and "path" delete no album.
    setOption("PLAYLIST_ACTIVE_SORT", "genre");
    CMyListDlg &genre = openScripted();
    select(genre.albumList(), {0});
    focus(genre, genre.albumList());
    // Calls the handler directly, so the refusal is checked in the delete itself. The new dialog
    // starts with no questions noted, which makes the empty list below meaningful.
    genre.OnDelete(mylist::DeleteBook);
    EXPECT_TRUE(prompts->asked.empty());
}

// The delete takes the list that last had the focus among the four, not
// the last book list: rows selected after the albums had the focus are the
// rows, and the album stays.
TEST_F(MyListEditCommands, DeleteActsOnTheListFocusedLast) {
    start();
    CMyListDlg &dlg = openScripted();
    fillFavourites(*app, dlg, 3);
    // The albums get the focus first and the rows second. If the delete went by the last book list
    // focused, the question would name an album and not r1.
    focus(dlg, dlg.albumList());
    focus(dlg, dlg.myListRowList());
    select(dlg.myListRowList(), {1});
    prompts->answers = {"yes"};
    dlg.onCommand(mylist::DeleteButton);
    EXPECT_EQ(prompts->asked,
              std::vector<std::string>{"confirm: r1 を削除します。\\nよろしいですか？"});
    EXPECT_EQ(texts(dlg.albumList()), (QStringList{"Closing", "Opening", "Opening"}));
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"r0", "r2"}));

    // 32774 always means the rows, wherever the focus was.
    focus(dlg, dlg.myListList());
    select(dlg.myListRowList(), {0});
    prompts->asked.clear();
    prompts->answers = {"yes"};
    dlg.onCommand(mylist::DeleteRows);
    EXPECT_EQ(texts(dlg.myListRowList()), QStringList{"r2"});
    EXPECT_EQ(texts(dlg.myListList()), QStringList{"Favourites"});
}

// ---- moves ----

TEST_F(MyListEditCommands, MovesTakeTheRowOrTheMyListThatHadTheFocus) {
    start();
    CMyListDlg &dlg = openScripted();
    fillFavourites(*app, dlg, 3);
    focus(dlg, dlg.myListRowList());
    select(dlg.myListRowList(), {1});
    // The selection moves along with the row: r1 goes up to row 0, and from there two moves down
    // bring it to row 2 without selecting it again.
    dlg.onCommand(mylist::MoveUp);
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"r1", "r0", "r2"}));
    EXPECT_EQ(selected(dlg.myListRowList()), std::vector<int>{0});
    // The dialog writes the enabled state into this object, so each query uses a new one and can't
    // show an earlier answer.
    CCommandUI up(mylist::MoveUp);
    dlg.onUpdateCmdUI(up);
    EXPECT_FALSE(up.isEnabled()) << "the first row cannot go up";
    dlg.onCommand(mylist::MoveDown);
    dlg.onCommand(mylist::MoveDown);
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"r0", "r2", "r1"}));
    EXPECT_EQ(selected(dlg.myListRowList()), std::vector<int>{2});

    mylisttest::addMyLists(*app, dlg, "PlayList", {"B", "C"});
    // From here the same two commands move my lists, because the focus has gone from the rows to
    // their list.
    focus(dlg, dlg.myListList());
    select(dlg.myListList(), {0});
    CCommandUI first(mylist::MoveUp);
    dlg.onUpdateCmdUI(first);
    EXPECT_FALSE(first.isEnabled()) << "the first my list cannot go up";
    select(dlg.myListList(), {1});
    dlg.onCommand(mylist::MoveDown);
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"Favourites", "C", "B"}));
    EXPECT_EQ(selected(dlg.myListList()), std::vector<int>{2});
    dlg.onCommand(mylist::MoveUp);
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"Favourites", "B", "C"}));
    // Reads the names from the library itself, since the control could show the right order while
    // the shelf kept the old one.
    EXPECT_EQ(bookTags(dlg.getLibrary().get(), "PlayList", "playlist"),
              (std::vector<std::string>{"Favourites", "B", "C"}));
}

// ---- new my lists and names ----

class MyListEditCommandsNames : public MyListEditCommands {
  protected:
    // Starts the program with a profile that names new my lists Set, so the tests of this class
    // don't call start() themselves.
    void SetUp() override {
        start({.profile = "<PLAYLIST_MENU_ACCESS_PERMISSION>True</PLAYLIST_MENU_ACCESS_PERMISSION>"
                          "<PLAYLIST_NEW_TITLE>Set</PLAYLIST_NEW_TITLE>"});
    }
    void addMyLists(CMyListDlg &dlg, const std::vector<std::string> &names) {
        mylisttest::addMyLists(*app, dlg, "PlayList", names);
    }
    // Types the text into the running label edit and presses Enter.
    void enter(CMyListDlg &dlg, const QString *text) {
        QLineEdit *editor = nullptr;
        // The editor may open after the command has returned, so this waits until a visible one is
        // found and keeps it. If none comes, the assertion leaves this helper and no key is sent.
        ASSERT_TRUE(kiv::test::waitUntil([&] { return (editor = labelEditor(dlg.myListList())); }));
        if (text)
            editor->setText(*text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the events that follow the Enter run, so that the caller sees the outcome of the
        // edit.
        QApplication::processEvents();
    }
};

TEST_F(MyListEditCommandsNames, ANewMyListLandsBeforeTheSelectedOneAndItsNameIsEdited) {
    CMyListDlg &dlg = openScripted();
    addMyLists(dlg, {"Alpha", "Beta"});
    // The my lists are Favourites, Alpha and Beta. With Beta selected at index 2, the new one
    // takes index 2 and Beta moves to 3.
    select(dlg.myListList(), {2});
    dlg.onCommand(mylist::NewMyList);
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"Favourites", "Alpha", "Set", "Beta"}));
    EXPECT_EQ(selected(dlg.myListList()), std::vector<int>{2});
    EXPECT_TRUE(dlg.isModified());

    // Enter on the proposed name: refused, and the edit starts again.
    prompts->answers = {"ok", "ok"};
    enter(dlg, nullptr);
    const std::string refused = "message: 既に同名の項目が存在しています。別名を指定してください。";
    EXPECT_EQ(prompts->asked, std::vector<std::string>{refused});
    // Another my list's name in other case.
    const QString other = "FAVOURITES";
    // Differs from Favourites in case alone and is still refused, so names are compared without
    // regard to case.
    enter(dlg, &other);
    EXPECT_EQ(prompts->asked, (std::vector<std::string>{refused, refused}));
    const QString name = "Set 1";
    enter(dlg, &name);
    EXPECT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"Favourites", "Alpha", "Set 1", "Beta"}));
    EXPECT_EQ(selected(dlg.myListList()), std::vector<int>{2});
    // The accepted name is also stored as the active my list, and the library below holds it at
    // the same position.
    EXPECT_EQ(option("MOVIE_ACTIVE_PLAYLIST"), "Set 1");
    EXPECT_EQ(bookTags(dlg.getLibrary().get(), "PlayList", "playlist"),
              (std::vector<std::string>{"Favourites", "Alpha", "Set 1", "Beta"}));
}

TEST_F(MyListEditCommandsNames, NamesComeFromTheProfileAndAreNumberedUntilFree) {
    CMyListDlg &dlg = openScripted();
    // An empty title falls back to the profile's Set, while a title that is still free comes back
    // without a number.
    EXPECT_EQ(dlg.makeUniqueTitle(""), "Set");
    EXPECT_EQ(dlg.makeUniqueTitle("B"), "B");
    addMyLists(dlg, {"B", "b(1)"});
    // B is taken, and b(1) blocks B(1) because case is ignored, so 2 is the first free number.
    EXPECT_EQ(dlg.makeUniqueTitle("B"), "B(2)");
}

// After the thousandth candidate the name is taken anyway; the shelf then
// refuses the book and the command ends without moving any my list.
TEST_F(MyListEditCommandsNames, ANameTheShelfRefusesEndsTheCommand) {
    CMyListDlg &dlg = openScripted();
    addMyLists(dlg, {"Alpha", "Set(999)"});
    CPlayListCtrl *lists = dlg.myListList();
    // Set and Set(1) to Set(998) are put into the control alone, so the name search finds them
    // taken while the shelf doesn't know them. Together with the real Set(999), that uses up all
    // thousand candidates. The last is then tried anyway, and the shelf already has a book of that
    // name.
    lists->insertItem(lists->getItemCount(), "Set");
    for (int i = 1; i < 999; ++i)
        lists->insertItem(lists->getItemCount(), "Set(" + QString::number(i) + ")");
    select(lists, {0});
    dlg.onCommand(mylist::NewMyList);
    // A label edit may start after the command returns, so events are run before checking that
    // none was opened.
    QApplication::processEvents();
    EXPECT_EQ(bookTags(dlg.getLibrary().get(), "PlayList", "playlist"),
              (std::vector<std::string>{"Favourites", "Alpha", "Set(999)"}));
    EXPECT_FALSE(dlg.isModified());
    EXPECT_EQ(labelEditor(lists), nullptr);
}

// The user edits one row of several selected ones: the new name lands on the
// row edited, whichever of the selection it is.
TEST_F(MyListEditCommands, ARowRenamedInsideASelectionIsTheRowEdited) {
    start();
    CMyListDlg &dlg = openScripted();
    fillFavourites(*app, dlg, 4);
    CPlayListCtrl *rows = dlg.myListRowList();
    focus(dlg, rows);
    select(rows, {0, 1, 2});
    // F2 on the third, the selection staying as it is.
    rows->selectionModel()->setCurrentIndex(rows->model()->index(2, 0),
                                            QItemSelectionModel::NoUpdate);
    QTest::keyClick(rows, Qt::Key_F2);
    QLineEdit *editor = nullptr;
    ASSERT_TRUE(kiv::test::waitUntil([&] { return (editor = labelEditor(rows)); }));
    editor->setText("ZZZ");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(texts(rows), (QStringList{"r0", "r1", "ZZZ", "r3"}));
    // Finishing the edit narrows the selection of three to the edited row.
    EXPECT_EQ(selected(rows), std::vector<int>{2});
    EXPECT_TRUE(dlg.isModified());
}

// ---- adding rows ----

TEST_F(MyListEditCommands, AddingToANewMyListAppendsInSelectionOrder) {
    start({.profile = "<PLAYLIST_MENU_ACCESS_PERMISSION>True</PLAYLIST_MENU_ACCESS_PERMISSION>"
                      "<PLAYLIST_NEW_TITLE>Set</PLAYLIST_NEW_TITLE>"});
    CMyListDlg &dlg = openScripted();
    // Albums 1 and 2 are both titled Opening, and the one with three rows is wanted. The assertion
    // after the loop stops the test if neither has them.
    for (int album : {1, 2}) {
        select(dlg.albumList(), {album});
        if (dlg.albumRowList()->getItemCount() == 3)
            break;
    }
    ASSERT_EQ(texts(dlg.albumRowList()), (QStringList{"Intro", "Loop", "Rain"}));
    focus(dlg, dlg.albumRowList());
    select(dlg.albumRowList(), {2, 0});
    prompts->answers = {"ok"};
    // Plays the user changing the chooser before pressing ok: choice 1 takes the new my list,
    // under the name typed in. The recorded question still shows the proposal from before this
    // change, Set and choice 0.
    prompts->editChoice = [](mylist::MyListChoice &choice) {
        choice.choice = 1;
        choice.newName = "Picked";
    };
    dlg.onCommand(mylist::AddToMyList);
    EXPECT_EQ(prompts->asked,
              std::vector<std::string>{"chooser: new=Set chosen=Favourites choice=0"});
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"Favourites", "Picked"}));
    EXPECT_EQ(selected(dlg.myListList()), std::vector<int>{1});
    // Row 2 was selected before row 0, so Rain comes before Intro. Both copies are then selected
    // in the new my list, which has become the current one.
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"Rain", "Intro"}));
    EXPECT_EQ(selected(dlg.myListRowList()), (std::vector<int>{0, 1}));
    EXPECT_TRUE(dlg.isModified());
}

TEST_F(MyListEditCommands, AddWithoutARowTemplateChangesNothingAndLogs) {
    start({.options = {{"PLAYLIST_ACTIVE_TYPE", "LinkMovie"}}});
    CMyListDlg &dlg = openScripted();
    // Emptying this shelf takes away the template that the add command needs for a new row of this
    // type.
    ComPtr<IPlayListShelf> templates = shelf(dlg.getLibrary().get(), "LinkMovie", "newrow");
    ComPtr<IPlayListBooks> books;
    check(templates->get_books(books.put()));
    // The comma expression reads the count anew before each test. Removing a book moves the others
    // up, so taking item 0 each time empties the shelf, whereas a rising index would skip every
    // second book.
    for (LONG count = 0; check(books->get_count(&count)), count > 0;) {
        ComPtr<IPlayListBook> book;
        check(books->get_item(0, book.put()));
        ComPtr<IPlayListBook> removed;
        check(books->remove(book.get(), removed.put()));
    }
    const QStringList before = texts(dlg.myListRowList());
    CCommandUI add(mylist::AddRows);
    // The command stays enabled with the templates gone, so the lack of one comes to light when
    // the command runs.
    EXPECT_TRUE(dlg.onUpdateCmdUI(add));
    EXPECT_TRUE(add.isEnabled()) << "LinkMovie has an importer";
    dlg.onCommand(mylist::AddRows);
    // Exactly one log line is expected, and the rows and the modified state must be as before: the
    // command gives up before it changes anything.
    EXPECT_EQ(
        logLines("info", "CMyListDlg::importPlayList(): 行テンプレート用Bookの取得に失敗").size(),
        1u);
    EXPECT_EQ(texts(dlg.myListRowList()), before);
    EXPECT_FALSE(dlg.isModified());
}

} // namespace
