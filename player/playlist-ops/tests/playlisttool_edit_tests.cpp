/*
 * Calls the playlist tool's methods directly, in one process, on a library that has Favourites,
 * the my lists A to D and the album Ten. Beside return values, the tests check what a call leaves
 * behind: shelf and row order, the updated mark, the reference counts of the clips and the log
 * lines. Counts link the tests: the album holds one reference to each of its clips, inserting a
 * row through a file resource adds one, and removing rows or a book gives it back. Refused calls
 * must leave all of this as it was.
 */
#include "PlayListToolTestSupport.h"

#include "kivcom/com.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using lumoratest::PlayListToolFixture;

class PlayListToolEdit : public PlayListToolFixture {
  protected:
    // The base set-up has to come first, since addMyList works on the library it opens. The lists
    // are appended, so A to D take places 1 to 4 behind Favourites.
    void SetUp() override {
        PlayListToolFixture::SetUp();
        for (const char *title : {"A", "B", "C", "D"})
            ASSERT_TRUE(addMyList(title)) << title;
    }
    std::vector<std::string> order() { return bookTags(library.get(), "PlayList", "playlist"); }
    // Looks the album up anew on each call, so that a test can also use it to ask whether the
    // album is still there.
    ComPtr<IPlayListBook> ten() { return album("Ten"); }
    // Copies rows of "Ten" to the end of a my list.
    void fill(IPlayListBook *book, const std::vector<int> &rows) {
        // Passing the file resource makes the insert count references, and the insert also marks
        // the book updated. A failed assertion here ends only this helper, not the test that
        // called it.
        ASSERT_TRUE(tool->insertBefore(library.get(), book, -1, ten().get(), rows,
                                       app->getFileResource("PlayList").get()));
    }
    std::vector<std::string> titles(const std::vector<int> &rows) {
        std::vector<std::string> result;
        for (int row : rows)
            result.push_back("r" + std::to_string(row));
        return result;
    }
};

TEST_F(PlayListToolEdit, BooksMoveWithinTheShelf) {
    ASSERT_EQ(order(), (std::vector<std::string>{"Favourites", "A", "B", "C", "D"}));
    // landed is -7 where the move is refused: no place has that number, so it shows that the call
    // left its output alone.
    struct Move {
        LONG from, to;
        bool moved;
        LONG landed;
        std::vector<std::string> order;
    };
    // to counts places before the move, and -1 means the end. Moving 1 to 5 closes the gap at 1,
    // so the book lands at 4; moving 3 to 0 lands at 0. The places are 0 to 4, which makes 5 and
    // -1 invalid as from. Each entry starts from the order the one before left.
    const std::vector<Move> moves = {
        {2, 3, false, -7, {"Favourites", "A", "B", "C", "D"}},
        {1, 5, true, 4, {"Favourites", "B", "C", "D", "A"}},
        {3, 0, true, 0, {"D", "Favourites", "B", "C", "A"}},
        {3, 1, true, 1, {"D", "C", "Favourites", "B", "A"}},
        {1, 3, true, 2, {"D", "Favourites", "C", "B", "A"}},
        {0, -1, true, 4, {"Favourites", "C", "B", "A", "D"}},
        // Before itself, below -1, from outside the shelf: nothing moves and
        // no book leaves the shelf.
        {2, 2, false, -7, {"Favourites", "C", "B", "A", "D"}},
        {2, -2, false, -7, {"Favourites", "C", "B", "A", "D"}},
        {5, 0, false, -7, {"Favourites", "C", "B", "A", "D"}},
        {-1, 2, false, -7, {"Favourites", "C", "B", "A", "D"}},
    };
    for (const Move &move : moves) {
        // Set again for each move, so that a value from an earlier success can't hide an output
        // that was not written.
        LONG landed = -7;
        EXPECT_EQ(tool->moveBook(myListShelf().get(), move.from, move.to, landed), move.moved)
            << move.from << " -> " << move.to;
        EXPECT_EQ(landed, move.landed) << move.from << " -> " << move.to;
        EXPECT_EQ(order(), move.order) << move.from << " -> " << move.to;
    }
    LONG landed = -7;
    // The library is a valid object but no shelf, so the move is refused.
    EXPECT_FALSE(tool->moveBook(library.get(), 1, 3, landed));
    // Moves mark nothing.
    EXPECT_FALSE(isUpdated(myList("Favourites").get()));
}

