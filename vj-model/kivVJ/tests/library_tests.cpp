// Building the VJ library from the book files: the sample data folder against
// its golden dump, the folders, the shelves, the sharing of chapters and
// rows, and the books that are skipped.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace vjtest;

namespace {

// A data folder with the type folders and my-list folders, empty.
fs::path emptyData(const std::string &name) {
    // Each type gets two folders, one for its albums and one below MyLists for the user's own
    // lists. A build over this root meets existing folders and finds no book files until a test
    // writes some.
    fs::path root = freshDir(name);
    for (const ListType &type : playerListTypes()) {
        fs::create_directories(root / type.folderName);
        fs::create_directories(root / "MyLists" / type.typeName);
    }
    return root;
}

// The book has just the two attributes type and title. It stores no "path", so a path found later
// in a test was supplied by the build.
std::string playListBook(const std::string &title, const std::vector<Pairs> &rows,
                         const std::string &type = "PlayList") {
    return bookXml({{"type", type}, {"title", title}}, rows);
}

// Gives the raw fields below a row, with keys and values as separate entries, for the tests that
// count them.
ComPtr<IKWBFields> fieldsOf(IPlayListRow *row) {
    ComPtr<IKWBFields> fields;
    recordOf(row)->get_fields(fields.put());
    return fields;
}

std::string xmlOf(IKWBConnection *connection) {
    kiv::com::Bstr xml;
    connection->get_xml(xml.put());
    return xml.utf8();
}

// Looks for a part of a line, so that the tests depend on the names a log line mentions and not on
// its full wording.
bool contains(const std::vector<std::string> &lines, const std::string &text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
        return line.find(text) != std::string::npos;
    });
}

} // namespace

TEST(VJLibrary, SampleDataMatchesItsGoldenDump) {
    // The build runs on a copy, which leaves the sample folder itself as it was.
    fs::path root = copyOfSample("sample");
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    ASSERT_TRUE(library);
    // The dump is taken once, so the text that can be written out is exactly the text that is
    // compared.
    const std::string dump = dumpLibrary(library.get());
    // KIV_VJ_GOLDEN_OUT names a file to write the dump to, for reviewing a
    // change of the expected text.
    if (const char *out = std::getenv("KIV_VJ_GOLDEN_OUT"))
        writeFile(out, dump);
    // The whole text is compared, so a changed order of shelves, books or rows fails just like a
    // changed value.
    EXPECT_EQ(dump, readFile(fs::path(KIV_TEST_DATA_DIR) / "sample_library.txt"));
}

TEST(VJLibrary, TheLibraryHasItsOwnEngineAndTheManagersLogger) {
    fs::path root = emptyData("engine");
    VJWorld world(root);
    std::vector<std::string> *lines = nullptr;
    ComPtr<IKivLogger> logger = recordingLogger(&lines);
    // The logger is set before the build, so that the library can take it over from the manager.
    world.manager->putref_logger(logger.get());
    ComPtr<IPlayListLibrary> library = world.build(root);
    ASSERT_TRUE(library);
    ComPtr<IDispatch> engine, libraryLogger;
    library->get_dataObjectFactory(engine.put());
    library->get_logger(libraryLogger.put());
    // The factory arrives as a plain IDispatch. The query for ITrove shows that it is an engine,
    // and the identity check that it is not the one the world was set up with.
    EXPECT_TRUE(engine.as<ITrove>());
    EXPECT_FALSE(kiv::com::sameObject(engine.get(), world.trove.get())) << "a new engine";
    EXPECT_TRUE(kiv::com::sameObject(libraryLogger.get(), logger.get()));
    // The lambda turns the getter's out parameter into a value that can be used inside the
    // expression. The stacks are expected in the order of the player's type list.
    EXPECT_EQ(tagsOf(ComPtr<IPlayListStacks>([&] {
                  ComPtr<IPlayListStacks> stacks;
                  library->get_stacks(stacks.put());
                  return stacks;
              }())),
              (std::vector<std::string>{"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"}));
    ComPtr<IPlayListStack> stack = stackOf(library.get(), "LinkMovie");
    ComPtr<IPlayListShelves> shelves;
    stack->get_shelves(shelves.put());
    // Each kind of shelf has a fixed place, and the order is compared along with the tags.
    EXPECT_EQ(tagsOf(shelves),
              (std::vector<std::string>{"path", "title", "author", "genre", "playlist", "newrow"}));
}

