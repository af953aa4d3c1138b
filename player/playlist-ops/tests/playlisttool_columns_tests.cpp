/*
 * Checks the parts of the tool that differ by list type, and its progress helpers. A type name
 * picks a column set, a list of field indexes and an updater that renews rows and books; the names
 * are matched exactly, with their capitals. The two factories read what they need through a shell,
 * which ShellDouble stands in for so that tests can count requests or blank out settings. The
 * progress tests cover byte marks, percent texts and the sink used when no window owns the dialog.
 */
#include "PlayListToolTestSupport.h"

#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/ParameterFieldIndexesFactory.h"
#include "playlistops/ProgressUI.h"

#include "kivcom/com.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using kiv::com::ComPtr;
using lumoratest::errorOf;
using lumoratest::PlayListToolFixture;
using lumoratest::ShellDouble;

using Columns = std::vector<std::tuple<std::string, std::string, int>>;

// Turns a column set into plain tuples, so that one comparison covers names, labels, widths and
// order.
Columns columnsOf(const CPlayListParameters *set) {
    Columns columns;
    for (const CPlayListParameter &column : *set)
        columns.emplace_back(column.getFieldName(), column.getLabel(), column.getWidth());
    return columns;
}

using PlayListColumns = PlayListToolFixture;

TEST_F(PlayListColumns, EachListTypeHasItsColumnSet) {
    const std::vector<std::pair<const char *, Columns>> sets = {
        {"PlayList",
         {{"title", "title", 150}, {"author", "author", 100}, {"filename", "filename", 100}}},
        {"LinkMovie",
         {{"title", "title", 200},
          {"author", "author", 100},
          {"movieWidth", "width", 60},
          {"movieHeight", "height", 60},
          {"resizeWidth", "resizeW", 60},
          {"resizeHeight", "resizeY", 60}}},
        {"RepeatEffect", {{"title", "title", 200}, {"author", "author", 100}}},
        {"OnAirContents",
         {{"title", "title", 150}, {"path", "path", 100}, {"author", "author", 100}}},
    };
    for (const auto &[type, columns] : sets) {
        const CPlayListParameters *set = tool->getParameters(type);
        ASSERT_TRUE(set) << type;
        EXPECT_EQ(columnsOf(set), columns) << type;
        // The same pointer comes back on a second call: the set belongs to the tool, and callers
        // must not free it.
        EXPECT_EQ(tool->getParameters(type), set) << "the tool's own set";
    }
    for (const char *other : {"playlist", "", "Unknown", "PLAYLIST"})
        EXPECT_FALSE(tool->getParameters(other)) << other;
    const CPlayListParameter empty;
    EXPECT_EQ(empty.getFieldName(), "");
    EXPECT_EQ(empty.getWidth(), 0);
}

// The second request for a type returns the same vector and does not ask the shell for its map
// again. A known type without such fields gives an empty vector, whereas an empty type name gives
// null.
TEST_F(PlayListColumns, FieldIndexesAreBuiltOncePerFactory) {
    ShellDouble shell(*app);
    CParameterFieldIndexesFactory factory(shell);
    const std::vector<int> *playList = factory.getFieldIndexes("PlayList");
    ASSERT_TRUE(playList);
    EXPECT_EQ(*playList, (std::vector<int>{3, 19}));
    const int asked = shell.mapRequests;
    EXPECT_EQ(factory.getFieldIndexes("PlayList"), playList);
    EXPECT_EQ(shell.mapRequests, asked);

    EXPECT_EQ(*factory.getFieldIndexes("LinkMovie"), std::vector<int>{3});
    EXPECT_EQ(*factory.getFieldIndexes("OnAirContents"), std::vector<int>{3});
    EXPECT_TRUE(factory.getFieldIndexes("RepeatEffect")->empty());

    // The empty name is turned away before the shell is asked, so the count stays the same.
    const int before = shell.mapRequests;
    EXPECT_FALSE(factory.getFieldIndexes(""));
    EXPECT_EQ(shell.mapRequests, before);
    // A type without creation parameter is an error, and stays one.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(errorOf([&] { factory.getFieldIndexes("Unknown"); }), E_POINTER);
}

