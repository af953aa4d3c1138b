// The My List command table without a window: every rule over snapshots of
// the dialog, and the command core's claiming, guard and handler count.
#include "mylist/MyListCommands.h"
#include "mylist/MyListKeys.h"

#include "kivcom/comptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace mylist;
using Focus = MyListCommandFacts::Focus;

// Focus on a list with one item selected in it.
MyListCommandFacts focused(Focus focus) {
    MyListCommandFacts f;
    f.focus = focus;
    // The comparison's bool becomes a count: 1 for the focused list, 0 for the other three. Cases
    // that need two selected items overwrite it with 2.
    f.albumsSelected = focus == Focus::Albums;
    f.albumRowsSelected = focus == Focus::AlbumRows;
    f.myListsSelected = focus == Focus::MyLists;
    f.myListRowsSelected = focus == Focus::MyListRows;
    // Deleting albums depends on the view, and "title" is one that allows it. Facts focused on the
    // albums are therefore deletable until a case changes the view.
    f.albumView = "title";
    return f;
}

// The my lists focused with my list `index` of `books` selected.
MyListCommandFacts myListAt(int index, int books) {
    // Moving a my list looks at more than the focus, so the index, the shelf's size and the book's
    // existence are filled in too. The index counts from 0: with 3 books, 0 is the first and 2 the
    // last.
    MyListCommandFacts f = focused(Focus::MyLists);
    f.myListIndex = index;
    f.myListShelfBooks = books;
    f.myListBookExists = true;
    return f;
}

// A focused my-list row whose my list is the sole book of its shelf. That my list is both first
// and last and could move neither way itself, so a true result for a move must come from the row
// flags.
MyListCommandFacts rowOf(bool up, bool down) {
    MyListCommandFacts f = focused(Focus::MyListRows);
    f.myListIndex = 0;
    f.myListShelfBooks = 1;
    f.myListBookExists = true;
    f.rowCanMoveUp = up;
    f.rowCanMoveDown = down;
    return f;
}

// The facts come in by value, so the change edits a copy and the shared `nothing` below keeps its
// defaults for the cases after it.
MyListCommandFacts with(MyListCommandFacts f,
                        const std::function<void(MyListCommandFacts &)> &change) {
    change(f);
    return f;
}

struct RuleCase {
    const char *what;
    int id;
    MyListCommandFacts facts;
    // Three answers: true or false from a rule, and nullopt for an id without a rule. The command
    // core later turns "no rule" into enabled once the id is claimed.
    std::optional<bool> enabled;
};