TEST(VJLibrary, NothingToBuildWithoutDescriptionsOrSchemaMap) {
    fs::path root = emptyData("nothing");
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library;
    // The schema map is still set here, so the missing descriptions are the one reason for the
    // empty answer. The second call turns this round: descriptions are given and the map is gone.
    // Both are S_OK without a library, not failures.
    EXPECT_EQ(world.manager->createVJList(bstr(root.string()), nullptr, library.put()), S_OK);
    EXPECT_FALSE(library);
    world.manager->putref_schemaNamedMap(nullptr);
    EXPECT_EQ(world.manager->createVJList(bstr(root.string()), world.types.get(), library.put()),
              S_OK);
    EXPECT_FALSE(library);
}

TEST(VJLibrary, BookFilesByExtensionInListingOrder) {
    fs::path root = emptyData("extensions");
    // All files get the same valid content, so just the name and the folder can decide which of
    // them become books.
    const std::string book = playListBook("T", {{{"title", "x"}}});
    for (const char *name : {"c.txt", "b.xml", "A.FPL", "d.fpl.bak", "e.lm", "a0.fpl"})
        writeFile(root / "Movies" / name, book);
    // A folder whose name ends in the right extension must not be taken for a book file.
    fs::create_directories(root / "Movies" / "folder.fpl");
    // A name holding a backslash would name sub/in.fpl once written as a
    // path; books in sub-folders are not albums.
    writeFile(root / "Movies" / "sub\\in.fpl", book);
    writeFile(root / "Movies" / "sub" / "in.fpl", book);
    writeFile(root / "MyLists" / "PlayList" / "sub\\in.fpl", book);
    writeFile(root / "MyLists" / "PlayList" / "sub" / "in.fpl", book);
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    // Of the files above, .fpl in either case and .xml are accepted. "c.txt", "e.lm" and
    // "d.fpl.bak" drop out, the last because just its final extension counts. The books stand in
    // listing order and not in the order of writing.
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "PlayList", "path").get())),
              (std::vector<std::string>{"A.FPL", "a0.fpl", "b.xml"}));
    EXPECT_EQ(countOf(booksOf(shelfOf(library.get(), "PlayList", "playlist").get())), 0);
}

TEST(VJLibrary, MissingFoldersAndFilesLeaveTheirShelvesEmpty) {
    // This root comes from freshDir and not emptyData, so the type folders themselves are missing,
    // not merely empty.
    fs::path root = freshDir("missing");
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    ASSERT_TRUE(library);
    for (const ListType &type : playerListTypes()) {
        for (const char *shelf : {"path", "title", "author", "genre", "playlist"})
            EXPECT_EQ(countOf(booksOf(shelfOf(library.get(), type.typeName, shelf).get())), 0)
                << type.typeName << " " << shelf;
        // The newrow book comes from a resource of the type and not from the data folder. It is
        // there even with no folders at all, provided that the type names such a resource.
        EXPECT_EQ(countOf(booksOf(shelfOf(library.get(), type.typeName, "newrow").get())),
                  type.newRowResource.empty() ? 0 : 1)
            << type.typeName;
    }
}

TEST(VJLibrary, ABookOfAnotherTypeIsSkippedLoggedAndKept) {
    fs::path root = emptyData("other-type");
    // Both files are well formed and lie in the folder of PlayList. The first names a type that
    // has a stack elsewhere, the second a type that no stack has.
    writeFile(root / "Movies" / "links.fpl",
              playListBook("Links", {{{"title", "x"}}}, "LinkMovie"));
    writeFile(root / "Movies" / "unknown.fpl", playListBook("U", {{{"title", "x"}}}, "Nothing"));
    writeFile(root / "Movies" / "fine.fpl", playListBook("Fine", {{{"title", "y"}}}));
    VJWorld world(root);
    std::vector<std::string> *lines = nullptr;
    ComPtr<IKivLogger> logger = recordingLogger(&lines);
    world.manager->putref_logger(logger.get());
    ComPtr<IPlayListLibrary> library = world.build(root);
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "PlayList", "path").get())),
              (std::vector<std::string>{"fine.fpl"}));
    // The book is not moved over to the stack of its own type either: neither its path shelf nor
    // its title shelf gets an entry.
    EXPECT_EQ(countOf(booksOf(shelfOf(library.get(), "LinkMovie", "path").get())), 0);
    EXPECT_EQ(countOf(booksOf(shelfOf(library.get(), "LinkMovie", "title").get())), 0);
    // Skipping concerns the library alone; the file stays on disk.
    EXPECT_TRUE(fs::exists(root / "Movies" / "links.fpl"));
    EXPECT_TRUE(contains(*lines, "links.fpl")) << "logged";
    EXPECT_FALSE(contains(*lines, "unknown.fpl")) << "a type no stack has is simply not a book";
}

