/*
 * Runs setLibrary on libraries built in memory and checks which stacks it hands to the restore,
 * with which flags, and how many row counts it asks for. The fixture's build creates the COM tree
 * and fills the tool's table of row counts in the same pass, so the tool given to build must also
 * be given to setLibrary. That tool answers counts from the table and records restore calls
 * without carrying them out. The last test takes its library from a copied seed tree instead, and
 * lets a real tool do the counting.
 */
#include "AppTestSupport.h"

#include "playlistops/PlayListSetManager.h"
#include "playlistops/PlayListTool.h"

#include "kivPlayList2.h"
#include "kivcom/com.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using lumoratest::AppFixture;

// Books by tag name with the row count the tool answers for each; nullopt: a
// count that cannot be read.
using Books = std::vector<std::pair<std::string, std::optional<LONG>>>;

// A shelf of a stack; nullopt: the stack has no such shelf.
struct StackCase {
    std::string name;
    std::optional<Books> albums;
    std::optional<Books> myLists;
};

class RecordingTool : public CPlayListTool {
  public:
    RecordingTool() : CPlayListTool(NoImplementation{}) {}

    // Keyed by tag alone, so tags have to differ across all stacks of one build; a repeated tag
    // would overwrite the count of the earlier book.
    std::map<std::string, std::optional<LONG>> rowCounts;
    // When set, row counts come from this tool instead of rowCounts.
    std::unique_ptr<CPlayListTool> forward;
    std::vector<std::tuple<std::string, bool, bool>> restores;
    // Raised before the answer is looked up, so forwarded and unreadable counts are included.
    int countQuestions = 0;

    bool getRowCount(IUnknown *book, LONG &count) override {
        ++countQuestions;
        if (forward)
            return forward->getRowCount(book, count);
        auto node = ComPtr<IUnknown>(book).as<IPlayListBook>();
        Bstr tag;
        node->get_tagName(tag.put());
        // at() throws for a tag that build did not register, so an unexpected book ends the test
        // rather than passing as an empty one.
        const std::optional<LONG> rows = rowCounts.at(tag.utf8());
        // For an unreadable count the caller's variable stays as it was and only the false result
        // tells.
        if (rows)
            count = *rows;
        return rows.has_value();
    }
    bool restoreFromRestoreFile(IUnknown *, IUnknown *stack, bool albums, bool myLists) override {
        auto node = ComPtr<IUnknown>(stack).as<IPlayListStack>();
        Bstr tag;
        node->get_tagName(tag.put());
        restores.emplace_back(tag.utf8(), albums, myLists);
        // Reports every restore as unsuccessful. The first test expects four restores from one
        // setLibrary call, so a false answer must not stop the stacks that follow.
        return false;
    }
};

class SetLibrary : public AppFixture {
  protected:
    // A library in memory with the given stacks.
    ComPtr<IPlayListLibrary> build(const std::vector<StackCase> &cases, RecordingTool &tool) {
        auto library = kiv::test::create<IPlayListLibrary>(kivPlayList2::ProgIdPlayListLibrary);
        EXPECT_TRUE(library);
        auto stacks = kiv::test::create<IPlayListStacks>(kivPlayList2::ProgIdPlayListStacks);
        library->putref_stacks(stacks.get());
        for (const StackCase &c : cases) {
            ComPtr<IPlayListStack> stack, added;
            library->createStack(Bstr::fromUtf8(c.name), stack.put());
            auto shelves = kiv::test::create<IPlayListShelves>(kivPlayList2::ProgIdPlayListShelves);
            stack->put_shelves(shelves.get());
            // An absent list of books returns before a shelf is made, while an empty list still
            // makes a shelf with no books. The cases depend on that difference.
            auto addShelf = [&](const char *name, const std::optional<Books> &books) {
                if (!books)
                    return;
                ComPtr<IPlayListShelf> shelf, addedShelf;
                library->createShelf(Bstr::fromUtf8(name), shelf.put());
                auto list = kiv::test::create<IPlayListBooks>(kivPlayList2::ProgIdPlayListBooks);
                shelf->put_books(list.get());
                for (const auto &[tag, rows] : *books) {
                    ComPtr<IPlayListBook> book, addedBook;
                    library->createBook(Bstr::fromUtf8(tag), book.put());
                    list->add(book.get(), addedBook.put());
                    tool.rowCounts[tag] = rows;
                }
                shelves->add(shelf.get(), addedShelf.put());
            };
            // This shelf is in every stack and has no books, yet stacks such as "Full" expect no
            // restore: only the two shelves below decide.
            addShelf("path", Books{});
            addShelf("title", c.albums);
            addShelf("playlist", c.myLists);
            stacks->add(stack.get(), added.put());
        }
        return library;
    }
};

