// File resources: the counters and their keys, the reference counts of the
// rows of a library, and the sweep of unreferenced files into the trash of a
// temporary XDG_DATA_HOME.
#include "TestSupport.h"

#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <set>

using namespace vjtest;

namespace {

// Neither put is checked, so a refused path or count would show up only in the assertions of the
// calling test. The count is taken as given, negative values included, which ListMembers needs for
// its -2 case.
ComPtr<_kivVJRefCounter> newCounter(const std::string &path, LONG count) {
    auto counter = create<_kivVJRefCounter>(kivVJ::ProgIdkivVJRefCounter);
    counter->put_filePath(bstr(path));
    counter->put_referenceCount(count);
    return counter;
}

// ---- counters ---------------------------------------------------------------------

TEST(VJRefCounters, PathsThatNameOneFileShareOneKey) {
    struct Case {
        const char *stored;
        const char *lookedUp;
        bool same;
    };
    // Paths match after backslashes become slashes, "." and empty segments drop out, ".." takes
    // its parent away and case is ignored: "clips\sub\..\a.swf" ends up as "clips/a.swf". A URL
    // also ignores case but keeps its double slash, so the last pair stays two keys. Folders
    // count, so "clips/a.swf" and "a.swf" differ.
    const Case cases[] = {
        {"clips/a.swf", "clips/a.swf", true},
        {"clips/a.swf", "clips\\a.swf", true},
        {"clips/a.swf", "CLIPS/A.SWF", true},
        {"clips/a.swf", "clips/./a.swf", true},
        {"clips/a.swf", "clips//a.swf", true},
        {"clips\\sub\\..\\a.swf", "clips/a.swf", true},
        {"\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97.swf",
         "\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97.SWF", true},
        {"http://example.com/A.swf", "http://example.com/a.swf", true},
        {"clips/a.swf", "clips/b.swf", false},
        {"clips/a.swf", "a.swf", false},
        {"http://example.com//a.swf", "http://example.com/a.swf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.lookedUp);
        // A fresh collection for each pair, because a counter left from an earlier row would hold
        // the key and make the first add fail.
        auto counters = create<_kivVJRefCounters>(kivVJ::ProgIdkivVJRefCounters);
        auto counter = newCounter(c.stored, 1);
        ComPtr<_kivVJRefCounter> added;
        ASSERT_EQ(counters->add(counter.get(), added.put()), S_OK);
        EXPECT_EQ(added.get(), counter.get());
        ComPtr<_kivVJRefCounter> found;
        // A lookup that finds nothing still answers S_OK and leaves the pointer empty. The HRESULT
        // therefore says nothing about a hit, and the next line compares the pointers instead.
        ASSERT_EQ(counters->getNamedItem(bstr(c.lookedUp), found.put()), S_OK);
        EXPECT_EQ(found.get() == counter.get(), c.same);
        // A second counter for the same file is refused.
        ComPtr<_kivVJRefCounter> second;
        EXPECT_EQ(SUCCEEDED(counters->add(newCounter(c.lookedUp, 1).get(), second.put())), !c.same);
    }
}

TEST(VJRefCounters, ListMembers) {
    auto counters = create<_kivVJRefCounters>(kivVJ::ProgIdkivVJRefCounters);
    ComPtr<_kivVJRefCounter> added;
    // Adding null succeeds, hands back nothing and leaves no entry behind: the count after the
    // three real adds below is 3, not 4.
    ASSERT_EQ(counters->add(nullptr, added.put()), S_OK);
    EXPECT_FALSE(added);
    for (const char *path : {"a.swf", "b.swf", "c.swf"})
        ASSERT_EQ(counters->add(newCounter(path, 0).get(), added.put()), S_OK);
    LONG count = 0;
    counters->get_count(&count);
    EXPECT_EQ(count, 3);
    ComPtr<_kivVJRefCounter> item;
    // Valid indexes run from 0 to count - 1, so with three counters 3 is the first one past the
    // end. Removal keeps the same bounds as reading.
    EXPECT_EQ(counters->get_item(3, item.put()), DISP_E_BADINDEX);
    EXPECT_EQ(counters->get_item(-1, item.put()), DISP_E_BADINDEX);
    EXPECT_EQ(counters->remove(3), DISP_E_BADINDEX);
    // Taking out "b.swf" at 1 closes the gap: "c.swf" moves from index 2 to 1. Code that removes
    // while walking the list by index has to allow for this shift.
    ASSERT_EQ(counters->remove(1), S_OK);
    ASSERT_EQ(counters->get_item(1, item.put()), S_OK);
    Bstr path;
    item->get_filePath(path.put());
    EXPECT_EQ(path.utf8(), "c.swf");
    // Removed keys are free again; the others still find their counters.
    EXPECT_EQ(counters->add(newCounter("B.SWF", 0).get(), added.put()), S_OK);
    EXPECT_EQ(counters->getNamedItem(bstr("C.swf"), item.put()), S_OK);
    EXPECT_TRUE(item);
    // An empty path is no error either. The item still held the counter of "c.swf" from the lookup
    // above, so the check below also shows that a miss clears the out pointer.
    EXPECT_EQ(counters->getNamedItem(bstr(""), item.put()), S_OK);
    EXPECT_FALSE(item);

    // Zero and below both answer that the file may go. The sweep is stricter:
    // SkipsNegativeCountsAndUnknownMethods shows that it leaves a file alone when its count is -1.
    VARIANT_BOOL remove = VARIANT_FALSE;
    for (auto [count, expected] :
         {std::pair{1, VARIANT_FALSE}, std::pair{0, VARIANT_TRUE}, std::pair{-2, VARIANT_TRUE}}) {
        newCounter("x", count)->isNeedRemove(&remove);
        EXPECT_EQ(remove, expected) << count;
    }
}

// ---- a data folder with books ------------------------------------------------------------

using Row = Pairs;

void writeBook(const fs::path &path, const std::string &type, const std::string &title,
               const std::vector<Row> &rows) {
    writeFile(path, bookXml({{"type", type}, {"title", title}}, rows));
}

std::string decodePercent(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign is decoded only when two more characters follow. In "a%20b" the sign is
        // at 1, "20" in base 16 gives a space, and i moves on to 3 so that the loop goes on with
        // "b". A "%4" at the end is copied as it stands. std::stoi throws when the two characters
        // do not start with a hex digit.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The original paths of everything in the trash below `root`.
std::set<std::string> trashedBelow(const fs::path &root) {
    std::set<std::string> paths;
    const fs::path info = tempDir() / "xdg" / "Trash" / "info";
    std::error_code ec;
    // With the error code passed in, a missing info folder gives an empty range instead of an
    // exception. A run in which nothing was trashed therefore yields an empty set.
    for (const auto &entry : fs::directory_iterator(info, ec)) {
        const std::string text = readFile(entry.path());
        const std::size_t at = text.find("Path=");
        // The value starts five characters after the match, behind "Path=", and ends before the
        // next line break. For "Path=/t/a" with the match at 0 and the break at 9, that is four
        // characters from 5 on: "/t/a".
        const std::string path = decodePercent(text.substr(at + 5, text.find('\n', at) - at - 5));
        // The trash lies beside the roots, not inside one, so it can hold entries of other roots.
        // The slash at the end of the prefix keeps a sibling whose name merely begins like this
        // root from matching.
        if (path.rfind(root.string() + "/", 0) == 0)
            paths.insert(path.substr(root.string().size() + 1));
    }
    return paths;
}

class FileResources : public ::testing::Test {
  protected:
    // The albums of a type live in a folder named by folderName, its my lists in one named by
    // typeName: for PlayList these are "Movies" and "MyLists/PlayList". m_root is already set
    // here, since members are initialized before the constructor body runs.
    FileResources() {
        for (const ListType &type : playerListTypes()) {
            fs::create_directories(m_root / type.folderName);
            fs::create_directories(m_root / "MyLists" / type.typeName);
        }
    }

    // Both the root and the type parameters have to be set before createFileResource is called.
    // CreationRefusals shows that a factory without them answers S_OK and makes nothing.
    ComPtr<_kivVJFileRscFactory> factory(const VJWorld &world) {
        auto made = create<_kivVJFileRscFactory>(kivVJ::ProgIdkivVJFileRscFactory);
        made->put_rootPath(bstr(m_root.string()));
        made->putref_parameters(world.types.get());
        return made;
    }

    // A refused type also comes back as S_OK, with an empty pointer. The expectation here does not
    // catch that, so callers test the pointer before they use it.
    ComPtr<_kivVJFileResource> resource(const VJWorld &world, const std::string &type) {
        ComPtr<_kivVJFileResource> made;
        EXPECT_EQ(factory(world)->createFileResource(bstr(type), made.put()), S_OK);
        return made;
    }

    // The count of the counter for `path`; nothing when there is none.
    static std::optional<LONG> countOf(_kivVJFileResource *resource, const std::string &path) {
        ComPtr<_kivVJRefCounters> counters;
        resource->get_refCounters(counters.put());
        ComPtr<_kivVJRefCounter> counter;
        counters->getNamedItem(bstr(path), counter.put());
        // A path never counted and a path counted down to 0 are different results. The first gives
        // nullopt, the second 0, because counters stay in the collection when their last reference
        // goes.
        if (!counter)
            return std::nullopt;
        LONG count = 0;
        counter->get_referenceCount(&count);
        return count;
    }

    // The answer of a call that must succeed.
    static bool answer(HRESULT hr, VARIANT_BOOL result) {
        // A refusal is S_OK with VARIANT_FALSE, not a failed HRESULT. The two are checked apart,
        // so a test that expects false still fails when the call itself reports an error.
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result == VARIANT_TRUE;
    }
    static bool update(_kivVJFileResource *resource, IPlayListLibrary *library,
                       const std::string &shelf) {
        VARIANT_BOOL result = VARIANT_FALSE;
        // The call is finished before result is read. Written as two arguments of one call, the
        // order would be unspecified and answer could receive the old VARIANT_FALSE.
        const HRESULT hr = resource->updateFileReference(library, bstr(shelf), &result);
        return answer(hr, result);
    }
    static bool refBook(_kivVJFileResource *resource, bool add, IPlayListLibrary *library,
                        IPlayListBook *book) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr =
            resource->refBook(add ? VARIANT_TRUE : VARIANT_FALSE, library, book, &result);
        return answer(hr, result);
    }
    static bool refRow(_kivVJFileResource *resource, bool add, IPlayListLibrary *library,
                       IPlayListBook *book, LONG index) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr =
            resource->refRow(add ? VARIANT_TRUE : VARIANT_FALSE, library, book, index, &result);
        return answer(hr, result);
    }
    static bool sweep(_kivVJFileResource *resource, removeFileMethod method) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = resource->sweepNoReferenceFile(method, 0, &result);
        return answer(hr, result);
    }