TEST(VJLibrary, ARepeatedTypeNameMakesOneStackAndItsFoldersAreReadTwice) {
    fs::path root = emptyData("repeated");
    writeFile(root / "Movies" / "one.fpl", playListBook("One", {{{"title", "x"}}}));
    // The same description twice: the second one finds the stack that the first has made and adds
    // to it.
    std::vector<ListType> types{listType("PlayList"), listType("PlayList")};
    VJWorld world(root, types);
    ComPtr<IPlayListLibrary> library = world.build(root);
    ComPtr<IPlayListStacks> stacks;
    library->get_stacks(stacks.put());
    EXPECT_EQ(tagsOf(stacks), (std::vector<std::string>{"PlayList"}));
    // One file gives two books, because the folder is read once for each description while both
    // fill the same shelf.
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "PlayList", "path").get())),
              (std::vector<std::string>{"one.fpl", "one.fpl"}));
}

TEST(VJLibrary, FileNamesWithALeadingBlankAreQuotedOnlyInThePathAttribute) {
    fs::path root = emptyData("blank");
    writeFile(root / "Movies" / " Live.fpl", playListBook("Live", {{{"title", "x"}}}));
    writeFile(root / "MyLists" / "PlayList" / " Late.fpl",
              playListBook("Late", {{{"title", "y"}}}));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    for (auto [shelf, name] :
         {std::pair{"path", " Live.fpl"}, std::pair{"playlist", " Late.fpl"}}) {
        // The tag of the book is the bare file name, so it is looked up with its blank and without
        // quotes. Just the attribute checked next carries them.
        ComPtr<IPlayListBook> book = bookOf(library.get(), "PlayList", shelf, name);
        ASSERT_TRUE(book) << name;
        EXPECT_EQ(attributeOf(book.get(), "path"), "\"" + std::string(name) + "\"");
        // The rows hold the name without quotes, read back with its blank.
        ComPtr<IPlayListRow> row = rowAt(chapterOf(book.get(), "parameter").get(), 0);
        EXPECT_EQ(valueOf(row.get(), "PlayList", "path"), name);
    }
}

// The books of a type are mapped by one mapper per build: each row still
// takes its own book's file name into "path" and its own title as its tag,
// whatever order its keys are kept in.
TEST(VJLibrary, EveryBookMapsItsRowsWithItsOwnFileName) {
    fs::path root = emptyData("mapped");
    writeFile(root / "Movies" / "a.fpl",
              playListBook("A", {{{"title", "r1"}, {"author", "Ann"}, {"genre", "Pop"}}}));
    // The rows of this book store their keys in another order, and its second row has no genre.
    // Values must therefore be placed by keyword and not by their place in the file.
    writeFile(root / "Movies" / "b.fpl",
              playListBook("B", {{{"genre", "Rock"}, {"author", "Bo"}, {"title", "r2"}},
                                 {{"author", "Cy"}, {"title", "r3"}}}));
    writeFile(root / "MyLists" / "PlayList" / "m.fpl",
              playListBook("M", {{{"filename", "x.swf"}, {"author", "Di"}, {"title", "r4"}}}));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    struct Case {
        const char *shelf;
        const char *book;
        LONG row;
        const char *title;
        const char *author;
    };
    // The cases visit both albums, two rows of one book and a my-list. A mapper that kept the file
    // name of an earlier book would show up as a wrong "path" in a later one.
    for (const Case &c :
         {Case{"path", "a.fpl", 0, "r1", "Ann"}, Case{"path", "b.fpl", 0, "r2", "Bo"},
          Case{"path", "b.fpl", 1, "r3", "Cy"}, Case{"playlist", "m.fpl", 0, "r4", "Di"}}) {
        ComPtr<IPlayListBook> book = bookOf(library.get(), "PlayList", c.shelf, c.book);
        ASSERT_TRUE(book) << c.book;
        ComPtr<IPlayListRow> row = rowAt(chapterOf(book.get(), "parameter").get(), c.row);
        ASSERT_TRUE(row) << c.book << " " << c.row;
        EXPECT_EQ(tagOf(row), c.title);
        EXPECT_EQ(valueOf(row.get(), "PlayList", "title"), c.title);
        // No row in the files stores a "path"; the value is filled in while the book is mapped.
        EXPECT_EQ(valueOf(row.get(), "PlayList", "path"), c.book);
        EXPECT_EQ(valueOf(row.get(), "PlayList", "author"), c.author);
    }
    // "Di" is absent: the rows of a my-list are mapped like the others, but they are not filed
    // under authors. The rest stand in the order in which their rows come.
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "PlayList", "author").get())),
              (std::vector<std::string>{"Ann", "Bo", "Cy"}));
}

