/*
 * Checks how a set file, a list of book paths kept for each list type, decides the order of the my
 * lists on a shelf, and how that order is saved again. The fixture writes a profile and three my
 * lists; a test then writes a set file before calling initLibrary(), because the order is applied
 * while the library loads. The result is read either from the shelf through bookTags() or from the
 * file through the manager. The manager finds the file through the profile, so a type without an
 * entry there has no set.
 */
#include "LibraryTestSupport.h"

#include "playlistops/PlayListSetManager.h"
#include "playlistops/PlayListTool.h"

#include "kivcom/com.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using lumoratest::LibraryFixture;

std::string myList(const std::string &title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
           "<attribute><key>type</key><value>PlayList</value></attribute>"
           "<attribute><key>title</key><value>" +
           title +
           "</value></attribute></attributes><rows><row><param><key>title</key><value>r</value>"
           "</param></row></rows></playListBook>\n";
}

// The order of the paths is the order of the books. They go in without XML escaping, so they must
// not hold markup characters.
std::string setFile(const std::vector<std::string> &paths) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlayListSet><books>";
    for (const std::string &path : paths)
        text += "<book><path>" + path + "</path></book>";
    return text + "</books></PlayListSet>\n";
}

class PlayListSetManager : public LibraryFixture {
  protected:
    void SetUp() override {
        // The first key names the folder and the other two the file for a type; PlayList uses the
        // MOVIE key. setPath() below has to build the same paths.
        prepare(true, "<PLAYLIST_SET_PATH>Settings/PlayListSet</PLAYLIST_SET_PATH>"
                      "<MOVIE_PLAYLIST_SET_PATH>PlayList.xml</MOVIE_PLAYLIST_SET_PATH>"
                      "<LINKMOVIE_PLAYLIST_SET_PATH>LinkMovie.xml</LINKMOVIE_PLAYLIST_SET_PATH>");
        // Leaves exactly A, B and C on the shelf, so the tests can compare the whole order.
        fs::remove(dataFolder() / "MyLists/PlayList/Favourites.fpl");
        for (const char *title : {"A", "B", "C"})
            writeData(std::string("MyLists/PlayList/") + title + ".fpl", myList(title));
    }
    fs::path setPath(const char *type) const {
        return dataFolder() / "Settings/PlayListSet" / (std::string(type) + ".xml");
    }
    // The marker tells two outcomes apart: a read that finds no set leaves it in place, while a
    // set without books replaces it with an empty list.
    std::vector<std::string> read(const char *type) const {
        std::vector<std::string> paths = {"untouched"};
        app->getPlayListSetManager()->readPlayListSet(type, paths);
        return paths;
    }
};

// C is not named in the file and follows the named books.
TEST_F(PlayListSetManager, TheSetFileOrdersTheMyListsItNames) {
    writeData("Settings/PlayListSet/PlayList.xml", setFile({"B.fpl", "A.fpl"}));
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(bookTags(library.get(), "PlayList", "playlist"),
              (std::vector<std::string>{"B", "A", "C"}));
}

// The first mention of C counts; the missing book, the repeat and the empty path drop out. That
// leaves C and A, with the unnamed B behind them.
TEST_F(PlayListSetManager, PathsNamedTwiceOrNamingNoBookAreSkipped) {
    writeData("Settings/PlayListSet/PlayList.xml",
              setFile({"C.fpl", "gone.fpl", "C.fpl", "A.fpl", ""}));
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(bookTags(library.get(), "PlayList", "playlist"),
              (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(PlayListSetManager, WithoutSetFileTheOrderStaysAndNothingIsCreated) {
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(bookTags(library.get(), "PlayList", "playlist"),
              (std::vector<std::string>{"A", "B", "C"}));
    CPlayListSetManager *manager = app->getPlayListSetManager();
    // Saving renews a set file that exists but does not create one, hence false and still no file.
    EXPECT_FALSE(manager->savePlayListSet("PlayList", library.get(),
                                          shelf(library.get(), "PlayList", "playlist").get()));
    EXPECT_FALSE(fs::exists(setPath("PlayList")));
    EXPECT_EQ(read("PlayList"), std::vector<std::string>{"untouched"});
}

TEST_F(PlayListSetManager, SavingWritesTheShelfOrderAndReadsBack) {
    writeData("Settings/PlayListSet/PlayList.xml", setFile({"C.fpl", "B.fpl", "A.fpl"}));
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(read("PlayList"), (std::vector<std::string>{"C.fpl", "B.fpl", "A.fpl"}));
    // Overwrites the file after loading, so the order read back below can only come from the save,
    // which takes it from the shelf.
    writeData("Settings/PlayListSet/PlayList.xml", setFile({"stale"}));
    CPlayListSetManager *manager = app->getPlayListSetManager();
    EXPECT_TRUE(manager->savePlayListSet("PlayList", library.get(),
                                         shelf(library.get(), "PlayList", "playlist").get()));
    EXPECT_EQ(read("PlayList"), (std::vector<std::string>{"C.fpl", "B.fpl", "A.fpl"}));
}

// The book is skipped but the save still succeeds: x and y are gone and the set is empty, not left
// as it was.
TEST_F(PlayListSetManager, BooksWithoutPathAreNotWritten) {
    writeData("Settings/PlayListSet/LinkMovie.xml", setFile({"x", "y"}));
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    // A shelf of books made in memory: they have no attribute chapter.
    ComPtr<IPlayListShelf> loose;
    ASSERT_EQ(library->createShelf(Bstr::fromUtf8("playlist"), loose.put()), S_OK);
    ComPtr<IPlayListBooks> books;
    loose->get_books(books.put());
    ASSERT_TRUE(books);
    ComPtr<IPlayListBook> book, added;
    library->createBook(Bstr::fromUtf8("pathless"), book.put());
    books->add(book.get(), added.put());
    CPlayListSetManager *manager = app->getPlayListSetManager();
    EXPECT_TRUE(manager->savePlayListSet("LinkMovie", library.get(), loose.get()));
    EXPECT_EQ(read("LinkMovie"), std::vector<std::string>{});
}

TEST_F(PlayListSetManager, SetPathsFollowTheProfile) {
    CPlayListSetManager *manager = app->getPlayListSetManager();
    EXPECT_EQ(manager->getPlayListSetPath("PlayList"), setPath("PlayList").string());
    EXPECT_EQ(manager->getPlayListSetPath("Unknown"), "");
    EXPECT_EQ(read("Unknown"), std::vector<std::string>{"untouched"});
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    // A type without a path, a null library or a null shelf makes the call return false.
    EXPECT_FALSE(manager->savePlayListSet("Unknown", library.get(),
                                          shelf(library.get(), "PlayList", "playlist").get()));
    EXPECT_FALSE(manager->savePlayListSet("PlayList", nullptr, nullptr));
    EXPECT_FALSE(manager->updatePlayListSet("PlayList", nullptr));
}

} // namespace