TEST(MyListCommandRules, EveryRowOfTheTable) {
    // Several cases lean on the defaults: a library copy is present and nothing is modified. That
    // is why NewMyList is enabled with these facts and Update is not.
    static const MyListCommandFacts nothing;
    const auto view = [](const char *name) {
        return with(focused(Focus::Albums), [name](auto &f) { f.albumView = name; });
    };
    // Keeps the focus but clears all four counts, to tell rules that ask for a selection from
    // rules content with the focus. Without a selection DeleteButton on the albums is off, while
    // ImportBooks on the my lists stays on.
    const auto unselected = [](Focus focus) {
        return with(focused(focus), [](auto &f) {
            f.albumsSelected = f.albumRowsSelected = f.myListsSelected = f.myListRowsSelected = 0;
        });
    };
    // AddRows needs both a my list index and an enabled importer. Two of its cases drop one
    // condition at a time; index 2 stands for a selected my list and -1 for none.
    const auto importer = [](bool selected, bool enabled) {
        return with(nothing, [=](auto &f) {
            f.myListIndex = selected ? 2 : -1;
            f.importerEnabled = enabled;
        });
    };
    // Most rules get a case on either side of their limit. With 3 my lists, index 0 may not go up,
    // index 1 may go both ways and index 2 may not go down. View names are matched exactly, so
    // "Title" is refused where "title" is accepted.
    const RuleCase cases[] = {
        // Moves: a my-list row or a my list.
        {"first my list up", MoveUp, myListAt(0, 3), false},
        {"middle my list up", MoveUp, myListAt(1, 3), true},
        {"last my list down", MoveDown, myListAt(2, 3), false},
        {"middle my list down", MoveDown, myListAt(1, 3), true},
        {"two my lists selected", MoveUp,
         with(myListAt(1, 3), [](auto &f) { f.myListsSelected = 2; }), false},
        {"no playlist shelf", MoveUp,
         with(myListAt(1, 3), [](auto &f) { f.myListShelfBooks = -1; }), false},
        {"row that can go up", MoveUp, rowOf(true, false), true},
        {"row that cannot go up", MoveUp, rowOf(false, true), false},
        {"row that can go down", MoveDown, rowOf(false, true), true},
        {"row of a missing book", MoveDown,
         with(rowOf(true, true), [](auto &f) { f.myListBookExists = false; }), false},
        {"row without a selected my list", MoveUp,
         with(rowOf(true, true), [](auto &f) { f.myListIndex = -1; }), false},
        {"two rows selected", MoveUp,
         with(rowOf(true, true), [](auto &f) { f.myListRowsSelected = 2; }), false},
        {"top of the first", MoveMyListTop, myListAt(0, 3), false},
        {"top of the second", MoveMyListTop, myListAt(1, 3), true},
        {"bottom of the last", MoveMyListBottom, myListAt(2, 3), false},
        {"bottom of the first", MoveMyListBottom, myListAt(0, 3), true},
        // Deleting.
        {"albums in view title", DeleteButton, view("title"), true},
        {"albums in view path", DeleteButton, view("path"), true},
        {"albums in view genre", DeleteButton, view("genre"), false},
        {"albums in view author", DeleteBook, view("author"), false},
        {"albums in view Title", DeleteBook, view("Title"), false},
        {"albums focused, none selected", DeleteButton, unselected(Focus::Albums), false},
        {"my lists", DeleteButton, focused(Focus::MyLists), true},
        {"my-list rows", DeleteButton, focused(Focus::MyListRows), true},
        {"album rows", DeleteButton, focused(Focus::AlbumRows), false},
        {"book delete on my lists", DeleteBook, focused(Focus::MyLists), true},
        {"book delete on my-list rows", DeleteBook, focused(Focus::MyListRows), false},
        {"row delete on album rows", DeleteRows, focused(Focus::AlbumRows), false},
        {"row delete on my-list rows", DeleteRows, focused(Focus::MyListRows), true},
        // Adding.
        {"add without importer", AddRows, importer(true, false), false},
        {"add without my list", AddRows, importer(false, true), false},
        {"add", AddRows, importer(true, true), true},
        {"to my list from album rows", AddToMyList, focused(Focus::AlbumRows), true},
        {"to my list from my-list rows", AddToMyList, focused(Focus::MyListRows), true},
        {"to my list from albums", AddToMyList, focused(Focus::Albums), false},
        {"new my list", NewMyList, nothing, true},
        {"rename my list", RenameMyList, focused(Focus::MyLists), true},
        {"rename my list on albums", RenameMyList, focused(Focus::Albums), false},
        {"rename row", RenameRow, focused(Focus::MyListRows), true},
        {"rename row on album rows", RenameRow, focused(Focus::AlbumRows), false},
        // Properties, select all, backups.
        {"book properties on albums", BookProperties, focused(Focus::Albums), true},
        {"book properties on rows", BookProperties, focused(Focus::MyListRows), false},
        {"item properties", ItemProperties, nothing, std::nullopt},
        {"select all album rows", SelectAll, focused(Focus::AlbumRows), true},
        {"select all on my lists", SelectAll, focused(Focus::MyLists), false},
        {"export from my lists", ExportBook, focused(Focus::MyLists), true},
        {"export from rows", ExportBook, focused(Focus::AlbumRows), false},
        {"import with the focus alone", ImportBooks, unselected(Focus::MyLists), true},
        {"import from albums", ImportBooks, focused(Focus::Albums), true},
        {"import from rows", ImportBooks, focused(Focus::MyListRows), false},
        {"archive", Archive, nothing, true},
        {"restore", Restore, nothing, true},
        {"convert my list", ConvertToAlbum, focused(Focus::MyLists), true},
        {"convert album", ConvertToAlbum, focused(Focus::Albums), false},
        // Update follows the pending edits; the rest have no rule.
        {"update unmodified", Update, nothing, false},
        {"update modified", Update, with(nothing, [](auto &f) { f.modified = true; }), true},
        {"close", Close, nothing, std::nullopt},
        {"black", BackgroundBlack, nothing, std::nullopt},
        {"white", BackgroundWhite, nothing, std::nullopt},
        {"move to 0", MoveMyListToFirst, nothing, std::nullopt},
        {"move to 499", MoveMyListToLast, nothing, std::nullopt},
        {"not ours", 32773, focused(Focus::MyLists), std::nullopt},
        // Without a library copy nothing that works on it is enabled.
        {"no copy: update", Update,
         with(nothing,
              [](auto &f) {
                  // Update would be enabled by this flag, so the false result can come from the
                  // missing library alone.
                  f.modified = true;
                  f.hasLibrary = false;
              }),
         false},
        {"no copy: new my list", NewMyList, with(nothing, [](auto &f) { f.hasLibrary = false; }),
         false},
        {"no copy: move to", MoveMyListToFirst,
         with(nothing, [](auto &f) { f.hasLibrary = false; }), false},
        {"no copy: close", Close, with(nothing, [](auto &f) { f.hasLibrary = false; }),
         std::nullopt},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison is between optionals, so a rule that answers false is not mistaken for an
        // id that has no rule.
        EXPECT_EQ(commandRule(c.id, c.facts), c.enabled);
    }
}