TEST(VJLibrary, MyListsRecordTheirRealFileNameWhateverTheyStore) {
    fs::path root = emptyData("my-lists");
    // This book stores a path that leads elsewhere. The build has to put the real file name in its
    // place, while the second book stores none and has to get one.
    writeFile(root / "MyLists" / "PlayList" / "real.fpl",
              bookXml({{"type", "PlayList"}, {"title", "Real"}, {"path", "../../elsewhere.fpl"}},
                      {{{"title", "x"}}}));
    writeFile(root / "MyLists" / "PlayList" / "plain.fpl",
              playListBook("Plain", {{{"title", "y"}}}));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    ComPtr<IPlayListShelf> shelf = shelfOf(library.get(), "PlayList", "playlist");
    EXPECT_EQ(tagsOf(booksOf(shelf.get())), (std::vector<std::string>{"plain.fpl", "real.fpl"}));
    for (const char *name : {"plain.fpl", "real.fpl"}) {
        ComPtr<IPlayListBook> book = bookOf(library.get(), "PlayList", "playlist", name);
        EXPECT_EQ(attributeOf(book.get(), "path"), name);
        // Three attribute rows are type, title and path. For "real.fpl" this means that the stored
        // path was replaced and no second one was added; for "plain.fpl" it means that the missing
        // one was added.
        EXPECT_EQ(countOf(rowsOf(chapterOf(book.get(), "attribute").get())), 3) << name;
    }
}

TEST(VJLibrary, BadBooksAreSkippedAndTheBuildGoesOn) {
    fs::path root = emptyData("bad");
    // The text breaks off with its elements still open, so it fails as XML. The next file parses
    // but has no type attribute. These are two different points at which a book can drop out.
    writeFile(root / "Movies" / "broken.fpl", "<playListBook><attributes>");
    writeFile(root / "Movies" / "untyped.fpl", bookXml({{"title", "U"}}, {{{"title", "x"}}}));
    writeFile(root / "Movies" / "good.fpl",
              playListBook("Good", {{{"title", "g"}, {"author", "Ann"}, {"genre", "Pop"}}}));
    // This type is built after PlayList, so its book shows that the bad files end neither their
    // own folder nor the whole build.
    writeFile(root / "LinkMovies" / "links.lm",
              playListBook("Links", {{{"title", "l"}, {"author", "Ann"}}}, "LinkMovie"));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "PlayList", "path").get())),
              (std::vector<std::string>{"good.fpl"}));
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "LinkMovie", "path").get())),
              (std::vector<std::string>{"links.lm"}));
}

TEST(VJLibrary, ABookThatFailsHalfWayLeavesNothingBehind) {
    // A PlayList description whose keywords lack "genre": every album fails
    // at its genre books, after its file, title and author books were added.
    fs::path root = emptyData("half-way");
    ListType broken = listType("PlayList");
    // erase needs an iterator to a real element, so the player's PlayList description has to
    // contain "genre" for this line to be valid.
    broken.keywords.erase(std::find(broken.keywords.begin(), broken.keywords.end(), "genre"));
    // The second description is left whole, so that a type built after the failing one can be
    // compared.
    std::vector<ListType> types{broken, listType("LinkMovie")};
    writeFile(root / "Movies" / "one.fpl",
              playListBook("One", {{{"title", "a"}, {"author", "Ann"}},
                                   {{"title", "b"}, {"author", "Bo"}}}));
    writeFile(root / "Movies" / "two.fpl",
              playListBook("Two", {{{"title", "c"}, {"author", "Ann"}}}));
    writeFile(root / "MyLists" / "PlayList" / "mine.fpl", playListBook("Mine", {{{"title", "m"}}}));
    writeFile(root / "LinkMovies" / "links.lm",
              playListBook("Links", {{{"title", "l"}, {"author", "Ann"}}}, "LinkMovie"));
    VJWorld world(root, types);
    std::vector<std::string> *lines = nullptr;
    ComPtr<IKivLogger> logger = recordingLogger(&lines);
    world.manager->putref_logger(logger.get());
    ComPtr<IPlayListLibrary> library = world.build(root);
    ASSERT_TRUE(library);
    // All four shelves must be empty, not just genre. The file, title and author books that were
    // already in place have to be taken out again, or the shelves would list rows of an album that
    // is not there.
    for (const char *shelf : {"path", "title", "author", "genre"})
        EXPECT_EQ(countOf(booksOf(shelfOf(library.get(), "PlayList", shelf).get())), 0) << shelf;
    // The my-list comes through with the same shortened description, since it needs no genre
    // books.
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "PlayList", "playlist").get())),
              (std::vector<std::string>{"mine.fpl"}));
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "LinkMovie", "author").get())),
              (std::vector<std::string>{"Ann"}));
    // Both names are in the log, so the second album was still tried after the first had failed.
    // The missing keyword is named as well.
    EXPECT_TRUE(contains(*lines, "one.fpl"));
    EXPECT_TRUE(contains(*lines, "two.fpl"));
    EXPECT_TRUE(contains(*lines, "genre"));
}