TEST_F(PlayListToolEdit, MyListsAreAddedAndRenamed) {
    const auto parameter = app->getCreationParameter("PlayList");
    EXPECT_FALSE(addMyList("A"));
    EXPECT_FALSE(addMyList(""));
    // Without the creation parameter no book is made, even though the title is free; the same
    // holds for a missing library.
    EXPECT_FALSE(tool->addBookForPlayList(library.get(), myListShelf().get(), "E", nullptr));
    EXPECT_FALSE(tool->addBookForPlayList(nullptr, myListShelf().get(), "E", parameter.get()));
    ComPtr<IPlayListBook> added = addMyList("E");
    ASSERT_TRUE(added);
    // A new list is marked updated at once, before it has any rows.
    EXPECT_TRUE(isUpdated(added.get()));
    EXPECT_EQ(order().back(), "E");

    ComPtr<IPlayListBook> a = myList("A");
    // An empty name and the title of another list are both refused. The order check below shows
    // that A keeps its title after these and after the call without a parameter.
    for (const char *name : {"", "B"})
        EXPECT_FALSE(tool->renameBookForPlayList(library.get(), myListShelf().get(), a.get(), name,
                                                 parameter.get()))
            << name;
    EXPECT_FALSE(
        tool->renameBookForPlayList(library.get(), myListShelf().get(), a.get(), "Z", nullptr));
    EXPECT_EQ(order(), (std::vector<std::string>{"Favourites", "A", "B", "C", "D", "E"}));
    EXPECT_TRUE(tool->renameBookForPlayList(library.get(), myListShelf().get(), a.get(), "Z",
                                            parameter.get()));
    // The renamed list keeps its place on the shelf instead of going to the end.
    EXPECT_EQ(order(), (std::vector<std::string>{"Favourites", "Z", "B", "C", "D", "E"}));
}

TEST_F(PlayListToolEdit, InsertPositions) {
    ComPtr<IPlayListBook> a = myList("A");
    // Seven rows, 0 to 6, so the end of the list is position 7 in the cases below.
    fill(a.get(), {0, 1, 2, 3, 4, 5, 6});
    struct Case {
        LONG insert;
        std::vector<int> rows;
        bool valid;
        LONG first, end;
    };
    // The range runs from first up to but not including end. Both -1 and 9 mean appending, so
    // three rows give 7 to 10, while two rows at 2 give 2 to 4. A bad source index yields false
    // and an empty range at the position: 3, 3 or 7, 7. The call only calculates, so each case
    // sees the same seven rows.
    for (const Case &c : {Case{-1, {1, 2, 3}, true, 7, 10}, Case{9, {1, 2, 3}, true, 7, 10},
                          Case{7, {0}, true, 7, 8}, Case{2, {9, 8}, true, 2, 4},
                          Case{3, {10}, false, 3, 3}, Case{-1, {0, -1}, false, 7, 7}}) {
        LONG first = -9, end = -9;
        EXPECT_EQ(tool->calculateInsertPos(a.get(), c.insert, ten().get(), c.rows, first, end),
                  c.valid)
            << c.insert;
        EXPECT_EQ(first, c.first) << c.insert;
        EXPECT_EQ(end, c.end) << c.insert;
    }
    LONG first = -9, end = -9;
    // The library is no book. Here the outputs stay untouched, unlike with a bad source index,
    // where they are still set.
    EXPECT_FALSE(tool->calculateInsertPos(library.get(), 0, ten().get(), {0}, first, end));
    EXPECT_EQ(first, -9);
}

