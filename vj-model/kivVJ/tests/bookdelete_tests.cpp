// Deleting books whose files are out of the ordinary: a symbolic link (the
// library reads books through links, so the link itself must go or the book
// returns at the next build, and what it points to must stay), and a file
// whose name begins with a blank (its rows name it with the blank and must
// leave the classification books with it). Values that differ only in a
// blank are different values.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vjtest;

namespace {

std::vector<std::string> entriesIn(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LinkedBooks : public ::testing::Test {
  protected:
    LinkedBooks() {
        for (const ListType &type : playerListTypes()) {
            fs::create_directories(m_root / type.folderName);
            fs::create_directories(m_root / "MyLists" / type.typeName);
        }
        fs::create_directories(m_elsewhere);
    }

    fs::path albums() const { return m_root / listType("PlayList").folderName; }
    fs::path myLists() const { return m_root / "MyLists" / "PlayList"; }

    // A book file in `folder` under `name`, or a link there to one written
    // elsewhere (outside every book folder) when `linked`.
    void placeBook(const fs::path &folder, const std::string &name, const std::string &title,
                   bool linked) {
        const std::string text =
            bookXml({{"type", "PlayList"}, {"title", title}}, {{{"title", title + " row"}}});
        if (!linked) {
            writeFile(folder / name, text);
            return;
        }
        writeFile(m_elsewhere / name, text);
        fs::create_symlink(m_elsewhere / name, folder / name);
    }

    void build() { m_library = m_world.build(m_root); }
    std::vector<std::string> shelfTags(const std::string &shelf) {
        return tagsOf(booksOf(shelfOf(m_library.get(), "PlayList", shelf).get()));
    }
    bool deleteAlbum(const std::string &tag) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(m_world.manager->deleteBookForAlbum(
                      m_library.get(), bookOf(m_library.get(), "PlayList", "path", tag).get(),
                      m_world.type("PlayList").get(), &result),
                  S_OK)
            << errorDescription();
        return result == VARIANT_TRUE;
    }
    bool deleteMyList(const std::string &tag) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(m_world.manager->deleteBookForPlayList(
                      shelfOf(m_library.get(), "PlayList", "playlist").get(),
                      bookOf(m_library.get(), "PlayList", "playlist", tag).get(),
                      m_world.type("PlayList").get(), &result),
                  S_OK)
            << errorDescription();
        return result == VARIANT_TRUE;
    }

    fs::path m_root = freshDir("linkedbooks");
    fs::path m_elsewhere = m_root / "elsewhere";
    VJWorld m_world{m_root};
    ComPtr<IPlayListLibrary> m_library;
};

TEST_F(LinkedBooks, DeletingAnAlbumOrAMyListRemovesTheLinkNotItsTarget) {
    placeBook(albums(), "Linked.fpl", "Linked", true);
    placeBook(albums(), "Plain.fpl", "Plain", false);
    placeBook(myLists(), "Mine.fpl", "Mine", true);
    build();
    ASSERT_EQ(shelfTags("path"), (std::vector<std::string>{"Linked.fpl", "Plain.fpl"}));
    ASSERT_EQ(shelfTags("playlist"), std::vector<std::string>{"Mine.fpl"});

    EXPECT_TRUE(deleteAlbum("Linked.fpl"));
    EXPECT_TRUE(deleteMyList("Mine.fpl"));
    EXPECT_EQ(entriesIn(albums()), std::vector<std::string>{"Plain.fpl"});
    EXPECT_TRUE(entriesIn(myLists()).empty());
    EXPECT_EQ(entriesIn(m_elsewhere), (std::vector<std::string>{"Linked.fpl", "Mine.fpl"}));

    // The next build does not bring them back.
    build();
    EXPECT_EQ(shelfTags("path"), std::vector<std::string>{"Plain.fpl"});
    EXPECT_TRUE(shelfTags("playlist").empty());
}

// An editor works on a deep copy of the library, whose shelves hold copies
// of their books of their own: the album and its title book are still found
// together there, and two albums of one title stay apart.
TEST_F(LinkedBooks, AnAlbumIsDeletedFromACopyOfTheLibrary) {
    placeBook(albums(), "One.fpl", "Same", false);
    placeBook(albums(), "Two.fpl", "Same", false);
    build();
    ComPtr<IPlayListNode> copyNode;
    ASSERT_EQ(m_library->cloneNode(VARIANT_TRUE, copyNode.put()), S_OK);
    m_library = copyNode.as<IPlayListLibrary>();
    ASSERT_TRUE(m_library);

    EXPECT_TRUE(deleteAlbum("Two.fpl"));
    EXPECT_EQ(shelfTags("path"), std::vector<std::string>{"One.fpl"});
    EXPECT_EQ(shelfTags("title"), std::vector<std::string>{"Same"});
    EXPECT_EQ(entriesIn(albums()), std::vector<std::string>{"One.fpl"});
    EXPECT_TRUE(deleteAlbum("One.fpl"));
    EXPECT_TRUE(shelfTags("title").empty());
}

// A link to another book of the same folder: the book deleted is the link's,
// and the other book and its file stay.
TEST_F(LinkedBooks, ALinkToAnotherBookOfTheFolderLeavesThatBook) {
    placeBook(albums(), "Real.fpl", "Real", false);
    fs::create_symlink("Real.fpl", albums() / "Alias.fpl");
    build();
    ASSERT_EQ(shelfTags("path"), (std::vector<std::string>{"Alias.fpl", "Real.fpl"}));

    EXPECT_TRUE(deleteAlbum("Alias.fpl"));
    EXPECT_EQ(entriesIn(albums()), std::vector<std::string>{"Real.fpl"});
    build();
    EXPECT_EQ(shelfTags("path"), std::vector<std::string>{"Real.fpl"});
}

// "Rock" and "Rock " are two genres; an album whose file name begins with a
// blank takes its rows out of the author and genre books when it is deleted.
TEST_F(LinkedBooks, BlanksAtTheEdgesOfValuesCount) {
    writeFile(albums() / " Lead.fpl",
              bookXml({{"type", "PlayList"}, {"title", "Lead"}},
                      {{{"title", "a"}, {"author", "Ann"}, {"genre", "Rock"}},
                       {{"title", "b"}, {"author", "Ann"}, {"genre", "Rock "}}}));
    writeFile(albums() / "Other.fpl",
              bookXml({{"type", "PlayList"}, {"title", "Other"}},
                      {{{"title", "c"}, {"author", "Ann"}, {"genre", "Rock"}}}));
    build();
    EXPECT_EQ(shelfTags("genre"), (std::vector<std::string>{"Rock", "Rock "}));
    auto rowsIn = [&](const std::string &shelf, const std::string &tag) {
        return countOf(rowsOf(
            chapterOf(bookOf(m_library.get(), "PlayList", shelf, tag).get(), "parameter").get()));
    };
    EXPECT_EQ(rowsIn("genre", "Rock"), 2);
    EXPECT_EQ(rowsIn("author", "Ann"), 3);

    EXPECT_TRUE(deleteAlbum(" Lead.fpl"));
    EXPECT_EQ(entriesIn(albums()), std::vector<std::string>{"Other.fpl"});
    EXPECT_EQ(rowsIn("genre", "Rock"), 1);
    EXPECT_EQ(rowsIn("genre", "Rock "), 0);
    EXPECT_EQ(rowsIn("author", "Ann"), 1);
}

} // namespace