TEST(VJLibrary, AlbumRowsAreSharedWithTheirTitleAndClassificationBooks) {
    fs::path root = emptyData("sharing");
    // Both albums have the title "Same", Ann and Pop appear in both, and r2 has a blank genre.
    // These overlaps are what the checks below rest on.
    writeFile(root / "Movies" / "a.fpl",
              playListBook("Same", {{{"title", "r1"}, {"author", "Ann"}, {"genre", "Pop"}},
                                    {{"title", "r2"}, {"author", "Bo"}, {"genre", ""}}}));
    writeFile(root / "Movies" / "b.fpl",
              playListBook("Same", {{{"title", "r3"}, {"author", "Ann"}, {"genre", "Pop"}}}));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    ComPtr<IPlayListBook> album = bookOf(library.get(), "PlayList", "path", "a.fpl");
    ComPtr<IPlayListShelf> titles = shelfOf(library.get(), "PlayList", "title");
    // Equal titles are not merged: each album brings its own title book, unlike the author and
    // genre books.
    EXPECT_EQ(tagsOf(booksOf(titles.get())), (std::vector<std::string>{"Same", "Same"}));
    ComPtr<IPlayListBook> title = bookOf(library.get(), "PlayList", "title", "Same");
    // The title book holds the album's chapter object itself and not a copy, so the rows need no
    // separate sharing here.
    EXPECT_TRUE(
        kiv::com::sameObject(chapterAt(title.get(), 0).get(), chapterAt(album.get(), 0).get()))
        << "a lookup by title finds the first album";
    ComPtr<IPlayListBook> ann = bookOf(library.get(), "PlayList", "author", "Ann");
    ComPtr<IPlayListChapter> annRows = chapterOf(ann.get(), "parameter");
    // Ann's two rows come from different files, r1 from a.fpl and r3 from b.fpl. The first must be
    // the very row object of the album.
    ASSERT_EQ(countOf(rowsOf(annRows.get())), 2);
    EXPECT_TRUE(kiv::com::sameObject(rowAt(annRows.get(), 0).get(),
                                     rowAt(chapterAt(album.get(), 0).get(), 0).get()));
    // Each classification book files only its own rows, into its parameter chapter.
    ComPtr<IPlayListChapter> boRows =
        chapterOf(bookOf(library.get(), "PlayList", "author", "Bo").get(), "parameter");
    ASSERT_EQ(countOf(rowsOf(boRows.get())), 1);
    // Bo's one row is r2, the second row of the album, so the index is 0 in one chapter and 1 in
    // the other.
    EXPECT_TRUE(kiv::com::sameObject(rowAt(boRows.get(), 0).get(),
                                     rowAt(chapterAt(album.get(), 0).get(), 1).get()));
    EXPECT_EQ(countOf(rowsOf(chapterOf(ann.get(), "attribute").get())), 0);
    // A change through one holder is seen through the others.
    setField(rowAt(annRows.get(), 0).get(), 1, "renamed");
    // The change was made through the author book and is read through the title book. Field 1 is
    // the value half of the row's first key and value pair.
    EXPECT_EQ(fieldOf(rowAt(chapterAt(title.get(), 0).get(), 0).get(), 1), "renamed");
    // r1 and r3 share one book, and the blank genre of r2 makes none.
    EXPECT_EQ(tagsOf(booksOf(shelfOf(library.get(), "PlayList", "genre").get())),
              (std::vector<std::string>{"Pop"}));
}