TEST_F(PlayListToolEdit, InsertedRowsAreCountedWhereverTheyLand) {
    ComPtr<IPlayListBook> a = myList("A");
    auto resource = app->getFileResource("PlayList");
    EXPECT_TRUE(
        tool->insertBefore(library.get(), a.get(), -2, ten().get(), {0, 1}, resource.get()));
    // Position 1 puts the new rows before r1, which moves from 1 to 3.
    EXPECT_TRUE(tool->insertBefore(library.get(), a.get(), 1, ten().get(), {2, 3}, resource.get()));
    EXPECT_EQ(rowTitles(a.get()), (std::vector<std::string>{"r0", "r2", "r3", "r1"}));
    // At the row count, beyond it and below -2 the rows are appended and
    // the rows counted are the ones appended.
    EXPECT_TRUE(tool->insertBefore(library.get(), a.get(), 4, ten().get(), {4}, resource.get()));
    EXPECT_TRUE(
        tool->insertBefore(library.get(), a.get(), 50, ten().get(), {5, 6}, resource.get()));
    EXPECT_TRUE(tool->insertBefore(library.get(), a.get(), -9, ten().get(), {7}, resource.get()));
    EXPECT_EQ(rowTitles(a.get()),
              (std::vector<std::string>{"r0", "r2", "r3", "r1", "r4", "r5", "r6", "r7"}));
    // One reference belongs to the album and one to A. If the appended rows were counted by the
    // position asked for, such as 50 or -9, some of these counts would still be 1.
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(references("clips/r" + std::to_string(row) + ".swf"), 2) << row;
    EXPECT_TRUE(app->isSweepSafe("PlayList"));
    EXPECT_TRUE(isUpdated(a.get()));

    // A source index outside the source: nothing is inserted or counted.
    EXPECT_FALSE(
        tool->insertBefore(library.get(), a.get(), 0, ten().get(), {8, 10}, resource.get()));
    EXPECT_FALSE(tool->insertBefore(library.get(), a.get(), 0, ten().get(), {-1}, resource.get()));
    EXPECT_EQ(rowTitles(a.get()).size(), 8u);
    // Index 8 was valid, but it came with 10. The count of 1 shows that all indexes are checked
    // before any row is counted.
    EXPECT_EQ(references("clips/r8.swf"), 1);
    // Without a file resource nothing is counted.
    ComPtr<IPlayListBook> b = myList("B");
    // The row does go in, but the count stays at the album's single reference.
    EXPECT_TRUE(tool->insertBefore(library.get(), b.get(), -1, ten().get(), {9}, nullptr));
    EXPECT_EQ(references("clips/r9.swf"), 1);
    EXPECT_FALSE(tool->insertBefore(nullptr, b.get(), -1, ten().get(), {9}, nullptr));
}