TEST(MyListCommandRules, TheTableKnowsItsIds) {
    // The ids are spelled as numbers, so a changed constant fails here even though the other tests
    // would follow it.
    for (int id : {32775, 32776, 32786, 32787, 32774, 32778, 32777, 32780, 32781,
                   32788, 33443, 33444, 32940, 33000, 33439, 32779, 32935, 32930,
                   32784, 32783, 32785, 32931, 33442, 1029,  1030,  1049,  1020})
        EXPECT_TRUE(isMyListCommand(id)) << id;
    // 32939 and 33440 lie just outside the "move to" range, whose ends 32940 and 33439 are
    // accepted above: 500 ids for the targets 0 to 499. 1022 is the id of one of the dialog's
    // lists, not a command.
    for (int id : {32773, 32939, 33440, 0, 1022})
        EXPECT_FALSE(isMyListCommand(id)) << id;
}

struct Core : ::testing::Test {
    std::vector<std::string> log;
    // The log is declared before the commands that write to it, so it is built first and destroyed
    // last. The level goes in front of the text, which lets a test check both in one string.
    CMyListCommands commands{[this](int level, std::string_view text) {
        log.push_back(std::to_string(level) + " " + std::string(text));
    }};
};

TEST_F(Core, OnlyClaimedCommandsRunAndGetAState) {
    std::vector<int> ran;
    commands.claim(Update, [&](int id) { ran.push_back(id); });
    // The third argument makes this a claim on a whole range. The handler is given the id that was
    // run, so one function serves every target and can tell them apart.
    commands.claim(
        MoveMyListToFirst, [&](int id) { ran.push_back(id); }, MoveMyListToLast);
    EXPECT_TRUE(commands.run(Update));
    EXPECT_TRUE(commands.run(32941));
    // NewMyList is in the table but nobody has claimed it, and 33440 is one past the end of the
    // claimed range. Both return false and leave `ran` untouched.
    EXPECT_FALSE(commands.run(NewMyList));
    EXPECT_FALSE(commands.run(33440));
    EXPECT_EQ(ran, (std::vector<int>{Update, 32941}));

    MyListCommandFacts facts;
    // For a claimed command the rule decides: off while nothing is modified, on after the change
    // below.
    EXPECT_EQ(commands.isEnabled(Update, facts), false);
    facts.modified = true;
    EXPECT_EQ(commands.isEnabled(Update, facts), true);
    EXPECT_EQ(commands.isEnabled(33439, facts), true) << "claimed without a rule";
    // The rule would say true for these facts, as the table test shows. The missing claim wins,
    // and the result is nullopt rather than false.
    EXPECT_EQ(commands.isEnabled(NewMyList, facts), std::nullopt) << "no handler yet";
}