// A shelf of many classification books, with tags that differ only in
// their length, their last character or beyond ASCII: each row is filed
// into the first book of its own tag, the books in the order their tags
// first come.
TEST(VJLibrary, ManyClassificationBooksEachTakeTheRowsOfTheirOwnTag) {
    fs::path root = emptyData("many");
    const std::vector<std::string> authors = {"a",  "ab", "abc", "b",      "作者",
                                              "作", "ba", "",    "author "};
    std::vector<Pairs> rows;
    std::vector<std::string> authorOf;
    // The tag joins entry i % 9 with the number i % 30, a pair that repeats after 90 rows. Row 10
    // gives "ab" and 10, thus "ab10", and so does row 100, since 100 % 9 is 1 and 100 % 30 is 10.
    for (int i = 0; i < 120; ++i) {
        // 90 tags, the first 30 of them again at the end, long after the
        // shelf has grown past its first room.
        std::string author = authors[std::size_t(i) % authors.size()] + std::to_string(i % 30);
        if (i % 9 == 7)
            author.clear(); // blank: filed nowhere
        // An author that was cleared still goes into both lists, so the index of authorOf stays
        // equal to the row's place in the album.
        rows.push_back({{"title", "r" + std::to_string(i)}, {"author", author}, {"genre", "g"}});
        authorOf.push_back(author);
    }
    writeFile(root / "Movies" / "a.fpl", playListBook("Many", rows));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    ASSERT_TRUE(library);
    ComPtr<IPlayListChapter> albumRows =
        chapterAt(bookOf(library.get(), "PlayList", "path", "a.fpl").get(), 0);
    // Builds the expected shelf from the input alone: each non-blank author once, in the order of
    // first appearance. Ten of the first 90 rows are blank, which leaves 80 tags, and the last 30
    // rows add no new one.
    std::vector<std::string> firstSeen;
    for (const std::string &author : authorOf)
        if (!author.empty() &&
            std::find(firstSeen.begin(), firstSeen.end(), author) == firstSeen.end())
            firstSeen.push_back(author);
    ComPtr<IPlayListShelf> shelf = shelfOf(library.get(), "PlayList", "author");
    // This has to hold before the loop goes on, since the loop looks up a book for each of these
    // tags.
    ASSERT_EQ(tagsOf(booksOf(shelf.get())), firstSeen);
    for (const std::string &author : firstSeen) {
        ComPtr<IPlayListChapter> filed =
            chapterOf(bookOf(library.get(), "PlayList", "author", author).get(), "parameter");
        // Counts the rows of this author met so far, which is also the place where the next one
        // must stand in the book. For "ab10" album row 10 is expected at 0 and album row 100 at 1.
        LONG at = 0;
        for (std::size_t i = 0; i < authorOf.size(); ++i) {
            if (authorOf[i] != author)
                continue;
            // Stops the test before a row is asked for that the chapter does not have.
            ASSERT_LT(at, countOf(rowsOf(filed.get()))) << author;
            EXPECT_TRUE(kiv::com::sameObject(rowAt(filed.get(), at).get(),
                                             rowAt(albumRows.get(), LONG(i)).get()))
                << author << " " << i;
            ++at;
        }
        // After the loop the chapter must hold no more rows than were matched, so a row filed
        // under the wrong tag is noticed too.
        EXPECT_EQ(countOf(rowsOf(filed.get())), at) << author;
    }
}

// The author and genre books all start from the type's empty book file, read
// once per build; each still gets a document of its own, so that what is
// written into one book never shows in another.
TEST(VJLibrary, EveryClassificationBookHasADocumentOfItsOwn) {
    fs::path root = emptyData("classified");
    writeFile(root / "Movies" / "a.fpl",
              playListBook("A", {{{"title", "r1"}, {"author", "Ann"}, {"genre", "Pop"}},
                                 {{"title", "r2"}, {"author", "Bo"}, {"genre", "Pop"}}}));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    // Goes from the book through the named chapter and its record set to the connection that holds
    // the document. If there is no record set of the expected interface, the result stays empty,
    // which the loop below asserts against.
    auto connectionOf = [&](const char *shelf, const char *tag, const char *chapter) {
        ComPtr<IDispatch> set;
        chapterOf(bookOf(library.get(), "PlayList", shelf, tag).get(), chapter)
            ->get_recordSet(set.put());
        ComPtr<IKWBConnection> connection;
        if (auto records = set.as<IKWBRecordSet>())
            records->get_connection(connection.put());
        return connection;
    };
    // Two books from one shelf and one from another, so that sharing within a shelf and between
    // shelves would both be noticed. Both rows have the genre Pop, so one book holds them.
    const std::vector<ComPtr<IKWBConnection>> connections{
        connectionOf("author", "Ann", "parameter"), connectionOf("author", "Bo", "parameter"),
        connectionOf("genre", "Pop", "parameter")};
    for (const auto &connection : connections) {
        ASSERT_TRUE(connection);
        // Rows have been filed into these books, and yet their documents are still blank: filing
        // shares the album's row objects in the chapter and writes no records.
        EXPECT_EQ(xmlOf(connection.get()), "<playListBook><attributes/><rows/></playListBook>");
        kiv::com::Bstr path;
        // Each document still names the empty file as its source, although the file is read once
        // per build and the documents are separate.
        connection->get_sourcePath(path.put());
        EXPECT_EQ(fs::path(path.utf8()).filename(), "playlist_empty.xml");
    }
    // A chapter's two record sets share their book's document; books do not.
    EXPECT_TRUE(kiv::com::sameObject(connections[0].get(),
                                     connectionOf("author", "Ann", "attribute").get()));
    // Two connections could still wrap one document, so the document objects themselves are
    // compared as well.
    ComPtr<IUnknown> first, second;
    connections[0]->get_documentSource(first.put());
    connections[1]->get_documentSource(second.put());
    EXPECT_FALSE(kiv::com::sameObject(first.get(), second.get()));

    ComPtr<IDispatch> set;
    chapterOf(bookOf(library.get(), "PlayList", "author", "Ann").get(), "attribute")
        ->get_recordSet(set.put());
    ComPtr<IKWBRecord> added;
    // The record is added through the attribute chapter, while the text is read through the
    // connection of the parameter chapter. The change is visible there because both belong to
    // Ann's document; the books of Bo and Pop must stay blank.
    ASSERT_EQ(set.as<IKWBRecordSet>()->add(nullptr, added.put()), S_OK);
    EXPECT_NE(xmlOf(connections[0].get()), "<playListBook><attributes/><rows/></playListBook>");
    EXPECT_EQ(xmlOf(connections[1].get()), "<playListBook><attributes/><rows/></playListBook>");
    EXPECT_EQ(xmlOf(connections[2].get()), "<playListBook><attributes/><rows/></playListBook>");
}