TEST_F(PlayListColumns, UpdatersFollowTheListTypeAndItsProfile) {
    ShellDouble shell(*app);
    CPlayListInnerResourceUpdaterFactory factory(shell);
    for (const char *type : {"PlayList", "LinkMovie", "OnAirContents"}) {
        auto updater = factory.create(type);
        ASSERT_TRUE(updater) << type;
        EXPECT_TRUE(dynamic_cast<CPlayListInnerResourceUpdaterImpl *>(updater.get())) << type;
        // Index 0 is the width and 1 the height. Any other index returns false and must leave the
        // variable alone, which the odd start value -5 shows.
        int width = -1, height = -1, other = -5;
        EXPECT_TRUE(updater->getThumbnailSize(0, width));
        EXPECT_TRUE(updater->getThumbnailSize(1, height));
        EXPECT_FALSE(updater->getThumbnailSize(2, other));
        EXPECT_EQ(width, 32) << type;
        EXPECT_EQ(height, 24) << type;
        EXPECT_EQ(other, -5);
    }
    for (const char *none : {"", "Unknown", "playlist"})
        EXPECT_FALSE(factory.create(none)) << none;

    // RepeatEffect gets an updater that does nothing: it reports success even for null arguments,
    // so callers need no special case, but it has no thumbnail size. Unknown types get no updater
    // at all.
    auto repeat = factory.create("RepeatEffect");
    ASSERT_TRUE(dynamic_cast<CPlayListInnerResourceUpdaterNull *>(repeat.get()));
    int value = -5;
    EXPECT_FALSE(repeat->getThumbnailSize(0, value));
    EXPECT_EQ(value, -5);
    EXPECT_TRUE(repeat->updateBook(nullptr, nullptr));
    EXPECT_TRUE(repeat->updateRow(nullptr, nullptr));
}

TEST_F(PlayListColumns, UpdatersRenewRowsOfBooks) {
    ShellDouble shell(*app);
    auto updater = CPlayListInnerResourceUpdaterFactory(shell).create("PlayList");
    ComPtr<IPlayListBook> favourites = myList("Favourites");
    EXPECT_TRUE(updater->updateBook(library.get(), favourites.get()));
    // Rows whose files are missing leave the book renewed all the same.
    EXPECT_TRUE(updater->updateBook(library.get(), album("Ten").get()));
    // The library has to be a library and the second argument a book; an object of the wrong kind
    // gives false and no exception.
    EXPECT_FALSE(updater->updateBook(favourites.get(), favourites.get()));
    EXPECT_FALSE(updater->updateBook(library.get(), library.get()));

    ComPtr<IPlayListChapter> chapter = tool->getChapter(library.get(), favourites.get(), 0);
    ComPtr<IPlayListRows> rows;
    chapter->get_rows(rows.put());
    ComPtr<IPlayListRow> row;
    rows->get_item(0, row.put());
    // A row can be renewed without a library, but a book or a chapter in its place is turned down.
    EXPECT_TRUE(updater->updateRow(nullptr, row.get()));
    EXPECT_FALSE(updater->updateRow(nullptr, favourites.get()));
    EXPECT_FALSE(updater->updateRow(nullptr, chapter.get()));
}

// A width of 0 still counts as a size that was read, yet no movie utility can be made with it. The
// failure therefore shows up when the first row needs one, not when the updater is created.
TEST_F(PlayListColumns, WithoutThumbnailSizeRowsCannotBeRenewed) {
    ShellDouble shell(*app);
    shell.zeroKeys = {"PLAYLIST_THUMBNAIL_WIDTH"};
    auto updater = CPlayListInnerResourceUpdaterFactory(shell).create("PlayList");
    ASSERT_TRUE(updater);
    int width = -1;
    EXPECT_TRUE(updater->getThumbnailSize(0, width));
    EXPECT_EQ(width, 0);

    ComPtr<IPlayListBook> favourites = myList("Favourites");
    EXPECT_EQ(errorOf([&] { updater->updateBook(library.get(), favourites.get()); }), E_POINTER);
    // A book without rows needs no movie utility.
    ComPtr<IPlayListBook> empty = addMyList("Empty");
    EXPECT_TRUE(updater->updateBook(library.get(), empty.get()));

    ComPtr<IPlayListChapter> chapter = tool->getChapter(library.get(), favourites.get(), 0);
    ComPtr<IPlayListRows> rows;
    chapter->get_rows(rows.put());
    ComPtr<IPlayListRow> row;
    rows->get_item(0, row.put());
    EXPECT_EQ(errorOf([&] { updater->updateRow(library.get(), row.get()); }), E_POINTER);
    // The kind of the object is checked before the utility is needed, so a book gives false here
    // and not the error above.
    EXPECT_FALSE(updater->updateRow(library.get(), favourites.get()));
}