TEST_F(PlayListToolEdit, RowsAreRemovedOnceEach) {
    ComPtr<IPlayListBook> a = myList("A");
    fill(a.get(), {0, 1, 2, 3, 4, 5});
    ASSERT_TRUE(tool->setBookUpdated(a.get()));
    // Filling the list and setBookUpdated have both marked the book. The mark is cleared so that a
    // later one can only come from removeRows.
    a->put_updated(VARIANT_FALSE);
    auto resource = app->getFileResource("PlayList");

    // removeRows takes its list by reference and rewrites it on success, which is why each list
    // here is a named variable.
    std::vector<int> none;
    EXPECT_FALSE(tool->removeRows(library.get(), a.get(), none, resource.get()));
    // The rows are 0 to 5. Index 1 is valid but 6 is not, so nothing is removed and the list comes
    // back as it was given.
    std::vector<int> outside = {1, 6};
    EXPECT_FALSE(tool->removeRows(library.get(), a.get(), outside, resource.get()));
    EXPECT_EQ(outside, (std::vector<int>{1, 6}));
    std::vector<int> negative = {-1};
    EXPECT_FALSE(tool->removeRows(library.get(), a.get(), negative, resource.get()));
    EXPECT_EQ(rowTitles(a.get()).size(), 6u);
    EXPECT_FALSE(isUpdated(a.get()));

    std::vector<int> rows = {1, 4, 2};
    EXPECT_TRUE(tool->removeRows(library.get(), a.get(), rows, resource.get()));
    // The list now holds the indexes in the order of deletion, highest first, so that removing row
    // 4 does not shift rows 2 and 1.
    EXPECT_EQ(rows, (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(rowTitles(a.get()), (std::vector<std::string>{"r0", "r3", "r5"}));
    EXPECT_TRUE(isUpdated(a.get()));

    // Rows r0, r3 and r5 are left. The doubled 2 is dropped from the list, so r5 and r0 go and r3
    // stays; deleting twice would also have released a reference twice.
    std::vector<int> twice = {2, 2, 0};
    EXPECT_TRUE(tool->removeRows(library.get(), a.get(), twice, resource.get()));
    EXPECT_EQ(twice, (std::vector<int>{2, 0}));
    EXPECT_EQ(rowTitles(a.get()), (std::vector<std::string>{"r3"}));
    // Each file's count went back to the album's own reference, once.
    for (int row : {0, 1, 2, 4, 5})
        EXPECT_EQ(references("clips/r" + std::to_string(row) + ".swf"), 1) << row;
    // r3 is still in A as well as in the album, so it keeps both references.
    EXPECT_EQ(references("clips/r3.swf"), 2);
}

TEST_F(PlayListToolEdit, RowsMoveUpAndDown) {
    ComPtr<IPlayListBook> a = myList("A");
    fill(a.get(), {0, 1, 2});
    // Filling marked the book, and the check further down must see only what the row moves do.
    a->put_updated(VARIANT_FALSE);
    // isUpRow and isDownRow tell beforehand what upRow and downRow will accept: the first row
    // can't go up and the last, 2, can't go down.
    EXPECT_FALSE(tool->isUpRow(a.get(), 0));
    EXPECT_TRUE(tool->isUpRow(a.get(), 1));
    EXPECT_TRUE(tool->isDownRow(a.get(), 1));
    EXPECT_FALSE(tool->isDownRow(a.get(), 2));
    EXPECT_FALSE(tool->upRow(a.get(), 0));
    EXPECT_FALSE(tool->downRow(a.get(), 2));
    EXPECT_TRUE(tool->upRow(a.get(), 2));
    EXPECT_EQ(rowTitles(a.get()), (std::vector<std::string>{"r0", "r2", "r1"}));
    EXPECT_TRUE(tool->downRow(a.get(), 0));
    EXPECT_EQ(rowTitles(a.get()), (std::vector<std::string>{"r2", "r0", "r1"}));
    // Unlike inserting and removing, moving rows leaves the book unmarked.
    EXPECT_FALSE(isUpdated(a.get()));
    // A null pointer and a shelf are both no book. The row numbers used would be valid in A, so it
    // is the object that causes the refusal.
    for (IUnknown *notBook :
         {static_cast<IUnknown *>(nullptr), static_cast<IUnknown *>(myListShelf().get())}) {
        EXPECT_FALSE(tool->upRow(notBook, 1));
        EXPECT_FALSE(tool->isUpRow(notBook, 1));
        EXPECT_FALSE(tool->downRow(notBook, 0));
        EXPECT_FALSE(tool->isDownRow(notBook, 0));
    }
}

// A book whose file cannot be deleted stays, and so do the reference counts
// of its files, even though the removal throws: a count that fell to 0 would
// have the file swept to the trash at exit while the book still uses it.
TEST_F(PlayListToolEdit, BooksWhoseFileCannotGoKeepTheirCounts) {
    // Saves first, so that the my lists have files for the removal to fail on.
    app->saveLibrarySets();
    const auto parameter = app->getCreationParameter("PlayList");
    auto resource = app->getFileResource("PlayList");
    ComPtr<IPlayListBook> a = myList("A");
    fill(a.get(), {0});
    // remove makes the call under test. stays looks the book up again by title, because the
    // pointer held by the test would outlive a removal from the library.
    struct Case {
        const char *name;
        fs::path folder;
        std::function<bool()> remove;
        std::function<bool()> stays;
        const char *file;
    };
    const std::vector<Case> cases = {
        {"my list", dataFolder() / "MyLists/PlayList",
         [&] {
             return tool->removeBookForPlayList(library.get(), myListShelf().get(), a.get(),
                                                resource.get(), parameter.get());
         },
         [&] { return bool(myList("A")); }, "clips/r0.swf"},
        {"album", dataFolder() / "Movies",
         [&] {
             return tool->removeBookForAlbum(library.get(), ten().get(), resource.get(),
                                             parameter.get());
         },
         [&] { return bool(ten()); }, "clips/r5.swf"},
    };
    for (const Case &c : cases) {
        // The count is taken before the attempt and must be above 0, or comparing it afterwards
        // would prove little. Clip r0 is held by the album and by A, r5 by the album alone.
        const long held = references(c.file);
        ASSERT_GT(held, 0) << c.name;
        // An entry can't be deleted from an immutable folder, even by a user who may write there.
        // The lock is scoped to one pass of the loop, so it ends before the next case starts.
        kiv::test::Immutable locked(c.folder);
        // Not every system or user can make a folder immutable. The test is then skipped, since
        // the removal would simply succeed.
        if (!locked.held())
            GTEST_SKIP() << "no folder can be made immutable here";
        // The result of the removal is ignored; what counts is that it ended in an error and not
        // in a plain false.
        EXPECT_NE(lumoratest::errorOf([&] { c.remove(); }), S_OK) << c.name;
        EXPECT_TRUE(c.stays()) << c.name;
        EXPECT_EQ(references(c.file), held) << c.name;
    }
}

TEST_F(PlayListToolEdit, RemovedBooksTakeTheirFilesAndSayWhatTheyDo) {
    // The new my lists are files once the library is saved.
    app->saveLibrarySets();
    const fs::path aFile = dataFolder() / "MyLists/PlayList/A.fpl";
    ASSERT_TRUE(fs::exists(aFile));
    const auto parameter = app->getCreationParameter("PlayList");
    auto resource = app->getFileResource("PlayList");
    ComPtr<IPlayListBook> a = myList("A");
    fill(a.get(), {0});
    EXPECT_EQ(references("clips/r0.swf"), 2);

    // Drops the records of the set-up, so the counts below cover just the three calls that follow.
    lumoratest::recordingLog().lines.clear();
    // Two refused calls come before the valid one, the first without a creation parameter and the
    // second without a shelf. They must leave the book removable.
    EXPECT_FALSE(tool->removeBookForPlayList(library.get(), myListShelf().get(), a.get(),
                                             resource.get(), nullptr));
    EXPECT_FALSE(tool->removeBookForPlayList(library.get(), nullptr, a.get(), resource.get(),
                                             parameter.get()));
    EXPECT_TRUE(tool->removeBookForPlayList(library.get(), myListShelf().get(), a.get(),
                                            resource.get(), parameter.get()));
    EXPECT_FALSE(fs::exists(aFile));
    EXPECT_EQ(order(), (std::vector<std::string>{"Favourites", "B", "C", "D"}));
    // The removed list gave back its reference to r0, which leaves the album's own.
    EXPECT_EQ(references("clips/r0.swf"), 1);
    const std::string prefix = "debug: CPlayListToolImpl::removeBookForPlayList(): ";
    const std::vector<std::string> lines = logLines(prefix);
    auto count = [&](const std::string &tail) {
        return std::count(lines.begin(), lines.end(), prefix + tail);
    };
    // Every one of the three calls logs both its start and its end, including the two that were
    // refused.
    EXPECT_EQ(count("call"), 3);
    EXPECT_EQ(count("finish"), 3);
    EXPECT_EQ(count("クリエーションパラメータのインスタンス取得に失敗しました"), 1);
    EXPECT_EQ(count("シェルフのインスタンス取得に失敗しました"), 1);
    EXPECT_EQ(count("削除Book名=A"), 2);
    // The elapsed time differs from run to run, so only the beginning of that line is compared. It
    // appears once in three calls.
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [&](const std::string &line) { return line.starts_with(prefix + "経過時間="); }),
              1);
    EXPECT_EQ(lines.back(), prefix + "finish");

    const fs::path tenFile = dataFolder() / "Movies/Ten.fpl";
    ComPtr<IPlayListBook> b = myList("B");
    // Adds a second reference to r1 and r2 beside the album's. These counts would drop if the
    // refused call below released the rows before checking the kind of book.
    fill(b.get(), {1, 2});
    lumoratest::recordingLog().lines.clear();
    EXPECT_FALSE(tool->removeBookForAlbum(library.get(), nullptr, resource.get(), parameter.get()));
    // A book that is no album is refused and its rows keep their references.
    const int held = references("clips/r1.swf");
    ASSERT_GT(held, 0);
    // B is a valid my list, but this method removes albums only. It must refuse before it touches
    // the counts or the shelf.
    EXPECT_FALSE(tool->removeBookForAlbum(library.get(), b.get(), resource.get(), parameter.get()));
    EXPECT_EQ(references("clips/r1.swf"), held);
    EXPECT_TRUE(myList("B"));
    EXPECT_TRUE(
        tool->removeBookForAlbum(library.get(), ten().get(), resource.get(), parameter.get()));
    EXPECT_FALSE(fs::exists(tenFile));
    // Both the file and the entry in the library must be gone.
    EXPECT_FALSE(album("Ten"));
    const std::vector<std::string> albumLines =
        logLines("debug: CPlayListToolImpl::removeBookForAlbum(): ");
    // Guards the access to the second line below.
    ASSERT_GE(albumLines.size(), 2u);
    EXPECT_EQ(albumLines[1], "debug: CPlayListToolImpl::removeBookForAlbum(): "
                             "削除先ブックのインスタンス取得に失敗しました。");
}

} // namespace