    // GoogleTest builds a new fixture object for each test, so this initializer runs again each
    // time and the folders are made anew before the test body starts.
    fs::path m_root = freshDir("resources");
};

TEST_F(FileResources, CreationRefusals) {
    // No "LinkMovies" folder under the root.
    fs::remove(m_root / "LinkMovies");
    std::vector<ListType> types = playerListTypes();
    types[0].keywords.pop_back(); // PlayList without thumbnailDIBPath: still fine
    VJWorld world(m_root, types);
    EXPECT_TRUE(resource(world, "PlayList"));
    EXPECT_FALSE(resource(world, "RepeatEffect"));
    EXPECT_FALSE(resource(world, "LinkMovie"));
    EXPECT_FALSE(resource(world, "Unknown"));
    EXPECT_FALSE(resource(world, ""));
    EXPECT_FALSE(resource(world, "playlist")) << "type names compare exactly";

    // Neither the root nor the type parameters are set on this factory, so even a type that worked
    // above yields no resource.
    auto noTypes = create<_kivVJFileRscFactory>(kivVJ::ProgIdkivVJFileRscFactory);
    ComPtr<_kivVJFileResource> made;
    EXPECT_EQ(noTypes->createFileResource(bstr("PlayList"), made.put()), S_OK);
    EXPECT_FALSE(made);

    types = playerListTypes();
    // Unlike thumbnailDIBPath, which the first world lacked without harm, thumbnailFile is
    // required: the same type is refused once this keyword is gone.
    std::erase(types[0].keywords, "thumbnailFile");
    VJWorld lacking(m_root, types);
    EXPECT_FALSE(resource(lacking, "PlayList"));
}