// One updater is used throughout. A failed attempt is not remembered, so the next call tries again
// and succeeds once the folder is back.
TEST_F(PlayListColumns, AMovieUtilityIsMadeOnceItsFolderExists) {
    ShellDouble shell(*app);
    auto updater = CPlayListInnerResourceUpdaterFactory(shell).create("PlayList");
    ComPtr<IPlayListBook> favourites = myList("Favourites");
    ComPtr<IPlayListChapter> chapter = tool->getChapter(library.get(), favourites.get(), 0);
    ComPtr<IPlayListRows> rows;
    chapter->get_rows(rows.put());
    ComPtr<IPlayListRow> row;
    rows->get_item(0, row.put());

    const auto movies = dataFolder() / "Movies";
    const auto away = dataFolder() / "Movies.away";
    std::filesystem::rename(movies, away);
    EXPECT_EQ(errorOf([&] { updater->updateRow(library.get(), row.get()); }), E_POINTER);
    std::filesystem::rename(away, movies);
    EXPECT_TRUE(updater->updateRow(library.get(), row.get()));
    // Kept once made: the folder going again does not matter.
    std::filesystem::rename(movies, away);
    EXPECT_TRUE(updater->updateRow(library.get(), row.get()));
    std::filesystem::rename(away, movies);
}

// Each full step gives a mark, and a remainder adds one at total plus step: 70 MiB in steps of 32
// gives 32, 64 and 70 + 32 = 102. An exact multiple ends on the total itself. A total of 0, or a
// step of 0 or less, gives no marks.
TEST(PlayListProgressMarks, BytesAreCutIntoSteps) {
    constexpr std::int64_t MiB = 1024 * 1024;
    struct Case {
        std::int64_t total, step;
        std::vector<std::int64_t> marks;
    };
    for (const Case &c : {
             Case{64 * MiB, 32 * MiB, {32 * MiB, 64 * MiB}},
             Case{70 * MiB, 32 * MiB, {32 * MiB, 64 * MiB, 102 * MiB}},
             Case{1000, 32 * MiB, {32 * MiB + 1000}},
             Case{0, 32 * MiB, {}},
             Case{48 * MiB, 16 * MiB, {16 * MiB, 32 * MiB, 48 * MiB}},
             Case{10, 0, {}},
             Case{10, -4, {}},
         }) {
        // The 7 shows that marks are appended: if the call cleared the vector, the erase below
        // would take a real mark and the comparison would fail.
        std::vector<std::int64_t> marks = {7};
        PlayListTool::createProgressMarks(marks, c.total, c.step);
        marks.erase(marks.begin());
        EXPECT_EQ(marks, c.marks) << c.total << " / " << c.step;
    }
}

// The position is taken relative to the lower bound: 15 in 10..20 is 5 of 10, so 50%. Fractions
// are cut, 2 of 3 giving 66%. Past the upper bound it wraps, so in 0..4 a 5 counts as 1 and an 8
// as 0, while 4 itself is 100%. An empty range gives 0% and does not divide by zero.
TEST(PlayListProgressMarks, PercentTexts) {
    struct Case {
        int value, lower, upper;
        const char *text;
    };
    for (const Case &c : {Case{0, 0, 4, "0%"}, Case{1, 0, 4, "25%"}, Case{4, 0, 4, "100%"},
                          Case{5, 0, 4, "25%"}, Case{8, 0, 4, "0%"}, Case{3, 3, 3, "0%"},
                          Case{15, 10, 20, "50%"}, Case{2, 0, 3, "66%"}}) {
        EXPECT_EQ(PlayListTool::percentText(c.value, c.lower, c.upper), c.text)
            << c.value << " in " << c.lower << ".." << c.upper;
    }
}

// The operation counts as running for as long as the sink lives, even though it shows nothing. The
// inner block destroys it, and the flag has to fall with it.
TEST_F(PlayListColumns, ShortWorkGetsTheSilentSinkAndCountsAsRunning) {
    EXPECT_FALSE(app->isOperationRunning());
    {
        std::unique_ptr<CProgressUI> sink = tool->createProgressUI(10, true);
        ASSERT_TRUE(dynamic_cast<CNullProgressDlg *>(sink.get())) << "no owner window";
        EXPECT_TRUE(app->isOperationRunning());
        EXPECT_FALSE(sink->isCancelled());
        sink->setRange(0, 4);
        sink->setStep(1);
        // Each move returns the position before it: the step goes from 0 to 1, the offset from 1
        // to 3, and setPos(0) then reports 3.
        EXPECT_EQ(sink->stepIt(), 0);
        EXPECT_EQ(sink->offsetPos(2), 1);
        EXPECT_EQ(sink->setPos(0), 3);
    }
    EXPECT_FALSE(app->isOperationRunning());
}

} // namespace
