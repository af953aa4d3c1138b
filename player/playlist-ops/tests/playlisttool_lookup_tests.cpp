/*
 * Checks how a play list tool finds shelves, books, chapters and attribute fields in a library,
 * and how tags and name spaces compare. The lookup tests share a fixture that supplies the tool
 * and a filled library, and the last test needs neither. Two kinds of failure are kept apart:
 * something absent gives a null result, while a list type the library lacks raises an error whose
 * code errorOf hands back. Pointers are asserted before they are read, because the tag helper
 * follows its argument unchecked.
 */
#include "PlayListToolTestSupport.h"

#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListToolTypes.h"

#include "kivcom/com.h"

#include <gtest/gtest.h>

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using lumoratest::errorOf;
using lumoratest::PlayListToolFixture;

// The node must not be null. Callers assert it first, so a failed lookup ends the test instead of
// crashing here.
std::string tagOf(IPlayListNode *node) {
    Bstr tag;
    node->get_tagName(tag.put());
    return tag.utf8();
}

using PlayListToolLookup = PlayListToolFixture;

TEST_F(PlayListToolLookup, ShelvesOfEveryListTypeAreFound) {
    for (const char *type : {"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"})
        for (const char *shelf : {"path", "title", "author", "genre", "playlist", "newrow"}) {
            ComPtr<IPlayListShelf> found = tool->getShelf(library.get(), type, shelf);
            ASSERT_TRUE(found) << type << " " << shelf;
            EXPECT_EQ(tagOf(found.get()), shelf);
        }
    EXPECT_FALSE(tool->getShelf(library.get(), "PlayList", "missing"));
    EXPECT_FALSE(tool->getShelf(nullptr, "PlayList", "title"));
    // A book is not a library.
    EXPECT_FALSE(tool->getShelf(myList("Favourites").get(), "PlayList", "title"));
}

TEST_F(PlayListToolLookup, AStackTheLibraryLacksIsAnError) {
    // An unknown list type is an error, unlike an unknown shelf of a known type, which gives null.
    EXPECT_EQ(errorOf([&] { tool->getShelf(library.get(), "Unknown", "title"); }), E_POINTER);
    EXPECT_EQ(errorOf([&] { tool->getBook(library.get(), "Unknown", "title", "Ten"); }), E_POINTER);
    EXPECT_EQ(errorOf([&] { tool->getBookAt(library.get(), "Unknown", "title", 0); }), E_POINTER);
    // An empty book name is refused before the library is asked.
    EXPECT_EQ(errorOf([&] { EXPECT_FALSE(tool->getBook(library.get(), "Unknown", "title", "")); }),
              S_OK);
}