TEST_F(Core, TheGuardLogsWhatAHandlerRaisesAndCountsTheRunningHandlers) {
    int idle = 0;
    // The callback runs when the count of running handlers falls back to zero, not after every
    // guarded call.
    commands.setIdleCallback([&] { ++idle; });
    int depthInside = 0;
    // Running Update raises the count to 1. The inner guard nests inside it, swallows its own
    // error and returns here, so the lines after it still run and the idle callback has not fired
    // yet. The second error then leaves the handler and is caught by run().
    commands.claim(Update, [&](int) {
        depthInside = commands.running();
        commands.guarded("inner", [&] { throw kiv::com::ComError(E_POINTER, "no stack"); });
        EXPECT_EQ(idle, 0) << "the outer handler still runs";
        throw kiv::com::ComError(E_FAIL, "outer");
    });
    // run() reports that the command was claimed, not that it succeeded: it is true although the
    // handler raised.
    EXPECT_TRUE(commands.run(Update));
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(commands.running(), 0);
    EXPECT_EQ(idle, 1);
    // Two errors give two lines, the inner one first. The check is an ASSERT because the next
    // lines index the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 2), "4 ");
    EXPECT_NE(log[0].find("CMyListDlg::inner"), std::string::npos);
    EXPECT_NE(log[1].find("CMyListDlg::OnCommand(1029)"), std::string::npos);
    // A guard outside any command counts as a running handler as well. The count goes from 0 to 1
    // and back, so the idle callback fires a second time.
    EXPECT_TRUE(commands.guarded("fine", [] {}));
    EXPECT_EQ(idle, 2);
}

TEST(MyListKeys, TextsByStringIdAndTheTypeMaps) {
    EXPECT_EQ(keyText(161), "PLAYLIST_ACTIVE_TYPE");
    EXPECT_EQ(keyText(294), "PLAYLIST_SPLITER_POSITION");
    EXPECT_EQ(keyText(461), "PLAYLIST_LIMIT_GUIDE_ON_AIR_CONTENTS_ROW_LIST_BORDER");
    // An id without a text gives an empty string rather than an error.
    EXPECT_EQ(keyText(170), "");
    // The maps give back string ids through their last two arguments; keyText() then turns an id
    // into the name of the option.
    int album = 0, myList = 0;
    EXPECT_TRUE(activeKeys("LinkMovie", album, myList));
    EXPECT_EQ(keyText(album), "LINKMOVIE_ACTIVE_ALBUM");
    EXPECT_EQ(keyText(myList), "LINKMOVIE_ACTIVE_PLAYLIST");
    // This type has no keys for a remembered album or my list, although it does have limit guide
    // keys below.
    EXPECT_FALSE(activeKeys("OnAirContents", album, myList));
    EXPECT_FALSE(activeKeys("playlist", album, myList)) << "exact names";
    int lists = 0, rows = 0;
    EXPECT_TRUE(limitGuideKeys("OnAirContents", lists, rows));
    EXPECT_EQ(lists, 460);
    EXPECT_EQ(rows, 461);
    // The two maps fail in the same way for a type they do not list: they return false.
    EXPECT_FALSE(limitGuideKeys("RepeatEffect", lists, rows));
}

} // namespace