// The two entries are endings that are put behind the full file name: for "old/gone.html" the
// sweep looks at "old/gone.html.files" and "old/gone.html_files". A type without link folders
// still hands out a collection, with a count of 0.
TEST_F(FileResources, LinkFoldersOfOnAirContents) {
    VJWorld world(m_root);
    auto onAir = resource(world, "OnAirContents");
    ASSERT_TRUE(onAir);
    ComPtr<_kivVJFileRscFolders> folders;
    onAir->get_linkFolders(folders.put());
    LONG count = 0;
    folders->get_count(&count);
    ASSERT_EQ(count, 2);
    Bstr item;
    folders->get_item(0, item.put());
    EXPECT_EQ(item.utf8(), ".files");
    folders->get_item(1, item.put());
    EXPECT_EQ(item.utf8(), "_files");
    // Reading past the end succeeds here and gives an empty string that is not null, whereas the
    // counter collection answers DISP_E_BADINDEX.
    folders->get_item(2, item.put());
    EXPECT_EQ(item.utf8(), "");
    EXPECT_FALSE(item.isNull());

    ComPtr<_kivVJFileRscFolders> none;
    resource(world, "PlayList")->get_linkFolders(none.put());
    none->get_count(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(FileResources, ReferenceCountingTable) {
    writeBook(m_root / "Movies" / "A.fpl", "PlayList", "A",
              {{{"title", "a1"}, {"filename", "clips/a.swf"}, {"thumbnailFile", "thumbs/a.jpg"}},
               {{"title", "a2"}, {"filename", "clips\\A.SWF"}},
               {{"title", "a3"}, {"filename", "http://example.com/x.swf"}},
               {{"title", "a4"}, {"filename", "/abs/y.swf"}}});
    writeBook(m_root / "Movies" / "B.fpl", "PlayList", "B",
              {{{"title", "b1"}, {"filename", "clips/./a.swf"}, {"thumbnailJPGPath", "b.jpg"}}});
    writeBook(m_root / "MyLists" / "PlayList" / "L.fpl", "PlayList", "L",
              {{{"title", "l1"}, {"filename", "clips/b.swf"}}});
    VJWorld world(m_root);
    auto library = world.build(m_root);
    auto movies = resource(world, "PlayList");
    ASSERT_TRUE(movies);
    auto albumA = bookOf(library.get(), "PlayList", "path", "A.fpl");
    auto albumB = bookOf(library.get(), "PlayList", "path", "B.fpl");
    auto myList = bookOf(library.get(), "PlayList", "playlist", "L.fpl");
    ASSERT_TRUE(albumA && albumB && myList);

    // Only the albums are counted at first, so the row of the my list is still unknown when it is
    // taken away. Had that made a counter at -1, the later count of the my lists would bring
    // "clips/b.swf" to 0 and not to 1.
    ASSERT_TRUE(update(movies.get(), library.get(), "path"));
    // A row never counted makes no counter when it is taken away.
    EXPECT_TRUE(refRow(movies.get(), false, library.get(), myList.get(), 0));
    EXPECT_EQ(countOf(movies.get(), "clips/b.swf"), std::nullopt);
    ASSERT_TRUE(update(movies.get(), library.get(), "playlist"));

    struct Expected {
        const char *path;
        std::optional<LONG> count;
    };
    auto check = [&](std::initializer_list<Expected> table) {
        for (const Expected &e : table)
            EXPECT_EQ(countOf(movies.get(), e.path), e.count) << e.path;
    };
    // "clips/a.swf" gets 3 from rows a1 and a2 of album A and row b1 of album B, whose three
    // spellings fold to one key. Thumbnails are counted like the files themselves. Looking up
    // "never.swf" makes no counter, which the total of 6 below confirms.
    check({{"clips/a.swf", 3},
           {"Clips\\a.swf", 3},
           {"thumbs/a.jpg", 1},
           {"b.jpg", 1},
           {"http://example.com/x.swf", 1},
           {"/abs/y.swf", 1},
           {"clips/b.swf", 1},
           {"never.swf", std::nullopt}});
    ComPtr<_kivVJRefCounters> counters;
    movies->get_refCounters(counters.put());
    LONG count = 0;
    counters->get_count(&count);
    EXPECT_EQ(count, 6);

    // Taking away row 0 of A brings "clips/a.swf" from 3 to 2 and "thumbs/a.jpg" to 0. Dropping B
    // twice then takes the clip to 0 and "b.jpg" from 1 to -1: counts are not held at 0, and the
    // resource does not remember which books it has already dropped.
    EXPECT_TRUE(refRow(movies.get(), false, library.get(), albumA.get(), 0));
    EXPECT_TRUE(refBook(movies.get(), false, library.get(), albumB.get()));
    EXPECT_TRUE(refBook(movies.get(), false, library.get(), albumB.get()));
    check({{"clips/a.swf", 0}, {"thumbs/a.jpg", 0}, {"b.jpg", -1}});
    // The whole album is added although only one of its rows had been taken away. Rows a1 and a2
    // both count again, so the clip goes from 0 to 2.
    EXPECT_TRUE(refBook(movies.get(), true, library.get(), albumA.get()));
    check({{"clips/a.swf", 2}, {"thumbs/a.jpg", 1}});
    // Counting again counts again.
    ASSERT_TRUE(update(movies.get(), library.get(), "playlist"));
    check({{"clips/b.swf", 2}});

    // Refusals answer false.
    EXPECT_FALSE(refRow(movies.get(), true, library.get(), albumA.get(), 4));
    EXPECT_FALSE(refRow(movies.get(), true, library.get(), albumA.get(), -1));
    EXPECT_FALSE(refBook(movies.get(), true, nullptr, albumA.get()));
    EXPECT_FALSE(update(movies.get(), library.get(), ""));
    EXPECT_FALSE(update(movies.get(), library.get(), "nosuchshelf"));
    EXPECT_FALSE(update(movies.get(), nullptr, "path"));
}

// ---- the sweep ------------------------------------------------------------------------

class Sweep : public FileResources {
  protected:
    // The tree pairs each kind of path with a row that names it: plain files, one file with both
    // link folders, a folder with a file's name, links to a file and to a folder, and a link that
    // leads back to the root. The base constructor has already made the type folder, so the links
    // can be placed in it.
    Sweep() {
        const fs::path type = m_root / "OnAirContents";
        for (const char *file : {"used/page.html", "old/gone.html", "old/gone.html.files/a.png",
                                 "old/gone.html_files/b.png", "top.html", "shared/s.html",
                                 "kept/only.html", "nest/deep/d.html"})
            writeFile(type / file, "x");
        fs::create_directories(type / "folder.html");
        writeFile(m_root / "outside.html", "x");
        writeFile(m_root / "abs.html", "x");
        fs::create_symlink(type / "used" / "page.html", type / "link.html");
        fs::create_symlink(type / "used", type / "linkdir");
        fs::create_symlink(m_root, type / "escape");

        writeBook(type / "A.fc", "OnAirContents", "A",
                  {{{"title", "a1"}, {"filename", "used/page.html"}},
                   {{"title", "a2"}, {"filename", "shared/s.html"}},
                   {{"title", "a3"}, {"filename", "kept/only.html"}}});
        // Tests drop this album to bring its paths down to 0. "shared/s.html" stays at 1 because
        // album A names it too, and the remaining rows either name a file that may go or a path
        // the sweep has to leave alone.
        writeBook(type / "B.fc", "OnAirContents", "B",
                  {{{"title", "b1"}, {"filename", "old/gone.html"}},
                   {{"title", "b2"}, {"filename", "TOP.html"}},
                   {{"title", "b3"}, {"filename", "shared\\s.html"}},
                   {{"title", "b4"}, {"filename", "..\\outside.html"}},
                   {{"title", "b5"}, {"filename", (m_root / "abs.html").string()}},
                   {{"title", "b6"}, {"filename", "link.html"}},
                   {{"title", "b7"}, {"filename", "linkdir/page.html"}},
                   {{"title", "b8"}, {"filename", "escape/abs.html"}},
                   {{"title", "b9"}, {"filename", "folder.html"}},
                   {{"title", "b10"}, {"filename", "nest/deep/d.html"}},
                   {{"title", "b11"}, {"filename", "http://example.com/top.html"}}});
        writeBook(m_root / "MyLists" / "OnAirContents" / "M.fc", "OnAirContents", "M",
                  {{{"title", "m1"}, {"filename", "kept\\only.html"}}});
    }

    // Counts the whole library, then drops album B and the first row of A.
    ComPtr<_kivVJFileResource> countedResource() {
        // Both shelves have to be counted before B is dropped, or the sweep refuses to run.
        // Afterwards "used/page.html" is at 1 through album A, "kept/only.html" at 2 through A and
        // M, and "old/gone.html" at 0. The library is built here, so a test can write further
        // books before this call.
        m_library = m_world.build(m_root);
        auto onAir = resource(m_world, "OnAirContents");
        EXPECT_TRUE(onAir);
        EXPECT_TRUE(update(onAir.get(), m_library.get(), "path"));
        EXPECT_TRUE(update(onAir.get(), m_library.get(), "playlist"));
        auto albumB = bookOf(m_library.get(), "OnAirContents", "path", "B.fc");
        EXPECT_TRUE(refBook(onAir.get(), false, m_library.get(), albumB.get()));
        return onAir;
    }

    bool exists(const std::string &relative) const {
        // symlink_status looks at the link itself. With fs::exists on the path, a link whose
        // target had been removed would look as if the link were gone.
        return fs::exists(fs::symlink_status(m_root / "OnAirContents" / relative));
    }

    // The world is made before the constructor body writes the books, which works because the
    // library is read only later, by build. Being declared first, it is also destroyed after
    // m_library.
    VJWorld m_world{m_root};
    ComPtr<IPlayListLibrary> m_library;
};

TEST_F(Sweep, TrashesExactlyTheUnreferencedFiles) {
    auto onAir = countedResource();
    ASSERT_TRUE(sweep(onAir.get(), rfmTrashBox));

    // A link folder goes as one entry, so its "a.png" is not listed. "old" follows once its last
    // content has gone. "nest/deep" goes in the same way, but its own parent "nest" stays. The row
    // said "TOP.html", yet the entry carries the name on disk, "top.html".
    const std::set<std::string> expected{"OnAirContents/old/gone.html",
                                         "OnAirContents/old/gone.html.files",
                                         "OnAirContents/old/gone.html_files",
                                         "OnAirContents/old",
                                         "OnAirContents/top.html",
                                         "OnAirContents/nest/deep/d.html",
                                         "OnAirContents/nest/deep"};
    EXPECT_EQ(trashedBelow(m_root), expected);
    for (const char *gone : {"old", "top.html", "nest/deep"})
        EXPECT_FALSE(exists(gone)) << gone;
    // Still named, outside the folder, reached through links, rooted, a URL
    // or a folder: all stay. So do the type folder and a parent that still
    // holds a folder.
    for (const char *kept : {"used/page.html", "shared/s.html", "kept/only.html", "link.html",
                             "linkdir", "escape", "folder.html", "nest", "A.fc", "B.fc"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_TRUE(fs::exists(m_root / "outside.html"));
    EXPECT_TRUE(fs::exists(m_root / "abs.html"));

    // A second sweep finds nothing more to do.
    ASSERT_TRUE(sweep(onAir.get(), rfmTrashBox));
    EXPECT_EQ(trashedBelow(m_root), expected);
}

TEST_F(Sweep, NeverRemovesTheTypeFolder) {
    const fs::path type = m_root / "OnAirContents";
    // Everything but "top.html" goes, the album files included, so that the sweep empties the type
    // folder. For a link, remove_all takes the link and not its target, so "escape" does not cost
    // the root its contents.
    for (const auto &entry : fs::directory_iterator(type))
        if (entry.path().filename() != "top.html")
            fs::remove_all(entry.path());
    writeBook(m_root / "MyLists" / "OnAirContents" / "M.fc", "OnAirContents", "M",
              {{{"title", "m1"}, {"filename", "top.html"}}});
    m_library = m_world.build(m_root);
    auto onAir = resource(m_world, "OnAirContents");
    // The album shelf has no book of this type left, but it still has to be counted: the sweep
    // removes nothing until both shelves were.
    ASSERT_TRUE(update(onAir.get(), m_library.get(), "path"));
    ASSERT_TRUE(update(onAir.get(), m_library.get(), "playlist"));
    auto myList = bookOf(m_library.get(), "OnAirContents", "playlist", "M.fc");
    ASSERT_TRUE(refBook(onAir.get(), false, m_library.get(), myList.get()));
    ASSERT_TRUE(sweep(onAir.get(), rfmDelete));
    EXPECT_FALSE(exists("top.html"));
    EXPECT_TRUE(fs::is_directory(type));
    // An ordinary folder such as "old" is removed once it is empty. The type folder is the
    // exception and stays.
    EXPECT_TRUE(fs::is_empty(type));
}

TEST_F(Sweep, DeletesAtOnceWithoutTheTrash) {
    auto onAir = countedResource();
    ASSERT_TRUE(sweep(onAir.get(), rfmDelete));
    EXPECT_TRUE(trashedBelow(m_root).empty());
    for (const char *gone : {"old", "top.html", "nest/deep"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const char *kept : {"used/page.html", "shared/s.html", "link.html", "nest"})
        EXPECT_TRUE(exists(kept)) << kept;
}

// One refused counting call is enough to block the sweep of that resource, since a reference that
// went uncounted could leave a file in use at 0. Each case takes a new resource and a new library,
// so no case inherits the refusal of the one before it.
TEST_F(Sweep, RemovesNothingWhenCountingWasIncomplete) {
    struct Case {
        const char *name;
        std::function<void(_kivVJFileResource *, IPlayListLibrary *)> spoil;
    };
    const Case cases[] = {
        {"a row index outside the chapter",
         [](_kivVJFileResource *r, IPlayListLibrary *l) {
             auto album = bookOf(l, "OnAirContents", "path", "A.fc");
             EXPECT_FALSE(refRow(r, true, l, album.get(), 7));
         }},
        {"a shelf that is not there",
         [](_kivVJFileResource *r, IPlayListLibrary *l) { EXPECT_FALSE(update(r, l, "missing")); }},
        {"a book without a library",
         [](_kivVJFileResource *r, IPlayListLibrary *l) {
             auto album = bookOf(l, "OnAirContents", "path", "A.fc");
             EXPECT_FALSE(refBook(r, true, nullptr, album.get()));
         }},
        {"a row without its record",
         [](_kivVJFileResource *r, IPlayListLibrary *l) {
             auto album = bookOf(l, "OnAirContents", "path", "A.fc");
             auto row = rowAt(chapterOf(album.get(), "parameter").get(), 1);
             row->putref_record(nullptr);
             VARIANT_BOOL result = VARIANT_FALSE;
             const HRESULT hr = r->refBook(VARIANT_TRUE, l, album.get(), &result);
             // Either a failed HRESULT or an answer other than true is accepted, which is why
             // refBook is called directly here: the helper would insist on S_OK.
             EXPECT_TRUE(FAILED(hr) || result != VARIANT_TRUE);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto onAir = countedResource();
        c.spoil(onAir.get(), m_library.get());
        // Starting from VARIANT_TRUE proves that the call itself wrote the false. The sweep helper
        // starts from false and could not show the difference.
        VARIANT_BOOL result = VARIANT_TRUE;
        ASSERT_EQ(onAir->sweepNoReferenceFile(rfmTrashBox, 0, &result), S_OK);
        EXPECT_EQ(result, VARIANT_FALSE);
        for (const char *file : {"old/gone.html", "top.html", "nest/deep/d.html"})
            EXPECT_TRUE(exists(file)) << file;
    }
    EXPECT_TRUE(trashedBelow(m_root).empty());
}

TEST_F(Sweep, SkipsNegativeCountsAndUnknownMethods) {
    auto onAir = countedResource();
    ComPtr<_kivVJRefCounters> counters;
    onAir->get_refCounters(counters.put());
    ComPtr<_kivVJRefCounter> counter;
    counters->getNamedItem(bstr("top.html"), counter.put());
    // The collection hands out the resource's own counter, so this change reaches the sweep. The
    // count was 0 after album B was dropped, and -1 is what keeps "top.html" in place below.
    counter->put_referenceCount(-1);

    VARIANT_BOOL result = VARIANT_FALSE;
    // A method the sweep does not know answers true but removes nothing. The true answer alone is
    // therefore no proof that files have gone.
    ASSERT_EQ(onAir->sweepNoReferenceFile(removeFileMethod(5), 0, &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_TRUE(exists("old/gone.html"));

    ASSERT_TRUE(sweep(onAir.get(), rfmDelete));
    EXPECT_TRUE(exists("top.html"));
    EXPECT_FALSE(exists("old/gone.html"));
}

TEST_F(Sweep, OneItemThatCannotGoDoesNotStopTheRest) {
    // The trash cannot take a name too long for its info file.
    const std::string name = std::string(250, 'n') + ".html";
    writeFile(m_root / "OnAirContents" / "old" / name, "x");
    writeBook(m_root / "OnAirContents" / "C.fc", "OnAirContents", "C",
              {{{"title", "c1"}, {"filename", "old/" + name}}});
    auto onAir = countedResource();
    auto albumC = bookOf(m_library.get(), "OnAirContents", "path", "C.fc");
    ASSERT_TRUE(refBook(onAir.get(), false, m_library.get(), albumC.get()));

    // False here means that at least one item stayed, not that nothing happened: the other files
    // are gone. "old" stays because it still holds the long name.
    EXPECT_FALSE(sweep(onAir.get(), rfmTrashBox));
    EXPECT_TRUE(exists("old/" + name));
    EXPECT_TRUE(exists("old"));
    for (const char *gone : {"old/gone.html", "old/gone.html.files", "top.html", "nest/deep"})
        EXPECT_FALSE(exists(gone)) << gone;
}

TEST_F(Sweep, RemovesNothingUntilBothShelvesWereCounted) {
    // The player counts the albums and the my lists in separate calls, and
    // an error before one of them skips it. "kept/only.html" is named by
    // album A and by my list M: with only the my lists counted, dropping M
    // would leave it at 0 while A still names it.
    m_library = m_world.build(m_root);
    auto onAir = resource(m_world, "OnAirContents");
    ASSERT_TRUE(update(onAir.get(), m_library.get(), "playlist"));
    auto myList = bookOf(m_library.get(), "OnAirContents", "playlist", "M.fc");
    ASSERT_TRUE(refBook(onAir.get(), false, m_library.get(), myList.get()));
    // M was the only book counted, so its one reference goes from 1 to 0 although album A on disk
    // still names the file.
    EXPECT_EQ(countOf(onAir.get(), "kept/only.html"), 0);

    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(onAir->sweepNoReferenceFile(rfmDelete, 0, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_TRUE(exists("kept/only.html"));

    // Once the albums are counted too, the file is seen in use and stays,
    // while what nothing names goes.
    ASSERT_TRUE(update(onAir.get(), m_library.get(), "path"));
    auto albumB = bookOf(m_library.get(), "OnAirContents", "path", "B.fc");
    // Counting the albums brought "kept/only.html" from 0 to 1 and "top.html" to 1. Dropping B
    // takes only the latter back to 0.
    ASSERT_TRUE(refBook(onAir.get(), false, m_library.get(), albumB.get()));
    ASSERT_TRUE(sweep(onAir.get(), rfmDelete));
    EXPECT_TRUE(exists("kept/only.html"));
    EXPECT_FALSE(exists("top.html"));
}

TEST_F(Sweep, HostileResourcePathsRemoveNothing) {
    const fs::path type = m_root / "OnAirContents";
    const fs::path away = freshDir("away");
    writeFile(away / "victim.html", "x");
    writeFile(away / "folder" / "inside.png", "x");
    // A file nothing names, whose link folders are links out of the folder.
    writeFile(type / "solo.html", "x");
    fs::create_directory_symlink(away / "folder", type / "solo.html.files");
    fs::create_symlink(away / "victim.html", type / "solo.html_files");
    fs::create_symlink(away / "victim.html", type / "victim.html");
    fs::create_directory_symlink(away, type / "awaydir");

    // No book is dropped in this test, so each path named by a row stays at 1 or more. Only the
    // counters added by hand below can give the sweep something to do.
    m_library = m_world.build(m_root);
    auto onAir = resource(m_world, "OnAirContents");
    ASSERT_TRUE(update(onAir.get(), m_library.get(), "path"));
    ASSERT_TRUE(update(onAir.get(), m_library.get(), "playlist"));
    ComPtr<_kivVJRefCounters> counters;
    onAir->get_refCounters(counters.put());
    const std::string typeText = type.string();
    // The list mixes paths that resolve to the type folder, such as "nest/..", paths that climb
    // out of it, rooted, drive, share and URL forms, names with a null or a line break inside,
    // links, and folders. "solo.html" is the one plain file among them. The lengths 10 and 17 keep
    // the text behind the null character, which a plain literal would lose.
    const std::vector<std::string> hostile = {
        "",
        ".",
        "./",
        "nest/..",
        "nest/deep/..",
        "nest\\deep\\..\\..",
        "..",
        "../outside.html",
        "nest/../../outside.html",
        "..\\..\\" + away.filename().string() + "\\victim.html",
        typeText + "/top.html",
        "C:\\top.html",
        "C:top.html",
        "\\\\server\\share\\top.html",
        "//server/share/top.html",
        "\\top.html",
        "file:///" + typeText + "/top.html",
        std::string("top.html\0x", 10),
        std::string("nest\0/deep/d.html", 17),
        "top.html\n",
        "victim.html",
        "awaydir/victim.html",
        "awaydir\\folder\\inside.png",
        "nest",
        "nest/deep",
        "folder.html",
        std::string(300, 'x') + ".html",
        "solo.html",
    };
    for (const std::string &path : hostile) {
        ComPtr<_kivVJRefCounter> made = create<_kivVJRefCounter>(kivVJ::ProgIdkivVJRefCounter);
        made->put_filePath(Bstr(kiv::text::utf8ToUtf16(path)));
        // Texts that fold to one key ("." and "./") make one counter.
        ComPtr<_kivVJRefCounter> added;
        // The result is left unchecked because a refusal is expected for some paths: "folder.html"
        // already has a counter from album B and keeps its count of 1. No count is set on the new
        // counters; they start at 0, which is why "solo.html" goes.
        counters->add(made.get(), added.put());
    }

    // A path that is passed over is not a failure. The sweep answers true here, unlike in the test
    // above where the trash could not take a file.
    ASSERT_TRUE(sweep(onAir.get(), rfmDelete));
    // Only the file that nothing names went; its link folders were links
    // and stay, as does everything they lead to.
    EXPECT_FALSE(exists("solo.html"));
    for (const char *kept : {"solo.html.files", "solo.html_files", "victim.html", "awaydir",
                             "top.html", "nest/deep/d.html", "folder.html", "used/page.html"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_TRUE(fs::is_directory(type));
    EXPECT_TRUE(fs::exists(m_root / "outside.html"));
    EXPECT_EQ(readFile(away / "victim.html"), "x");
    EXPECT_TRUE(fs::exists(away / "folder" / "inside.png"));
}

TEST_F(Sweep, TheTypeFolderIsFoundWithoutRegardToCase) {
    fs::rename(m_root / "OnAirContents", m_root / "onaircontents");
    auto onAir = countedResource();
    ASSERT_TRUE(onAir);
    ASSERT_TRUE(sweep(onAir.get(), rfmDelete));
    // The helper exists() spells the folder "OnAirContents", which on a case-sensitive file system
    // is no longer there, so the checks build their paths from the new name.
    const fs::path type = m_root / "onaircontents";
    EXPECT_FALSE(fs::exists(type / "top.html"));
    EXPECT_TRUE(fs::exists(type / "used" / "page.html"));
    EXPECT_TRUE(fs::is_directory(type));
}

TEST_F(Sweep, ALinkFolderThatHoldsAFileInUseStays) {
    writeFile(m_root / "OnAirContents" / "old" / "gone.html_files" / "inner.html", "x");
    // The row folds to "old/gone.html_files/inner.html", and album C is not dropped, so that file
    // stays at 1 while "old/gone.html" falls to 0.
    writeBook(m_root / "OnAirContents" / "C.fc", "OnAirContents", "C",
              {{{"title", "c1"}, {"filename", "OLD\\gone.html_files\\.\\inner.html"}}});
    auto onAir = countedResource();
    ASSERT_TRUE(sweep(onAir.get(), rfmDelete));
    EXPECT_FALSE(exists("old/gone.html"));
    EXPECT_FALSE(exists("old/gone.html.files"));
    EXPECT_TRUE(exists("old/gone.html_files/inner.html"));
    // The link folder is kept as a whole: "b.png" stays although no row names it. The other link
    // folder holds nothing in use and goes with its page.
    EXPECT_TRUE(exists("old/gone.html_files/b.png"));
}

} // namespace