TEST_F(PlayListToolLookup, BooksByNameAndByPosition) {
    ComPtr<IPlayListBook> ten = album("Ten");
    ASSERT_TRUE(ten);
    EXPECT_EQ(tagOf(ten.get()), "Ten");
    EXPECT_FALSE(album("Eleven"));
    EXPECT_FALSE(tool->getBook(library.get(), "PlayList", "missing", "Ten"));

    // The shelf holds one book, so position 0 is the only valid one; both -1 and 1, just outside
    // the range, give null instead of an error.
    ComPtr<IPlayListBook> first = tool->getBookAt(library.get(), "PlayList", "playlist", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(tagOf(first.get()), "Favourites");
    EXPECT_FALSE(tool->getBookAt(library.get(), "PlayList", "playlist", -1));
    EXPECT_FALSE(tool->getBookAt(library.get(), "PlayList", "playlist", 1));
    EXPECT_FALSE(tool->getBookAt(library.get(), "PlayList", "missing", 0));
    EXPECT_FALSE(tool->getBookAt(nullptr, "PlayList", "playlist", 0));
}

// A name finds the first book of that tag, compared exactly (case and all,
// beyond ASCII too), wherever it stands in the shelf.
TEST_F(PlayListToolLookup, ABookNameFindsTheFirstBookOfThatTagExactly) {
    ComPtr<IPlayListShelf> shelf = tool->getShelf(library.get(), "LinkMovie", "title");
    ASSERT_TRUE(shelf);
    ComPtr<IPlayListBooks> books;
    shelf->get_books(books.put());
    ASSERT_TRUE(books);
    std::vector<ComPtr<IPlayListBook>> made;
    for (const char *tag : {"Twin", "twin", "Twin", "Ｔｗｉｎ", "Last"}) {
        ComPtr<IPlayListBook> book, added;
        ASSERT_EQ(library->createBook(Bstr::fromUtf8(tag), book.put()), S_OK);
        books->add(book.get(), added.put());
        // The loop below compares pointers, so a lookup has to return the very object kept here
        // and not an equal copy.
        made.push_back(book);
    }
    struct Case {
        const char *name;
        IPlayListBook *expected;
    };
    // "Twin" is held at positions 0 and 2 and must give made[0]. A prefix such as "Twi" or a
    // trailing space is no match.
    for (const Case &c : {Case{"Twin", made[0].get()}, Case{"twin", made[1].get()},
                          Case{"Ｔｗｉｎ", made[3].get()}, Case{"Last", made[4].get()},
                          Case{"TWIN", nullptr}, Case{"Twi", nullptr}, Case{"Twin ", nullptr}}) {
        ComPtr<IPlayListBook> found = tool->getBook(library.get(), "LinkMovie", "title", c.name);
        EXPECT_EQ(found.get(), c.expected) << c.name;
    }
}

// A tag compares with a name as its UTF-8 form does, byte by byte (the
// order of the path shelf), whether it is ASCII or not.
TEST_F(PlayListToolLookup, TagNamesCompareAsTheirUtf8Bytes) {
    using kiv::playlistops::compareTagName;
    using kiv::playlistops::tagNameOf;
    // Comparisons promise a sign and no particular size, so a result of 37 becomes 1 - 0 = 1
    // before it is checked.
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    struct Case {
        const char *tag;
        const char *name;
        int expected;
    };
    // The first differing byte decides: '.' is 0x2E and '(' is 0x28, so "Show.lm" comes after
    // "Show(1).lm". The last pair tells UTF-8 from UTF-16 order: F0 is above EF, but as UTF-16 the
    // tag would start with the surrogate D83C, below FF54.
    for (const Case &c :
         {Case{"Show.lm", "Show.lm", 0}, Case{"Show.lm", "Show(1).lm", 1},
          Case{"Show(1).lm", "Show.lm", -1}, Case{"Show", "Show.lm", -1},
          Case{"Show.lm", "Show", 1}, Case{"", "", 0}, Case{"", "a", -1}, Case{"a", "", 1},
          Case{"Z", "a", -1}, Case{"z", "\xc3\xa9", -1}, Case{"\xc3\xa9", "z", 1},
          Case{"\xc3\xa9", "\xc3\xa9", 0}, Case{"Ｔｗｉｎ", "Ｔｗｉｎ", 0},
          Case{"Ｔｗｉｎ", "Twin", 1}, Case{"Twin", "Ｔｗｉｎ", -1},
          Case{"\xf0\x9f\x8e\xb5", "\xef\xbd\x94", 1}}) {
        ComPtr<IPlayListBook> book;
        ASSERT_EQ(library->createBook(Bstr::fromUtf8(c.tag), book.put()), S_OK);
        EXPECT_EQ(sign(compareTagName(book.get(), c.name)), c.expected) << c.tag << " " << c.name;
        // The direct comparison must also agree with extracting the tag and comparing it as a
        // string, so that either way sorts alike.
        EXPECT_EQ(sign(compareTagName(book.get(), c.name)),
                  sign(tagNameOf(book.get()).compare(c.name)))
            << c.tag << " " << c.name;
    }
}

TEST_F(PlayListToolLookup, ChaptersAndAttributeFields) {
    ComPtr<IPlayListBook> book = myList("Favourites");
    ASSERT_TRUE(book);
    // Position 0 is the chapter of rows and position 1 the attributes; 2 and -1 lie outside and
    // give null.
    ComPtr<IPlayListChapter> rows = tool->getChapter(library.get(), book.get(), 0);
    ComPtr<IPlayListChapter> attributes = tool->getChapter(library.get(), book.get(), 1);
    ASSERT_TRUE(rows && attributes);
    EXPECT_EQ(tagOf(rows.get()), "parameter");
    EXPECT_EQ(tagOf(attributes.get()), "attribute");
    EXPECT_FALSE(tool->getChapter(library.get(), book.get(), 2));
    EXPECT_FALSE(tool->getChapter(library.get(), book.get(), -1));
    EXPECT_FALSE(tool->getChapter(nullptr, book.get(), 0));
    EXPECT_FALSE(tool->getChapter(library.get(), nullptr, 0));

    ComPtr<IKWBField> title = tool->getAttributeField(attributes.get(), "title");
    ASSERT_TRUE(title);
    Bstr value;
    title->get_value(value.put());
    EXPECT_EQ(value.utf8(), "Favourites");
    // Field names match by exact case, and a book passed in place of its attribute chapter yields
    // no field.
    EXPECT_FALSE(tool->getAttributeField(attributes.get(), "Title"));
    EXPECT_FALSE(tool->getAttributeField(book.get(), "title"));
}

TEST_F(PlayListToolLookup, RowCountsAndTheUpdatedMark) {
    // -5 is no possible count, so it shows whether the call wrote a result. A node that is not a
    // book must leave it as it was.
    LONG count = -5;
    EXPECT_TRUE(tool->getRowCount(album("Ten").get(), count));
    EXPECT_EQ(count, 10);
    count = -5;
    EXPECT_FALSE(tool->getRowCount(library.get(), count));
    EXPECT_EQ(count, -5);

    ComPtr<IPlayListBook> ten = album("Ten");
    // The mark has to be clear beforehand, or the check after setting it would prove nothing.
    EXPECT_FALSE(isUpdated(ten.get()));
    EXPECT_TRUE(tool->setBookUpdated(ten.get()));
    EXPECT_TRUE(isUpdated(ten.get()));
    EXPECT_FALSE(tool->setBookUpdated(myListShelf().get()));
    EXPECT_FALSE(tool->setBookUpdated(nullptr));
}

TEST(PlayListToolTypes, NameSpaceForms) {
    struct Case {
        const char *stored;
        int form;
        const char *expected;
    };
    // Form 0 turns "playlist" into "mylist" and passes other values through, form 1 returns the
    // stored value, and any other form tried gives an empty text.
    for (const Case &c : {Case{"playlist", 0, "mylist"}, Case{"", 0, ""}, Case{"other", 0, "other"},
                          Case{"playlist", 1, "playlist"}, Case{"", 1, ""}, Case{"playlist", 2, ""},
                          Case{"playlist", -1, ""}}) {
        PlayListTool::ArchiveInformation information{"PlayList", nullptr, c.stored};
        EXPECT_EQ(information.getNameSpace(c.form), c.expected) << c.stored << " " << c.form;
    }
    PlayListTool::PlayListInfomation read;
    EXPECT_EQ(read.found, 0);
}

} // namespace