TEST(VJLibrary, TheBookSchemesAndTemplatesAreAStoredFormat) {
    // Every type's book, filled with a value for each keyword and a few keys
    // of no keyword, is written through its empty template and read back
    // unchanged; the templates hold both record parents and no record.
    fs::path root = emptyData("stored-format");
    // All source files are written first, into a folder that no type reads its books from, so they
    // do not turn up as albums in the builds below.
    for (const ListType &type : playerListTypes()) {
        Pairs row;
        for (const std::string &keyword : type.keywords)
            row.emplace_back(keyword, keyword == "path" ? "" : "v-" + keyword);
        // Two keys that are meant to be no keywords of the list. They have to survive the round
        // trip as well, and in this order.
        row.emplace_back("note", "kept");
        row.emplace_back("origin", "elsewhere");
        writeFile(root / "source" / type.typeName,
                  bookXml({{"type", type.typeName}, {"title", "T"}}, {row}));
    }
    VJWorld world(root);
    for (const ListType &type : playerListTypes()) {
        SCOPED_TRACE(type.typeName);
        ComPtr<IPlayListLibrary> library = world.build(root);
        ComPtr<IPlayListBook> book;
        // The source is opened as a temporary book, which gives mapped chapters to save without
        // adding anything to the library.
        ASSERT_EQ(
            world.manager->createTemporaryBook(bstr((root / "source" / type.typeName).string()),
                                               world.types.get(), library.get(), book.put()),
            S_OK);
        ASSERT_TRUE(book);
        const std::string emptyText = readFile(settingsDir() / type.emptyResource);
        EXPECT_NE(emptyText.find("<attributes/>"), std::string::npos);
        EXPECT_NE(emptyText.find("<rows/>"), std::string::npos);
        // The template is loaded as a document of its own. It serves twice: for the check that it
        // has no rows under either scheme, and later as the document that saveBook fills.
        ComPtr<IKWBConnection> emptyBook;
        world.trove->createConnection(emptyBook.put());
        VARIANT_BOOL loaded = VARIANT_FALSE;
        emptyBook->loadFile(bstr((settingsDir() / type.emptyResource).string()), &loaded);
        ASSERT_EQ(loaded, VARIANT_TRUE);
        ComPtr<IKWBConnection> source;
        world.trove->createConnection(source.put());
        source->loadFile(bstr((root / "source" / type.typeName).string()), &loaded);
        // Both schemes are run over the template and over the filled source. The empty one must
        // still give a chapter, just without rows, so that a new book can be written into it.
        for (const char *scheme : {"playlist_scheme.xml", "playlist_parameter_scheme.xml"}) {
            ComPtr<IKWBSchema> schema;
            // The schema map is keyed by the full path of the scheme file, so the path has to be
            // put together as in the settings folder.
            world.schemas->getNamedItem(bstr((settingsDir() / scheme).string()), schema.put());
            ComPtr<IPlayListChapter> chapter;
            library->createChapter(schema.get(), emptyBook.get(), bstr("t"), chapter.put());
            ASSERT_TRUE(chapter) << scheme;
            EXPECT_EQ(countOf(rowsOf(chapter.get())), 0) << scheme;
            // Rows hold 24 key/value pairs: room for every keyword of the
            // longest list and for keys the list does not name.
            library->createChapter(schema.get(), source.get(), bstr("t"), chapter.put());
            ASSERT_TRUE(chapter) << scheme;
            LONG fields = 0;
            fieldsOf(rowAt(chapter.get(), 0).get())->get_count(&fields);
            // 24 pairs take 48 fields, a key and a value each. A row read through the other scheme
            // is a single pair and has 2.
            EXPECT_EQ(fields, std::string(scheme) == "playlist_scheme.xml" ? 48 : 2) << scheme;
        }
        // The file goes into the type's own album folder with the type's extension, because
        // otherwise the next build would not pick it up as an album.
        const fs::path written =
            root / listType(type.typeName).folderName / ("w." + type.extention);
        ComPtr<IPlayListChapters> chapters;
        book->get_chapters(chapters.put());
        VARIANT_BOOL saved = VARIANT_FALSE;
        ASSERT_EQ(book->saveBook(emptyBook.get(), chapters.get(), bstr(written.string()), &saved),
                  S_OK);
        ASSERT_EQ(saved, VARIANT_TRUE);

        // The library is built anew so that the album comes from the written file and not from
        // objects still in memory.
        library = world.build(root);
        ComPtr<IPlayListBook> album =
            bookOf(library.get(), type.typeName, "path", written.filename().string());
        ASSERT_TRUE(album);
        EXPECT_EQ(attributeOf(album.get(), "type"), type.typeName);
        EXPECT_EQ(attributeOf(album.get(), "title"), "T");
        ComPtr<IPlayListRow> back = rowAt(chapterOf(album.get(), "parameter").get(), 0);
        // "path" is left out because it was stored blank and the build fills it with the file
        // name, so it cannot come back unchanged.
        for (const std::string &keyword : type.keywords)
            if (keyword != "path") {
                EXPECT_EQ(valueOf(back.get(), type.typeName, keyword), "v-" + keyword) << keyword;
            }
        // The keywords take the first pairs of the mapped row and other keys follow. The loop
        // therefore starts behind 2 fields per keyword, and each step covers a key at i and its
        // value at i + 1. With 3 keywords it would start at field 6. Pairs with an empty key are
        // unused room and are passed over.
        std::vector<std::string> others;
        LONG fields = 0;
        fieldsOf(back.get())->get_count(&fields);
        for (LONG i = 2 * LONG(type.keywords.size()); i < fields; i += 2)
            if (fieldOf(back.get(), i) != "")
                others.push_back(fieldOf(back.get(), i) + "=" + fieldOf(back.get(), i + 1));
        EXPECT_EQ(others, (std::vector<std::string>{"note=kept", "origin=elsewhere"}));
        // Taken away again, so that the builds for the types that follow do not find this album.
        fs::remove(written);
    }
}