// Which list types setLibrary offers to the restore, and with which flags.
TEST_F(SetLibrary, OffersEveryTypeWithAnEmptyShelfToTheRestore) {
    RecordingTool tool;
    // In "AlbumsAllZero" both albums count 0 rows, which makes the title shelf empty (true), and
    // m1 has 3 rows, which keeps the playlist shelf out (false). In "Full" q1 counts 0 but q2
    // counts 4, so one book with rows is enough to fill a shelf.
    const std::vector<StackCase> cases = {
        {"AlbumsAllZero", Books{{"a1", 0}, {"a2", 0}}, Books{{"m1", 3}}},
        // A book whose rows cannot be counted may hold some: not empty.
        {"MyListUnreadable", Books{{"b1", 0}, {"b2", 5}}, Books{{"n1", std::nullopt}}},
        {"AlbumsWithoutBooks", Books{}, Books{{"o1", 1}}},
        {"NoTitleShelf", std::nullopt, Books{}},
        {"NoTitleShelfFull", std::nullopt, Books{{"p1", 2}}},
        {"Full", Books{{"q1", 0}, {"q2", 4}}, Books{{"r1", 1}}},
        {"NoPlayListShelf", Books{{"s1", 0}}, std::nullopt},
    };
    ComPtr<IPlayListLibrary> library = build(cases, tool);
    app->setLibrary(library.get(), tool);
    // The comparison covers order too: stacks are offered in the order they were added. A shelf
    // that is missing altogether raises no flag, so "NoTitleShelf" gets only the my-list flag and
    // "NoTitleShelfFull" is not offered at all.
    EXPECT_EQ(tool.restores, (std::vector<std::tuple<std::string, bool, bool>>{
                                 {"AlbumsAllZero", true, false},
                                 {"AlbumsWithoutBooks", true, false},
                                 {"NoTitleShelf", false, true},
                                 {"NoPlayListShelf", true, false},
                             }));
    // The library becomes current even though each restore answered false.
    EXPECT_EQ(app->getLibrary(), library);
}

TEST_F(SetLibrary, StopsCountingAtTheFirstBookWithRows) {
    RecordingTool tool;
    ComPtr<IPlayListLibrary> library =
        build({{"PlayList", Books{{"a1", 2}, {"a2", 0}, {"a3", 0}}, Books{{"m1", 1}}}}, tool);
    app->setLibrary(library.get(), tool);
    // One question for a1, whose 2 rows settle the title shelf without asking about a2 and a3, and
    // one for m1.
    EXPECT_EQ(tool.countQuestions, 2);
    EXPECT_TRUE(tool.restores.empty());
}

TEST_F(SetLibrary, RefusesNoLibraryAndKeepsTheCurrentOne) {
    RecordingTool tool;
    ComPtr<IPlayListLibrary> library =
        build({{"PlayList", Books{{"a", 1}}, Books{{"b", 1}}}}, tool);
    // A current library has to be in place first, otherwise the check at the end could not tell
    // keeping it from never having had one.
    app->setLibrary(library.get(), tool);
    try {
        app->setLibrary(nullptr, tool);
        FAIL() << "no error";
    } catch (const kiv::com::ComError &e) {
        EXPECT_EQ(e.hr(), E_POINTER);
    }
    EXPECT_EQ(app->getLibrary(), library);
}

} // namespace

namespace {

// The First Run tree as the build leaves it, taken as the data folder: every
// list type has albums and my lists with rows, so the first start restores
// nothing, and each type's playlist set names its my list.
TEST_F(SetLibrary, TheShippedSeedNeedsNoRestore) {
    kiv::test::ScopedEnv renderer("KIV_FLASH_RENDERER", "fake");
    const fs::path seed = fs::path(KIV_TEST_BIN_DIR).parent_path() / "First Run";
    fs::create_directories(dataFolder());
    // Without the recursive option only the files at the top of the seed would be copied, not its
    // subfolders.
    fs::copy(seed, dataFolder(), fs::copy_options::recursive);
    ASSERT_TRUE(app->loadSettings());
    ASSERT_TRUE(app->createDatabase());
    app->createPlayListSetManager();
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    RecordingTool tool;
    // Counts now come from the real books on disk, while restores are still only recorded.
    tool.forward = std::make_unique<CPlayListTool>(*app);
    app->setLibrary(library.get(), tool);
    EXPECT_TRUE(tool.restores.empty());
    // Guards the check above: with no book looked at, the list of restores would be empty as well.
    EXPECT_GT(tool.countQuestions, 0);
    for (const char *type : {"LinkMovie", "OnAirContents", "PlayList"})
        EXPECT_TRUE(app->isSweepSafe(type)) << type;
    for (const char *type : {"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"}) {
        std::vector<std::string> books;
        EXPECT_TRUE(app->getPlayListSetManager()->readPlayListSet(type, books)) << type;
        EXPECT_EQ(books.size(), 1u) << type;
    }
}

} // namespace