TEST(VJLibrary, TemporaryBooksAreDetachedAndTypedByTheirFile) {
    fs::path root = emptyData("temporary");
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    // The file lies outside the folders that a build reads, so the book can come into being just
    // through the direct call.
    const fs::path links = root / "outside" / "links.lm";
    writeFile(links,
              playListBook("Links", {{{"movieName", "a/b.swf"}, {"title", "first"}}}, "LinkMovie"));
    writeFile(root / "outside" / "odd.fpl", playListBook("Odd", {{{"title", "x"}}}, "Nothing"));

    ComPtr<IPlayListBook> book;
    ASSERT_EQ(world.manager->createTemporaryBook(bstr(links.string()), world.types.get(),
                                                 library.get(), book.put()),
              S_OK);
    ASSERT_TRUE(book);
    // The tag is the title from the file and not the file name, which is what the books on the
    // path shelf have.
    EXPECT_EQ(tagOf(book), "Links");
    ComPtr<IPlayListRow> row = rowAt(chapterOf(book.get(), "parameter").get(), 0);
    EXPECT_EQ(tagOf(row), "first");
    EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieName"), "a/b.swf");
    // A temporary book belongs to no type folder, so its rows keep the full path. The rows of an
    // album hold the bare file name.
    EXPECT_EQ(valueOf(row.get(), "LinkMovie", "path"), links.string());
    // The library was passed in, but the new book must not appear on its shelves.
    EXPECT_EQ(countOf(booksOf(shelfOf(library.get(), "LinkMovie", "path").get())), 0);

    // A file that does not exist and a type that has no description are both answered with S_OK
    // and no book. The variable still held a book at the start, so an empty pointer has to come
    // from the call.
    for (fs::path path : {root / "outside" / "missing.lm", root / "outside" / "odd.fpl"}) {
        ASSERT_EQ(world.manager->createTemporaryBook(bstr(path.string()), world.types.get(),
                                                     library.get(), book.put()),
                  S_OK);
        EXPECT_FALSE(book) << path;
    }
    // The file itself is good and was opened above, so the missing descriptions alone are the
    // reason for the empty answer.
    EXPECT_EQ(world.manager->createTemporaryBook(bstr(links.string()), nullptr, library.get(),
                                                 book.put()),
              S_OK);
    EXPECT_FALSE(book);
}
