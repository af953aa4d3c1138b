/*
 * Checks the player's playlist library from set-up to saving, against a data folder that the
 * fixture fills. A test first calls prepare, then changes files on disk, and only then calls
 * initLibrary, which reads them into a stack of shelves for each of four list types. setLibrary is
 * a separate step that makes the library current, and saveLibrarySets writes changed lists back.
 * Progress labels and a shared recording log let the tests see what happened on the way, so the
 * log is cleared before a call whose silence matters. Several tests also compare files or their
 * times before and after.
 */
#include "LibraryTestSupport.h"

#include "playlistops/PlayListSetManager.h"
#include "playlistops/PlayListTool.h"

#include "support/FailingFileResources.h"

#include "kivcom/com.h"
#include "kivcom/registry.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using lumoratest::initLibraryLabels;
using lumoratest::LibraryFixture;

// Takes the getter as a member pointer, so that one helper serves the text properties of a
// creation parameter. The Bstr takes over the returned string and frees it; a failed call is
// reported without ending the test.
std::string textOf(HRESULT (_VJPLCreationParameter::*get)(BSTR *), _VJPLCreationParameter *p) {
    Bstr text;
    EXPECT_EQ((p->*get)(text.put()), S_OK);
    return text.utf8();
}

class LibrarySetup : public LibraryFixture {};

TEST_F(LibrarySetup, BuildsTheFourListTypesAndLogsEveryPoint) {
    prepare(false);
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    // The whole sequence must match in order: "call", then "1" to "20", then "finish", 22 labels
    // in all. A point that is skipped, repeated or moved fails the test.
    std::vector<std::string> expected = {"call"};
    for (int point = 1; point <= 20; ++point)
        expected.push_back(std::to_string(point));
    expected.push_back("finish");
    EXPECT_EQ(initLibraryLabels(), expected);

    _VJPLCreationParameters *parameters = app->getCreationParameters().get();
    ASSERT_NE(parameters, nullptr);
    LONG count = 0;
    ASSERT_EQ(parameters->get_count(&count), S_OK);
    // Has to be an ASSERT, because the loop below indexes the four-entry table with the same
    // number.
    ASSERT_EQ(count, 4);
    struct Type {
        const char *name, *folder, *extension;
    };
    // The order matters: the entries are matched by index with the creation parameters here and
    // with the library's stacks further down.
    const Type types[] = {{"PlayList", "Movies", "fpl"},
                          {"LinkMovie", "LinkMovies", "lm"},
                          {"RepeatEffect", "RepeatEffect", "re"},
                          {"OnAirContents", "OnAirContents", "fc"}};
    for (LONG i = 0; i < 4; ++i) {
        ComPtr<_VJPLCreationParameter> parameter;
        ASSERT_EQ(parameters->get_item(i, parameter.put()), S_OK);
        ASSERT_TRUE(parameter);
        using P = _VJPLCreationParameter;
        EXPECT_EQ(textOf(&P::get_TypeName, parameter.get()), types[i].name);
        EXPECT_EQ(textOf(&P::get_FolderName, parameter.get()), types[i].folder);
        EXPECT_EQ(textOf(&P::get_Extention, parameter.get()), types[i].extension);
        EXPECT_EQ(textOf(&P::get_PlayListPath, parameter.get()), "") << types[i].name;
        EXPECT_EQ(textOf(&P::get_FileResourcePath, parameter.get()), dataFolder().string());
        EXPECT_EQ(textOf(&P::get_ImportResourceFolder, parameter.get()), "_Import");
        EXPECT_EQ(textOf(&P::get_ParameterSchema, parameter.get()),
                  (appFolder() / "Settings/PlayList/playlist_scheme.xml").string());
        // Compares pointers, so a lookup by name must give the very object held in the collection
        // and not an equal copy.
        EXPECT_EQ(app->getCreationParameter(types[i].name), parameter) << types[i].name;
        // PlayList rows have no new-row template; the other types take theirs
        // from the application folder.
        EXPECT_EQ(textOf(&P::get_NewRowResource, parameter.get()).empty(), i == 0) << types[i].name;
    }
    EXPECT_EQ(app->getCreationParameter("playlist"), nullptr) << "names compare exactly";
    EXPECT_EQ(app->getCreationParameter(""), nullptr);

    ComPtr<_VJPLNamedParameterMaps> maps = app->getNamedParameterMaps();
    ASSERT_TRUE(maps);
    struct Position {
        const char *type, *keyword;
        LONG position;
    };
    // The same keyword table differs by type, so position 7 is frameLabel for PlayList but count
    // for RepeatEffect. A map shared between types by mistake would fail here.
    for (const Position &p :
         {Position{"PlayList", "filename", 3}, Position{"PlayList", "frameLabel", 7},
          Position{"LinkMovie", "movieOffsetX", 25}, Position{"RepeatEffect", "count", 7},
          Position{"OnAirContents", "filename", 3}}) {
        ComPtr<_VJPLNamedParameterMap> map;
        ASSERT_EQ(maps->getNamedItem(Bstr::fromUtf8(p.type), map.put()), S_OK);
        ASSERT_TRUE(map) << p.type;
        // Starts at -1, which matches none of the expected positions, so a call that leaves it
        // unset can't pass.
        LONG position = -1;
        EXPECT_EQ(map->getNamedItem(Bstr::fromUtf8(p.keyword), &position), S_OK);
        EXPECT_EQ(position, p.position) << p.type << " " << p.keyword;
    }

    // Shelves are collected by index and compared as a list, so their order counts as well as
    // their names, and it is the same for all four types.
    const std::vector<std::string> shelves = {"path",  "title",    "author",
                                              "genre", "playlist", "newrow"};
    ComPtr<IPlayListStacks> stacks;
    ASSERT_EQ(library->get_stacks(stacks.put()), S_OK);
    LONG stackCount = 0;
    stacks->get_count(&stackCount);
    ASSERT_EQ(stackCount, 4);
    for (LONG i = 0; i < stackCount; ++i) {
        ComPtr<IPlayListStack> stack;
        stacks->get_item(i, stack.put());
        Bstr name;
        stack->get_tagName(name.put());
        EXPECT_EQ(name.utf8(), types[i].name);
        ComPtr<IPlayListShelves> list;
        stack->get_shelves(list.put());
        std::vector<std::string> names;
        LONG shelfCount = 0;
        list->get_count(&shelfCount);
        for (LONG s = 0; s < shelfCount; ++s) {
            ComPtr<IPlayListShelf> shelf;
            list->get_item(s, shelf.put());
            Bstr shelfName;
            shelf->get_tagName(shelfName.put());
            names.push_back(shelfName.utf8());
        }
        EXPECT_EQ(names, shelves) << types[i].name;
    }
    EXPECT_FALSE(bookTags(library.get(), "PlayList", "title").empty());
    EXPECT_FALSE(app->getLibrary()) << "the library is not current before setLibrary";
}

TEST_F(LibrarySetup, FolderAndMyListSettingsDescribeTheTypes) {
    prepare(true, "<MOVIE_PATH>Clips</MOVIE_PATH>");
    // The folder on disk has to follow the setting, and before initLibrary, which reads it. The
    // albums found below then show that the books really come from Clips.
    fs::rename(dataFolder() / "Movies", dataFolder() / "Clips");
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    Bstr folder, myLists;
    app->getCreationParameter("PlayList")->get_FolderName(folder.put());
    app->getCreationParameter("PlayList")->get_PlayListPath(myLists.put());
    EXPECT_EQ(folder.utf8(), "Clips");
    EXPECT_EQ(myLists.utf8(), (dataFolder() / "MyLists/PlayList").string());
    EXPECT_FALSE(bookTags(library.get(), "PlayList", "title").empty());
    // With my lists switched on by prepare(true), the fixture gives each type exactly one book on
    // its "playlist" shelf.
    for (const char *type : {"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"})
        EXPECT_EQ(bookTags(library.get(), type, "playlist").size(), 1u) << type;
}

TEST_F(LibrarySetup, FileResourcesOfThreeTypes) {
    prepare();
    EXPECT_THROW(app->getCreationParameter("PlayList"), kiv::com::ComError)
        << "no creation parameters before the set-up";
    ASSERT_TRUE(app->initLibrary());
    for (const char *type : {"LinkMovie", "OnAirContents", "PlayList"})
        EXPECT_TRUE(app->getFileResource(type)) << type;
    // Covers the type that has no file resource, two names in the wrong case and an empty name; a
    // lookup must give null for each instead of failing.
    for (const char *type : {"RepeatEffect", "playlist", "linkmovie", ""})
        EXPECT_FALSE(app->getFileResource(type)) << type;
    for (const char *type : {"LinkMovie", "OnAirContents", "PlayList"})
        EXPECT_TRUE(app->isSweepSafe(type)) << type;
    // A type without a file resource never counts as fit for sweeping, although no count of its
    // references has failed.
    EXPECT_FALSE(app->isSweepSafe("RepeatEffect"));
    EXPECT_TRUE(app->getVJPlayList());
    EXPECT_TRUE(app->getSchemaNamedMap());
    EXPECT_TRUE(app->getDatabase());
}

} // namespace

namespace {

// The tool the player uses: row counts through the VJ library's utility.
TEST_F(LibrarySetup, ThePlayersToolCountsRows) {
    prepare();
    // Has to be written before initLibrary so that the book lands on the title shelf. Its <rows/>
    // element is present but empty, which must give a successful count of 0 and not a failure.
    kiv::test::writeFile(dataFolder() / "Movies/Empty.fpl",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                         "<attribute><key>type</key><value>PlayList</value></attribute>"
                         "<attribute><key>title</key><value>Empty</value></attribute>"
                         "</attributes><rows/></playListBook>\n");
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    auto albums = shelf(library.get(), "PlayList", "title");
    ASSERT_TRUE(albums);
    ComPtr<IPlayListBooks> books;
    albums->get_books(books.put());
    CPlayListTool tool(*app);
    std::map<std::string, LONG> rows;
    LONG count = 0;
    books->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> book;
        books->get_item(i, book.put());
        Bstr tag;
        book->get_tagName(tag.put());
        // A count of -1 can't come from a real book, so it tells an unset result from an empty
        // list.
        LONG n = -1;
        EXPECT_TRUE(tool.getRowCount(book.get(), n));
        // Books are keyed by tag name, so two with the same title share one entry and the later
        // count stays.
        rows[tag.utf8()] = n;
    }
    EXPECT_EQ(rows["Empty"], 0);
    EXPECT_GT(rows["Closing"], 0);
    // A refused call must leave the caller's variable alone; 99 would show any write, including a
    // reset to 0.
    LONG untouched = 99;
    EXPECT_FALSE(tool.getRowCount(library.get(), untouched)) << "a library is not a book";
    EXPECT_FALSE(tool.getRowCount(nullptr, untouched));
    EXPECT_EQ(untouched, 99);

    // Albums with rows on every type: nothing to restore.
    lumoratest::recordingLog().lines.clear();
    app->setLibrary(library.get());
    EXPECT_TRUE(lumoratest::recordingLog().lines.empty());
    EXPECT_EQ(app->getLibrary(), library);
}

// RepeatEffect has no resource files and so no restore: its empty albums
// stay as they are.
TEST_F(LibrarySetup, AnEmptyShelfWithoutRestoreFileStaysEmpty) {
    prepare();
    // Must happen before initLibrary, which would otherwise find the file and put it on the shelf.
    fs::remove(dataFolder() / "RepeatEffect/Pulse.re");
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    // Taken before setLibrary, which is where a restore would happen; the same tags afterwards and
    // an empty log show that none was tried.
    const auto albums = bookTags(library.get(), "RepeatEffect", "title");
    lumoratest::recordingLog().lines.clear();
    app->setLibrary(library.get());
    EXPECT_TRUE(lumoratest::recordingLog().lines.empty());
    EXPECT_EQ(bookTags(library.get(), "RepeatEffect", "title"), albums);
    EXPECT_EQ(app->getLibrary(), library);
}

} // namespace

namespace {

// Every book file of the data folder with its bytes.
std::map<std::string, std::string> bookFiles(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        // Extensions are compared with case, so .FPL is listed on its own. Including .xml brings
        // settings and set files into the comparison, while movie files stay out of it.
        if (entry.is_regular_file() &&
            (extension == ".fpl" || extension == ".FPL" || extension == ".lm" ||
             extension == ".re" || extension == ".fc" || extension == ".xml"))
            files[fs::relative(entry.path(), folder).string()] = kiv::test::readFile(entry.path());
    }
    return files;
}

TEST_F(LibrarySetup, BadFilesDoNotStopTheSetUpAndNothingIsLost) {
    prepare(true, "<PLAYLIST_SET_PATH>Settings/PlayListSet</PLAYLIST_SET_PATH>"
                  "<MOVIE_PLAYLIST_SET_PATH>PlayList.xml</MOVIE_PLAYLIST_SET_PATH>");
    kiv::test::writeFile(dataFolder() / "Movies/broken.fpl", "this is not XML <<<");
    // A valid start of an uncompressed Flash file, version 9, followed by bytes that don't form a
    // movie, so a check of the signature alone would accept it.
    kiv::test::writeFile(dataFolder() / "LinkMovies/shapes/circle.swf",
                         std::string("FWS\x09", 4) + "garbage that is no movie");
    // The signature of a compressed Flash file whose length field, read little-endian, claims
    // 0x7FFFFFFF bytes although nothing follows. A reader that trusted it would try to get about 2
    // GB.
    kiv::test::writeFile(dataFolder() / "Movies/clips/rain.swf", "CWS\x0a\xff\xff\xff\x7f");
    // Names one list twice and one that doesn't exist. The "playlist" shelf must still end up with
    // a single Favourites entry.
    writeData("Settings/PlayListSet/PlayList.xml",
              "<PlayListSet><books><book><path>Favourites.fpl</path></book><book><path>"
              "Favourites.fpl</path></book><book><path>missing.fpl</path></book></books>"
              "</PlayListSet>");
    // Taken after the bad files are in place, so they too must come through the set-up byte for
    // byte.
    const auto before = bookFiles(dataFolder());

    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(initLibraryLabels().back(), "finish");
    app->setLibrary(library.get());
    EXPECT_EQ(app->getLibrary(), library);
    // The broken file adds no entry, while two books that share the title "Opening" both stay on
    // the shelf.
    EXPECT_EQ(bookTags(library.get(), "PlayList", "title"),
              (std::vector<std::string>{"Opening", "Closing", "Opening"}));
    EXPECT_EQ(bookTags(library.get(), "PlayList", "playlist"),
              std::vector<std::string>{"Favourites"});
    EXPECT_EQ(bookTags(library.get(), "LinkMovie", "title"), std::vector<std::string>{"Shapes"});
    EXPECT_EQ(bookFiles(dataFolder()), before);
}

// Reference counts: a type whose count fails may not be swept; the others may.
class ProgIdRedirect {
  public:
    ProgIdRedirect(std::string progId, const CLSID &to) : m_key(progId + "\\CLSID") {
        const std::string root(kiv::com::registry::ClassesRoot);
        // The old value has to be read before set() overwrites it, or the destructor would put the
        // substitute back.
        m_old = kiv::com::registry::readString(root + "\\" + m_key).value_or("");
        set(kiv::com::formatGuid(to));
    }
    ~ProgIdRedirect() { set(m_old); }

  private:
    void set(const std::string &clsid) {
        kiv::com::registry::update([&](kiv::com::registry::Key &root) {
            root.create(kiv::com::registry::ClassesRoot)->create(m_key)->setString("", clsid);
        });
    }
    std::string m_key;
    std::string m_old;
};

TEST_F(LibrarySetup, AFailedReferenceCountKeepsItsTypeFromTheSweep) {
    prepare();
    FailingFileResources &failing = lumoratest::failingFileResources();
    // The object is shared between tests, so it is assigned afresh to drop earlier state. The
    // reference still points to it when the failures are counted below.
    failing = FailingFileResources{"LinkMovie", "path", 0};
    ComPtr<IPlayListLibrary> library;
    {
        ProgIdRedirect redirect(kivVJ::ProgIdkivVJFileRscFactory, CLSID_FailingFileRscFactory);
        library = app->initLibrary();
    }
    ASSERT_TRUE(library) << "the guarded group goes on";
    // Proves that the substitute was really used and failed once; without this the other checks
    // could pass for a different reason.
    EXPECT_EQ(failing.failures, 1);
    EXPECT_EQ(initLibraryLabels().back(), "finish");
    EXPECT_FALSE(app->isSweepSafe("LinkMovie"));
    EXPECT_TRUE(app->isSweepSafe("OnAirContents"));
    EXPECT_TRUE(app->isSweepSafe("PlayList"));
    const auto &lines = lumoratest::recordingLog().lines;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string &line) {
                               // rfind with start position 0 can only match at the beginning, so
                               // this tests for a prefix and leaves the rest of the message free.
                               return line.rfind("warn: CLumoraPlayer2App::initLibrary(): point 13",
                                                 0) == 0;
                           }),
              lines.end());
}

TEST_F(LibrarySetup, SavesOnlyUpdatedMyListsAndAlwaysTheTypesSet) {
    // Only PlayList and LinkMovie get a set path. The other two types have none, which the
    // directory check at the end relies on.
    prepare(true, "<PLAYLIST_SET_PATH>Settings/PlayListSet</PLAYLIST_SET_PATH>"
                  "<MOVIE_PLAYLIST_SET_PATH>PlayList.xml</MOVIE_PLAYLIST_SET_PATH>"
                  "<LINKMOVIE_PLAYLIST_SET_PATH>LinkMovie.xml</LINKMOVIE_PLAYLIST_SET_PATH>");
    writeData("Settings/PlayListSet/PlayList.xml", "<PlayListSet><books/></PlayListSet>");
    writeData("Settings/PlayListSet/LinkMovie.xml", "<PlayListSet><books/></PlayListSet>");
    EXPECT_TRUE(app->saveLibrarySets()) << "nothing to save before a library";
    ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    app->setLibrary(library.get());

    // A date 400 days back is far from the present, so any rewrite shows as a changed time
    // whatever the resolution of the file system.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::map<std::string, fs::file_time_type> times;
    for (const auto &entry : fs::recursive_directory_iterator(dataFolder() / "MyLists")) {
        if (!entry.is_regular_file())
            continue;
        // Dated back only after initLibrary and setLibrary, so that writes made by those calls
        // don't count as saves.
        fs::last_write_time(entry.path(), old);
        times[entry.path().string()] = old;
    }
    for (const char *type : {"PlayList", "LinkMovie"})
        fs::last_write_time(dataFolder() / "Settings/PlayListSet" / (std::string(type) + ".xml"),
                            old);
    auto linkMovies = shelf(library.get(), "LinkMovie", "playlist");
    ComPtr<IPlayListBooks> books;
    linkMovies->get_books(books.put());
    ComPtr<IPlayListBook> changed;
    // Although the LinkMovie set file lists no books, the shelf still holds the list found on
    // disk, and this takes it as the only changed one.
    books->get_item(0, changed.put());
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->put_updated(VARIANT_TRUE), S_OK);

    EXPECT_TRUE(app->saveLibrarySets());
    VARIANT_BOOL updated = VARIANT_TRUE;
    changed->get_updated(&updated);
    // Saving must clear the mark, or the same list would be written again at the next save.
    EXPECT_EQ(updated, VARIANT_FALSE);
    for (const auto &[path, time] : times) {
        const bool rewritten = fs::last_write_time(path) != time;
        // Works in both directions: the marked list must have been rewritten and each of the
        // others must have kept its old time.
        EXPECT_EQ(rewritten, path == (dataFolder() / "MyLists/LinkMovie/Set A.lm").string())
            << path;
    }
    // Both set files must be written, even for PlayList, where no list was marked as updated.
    for (const char *type : {"PlayList", "LinkMovie"})
        EXPECT_NE(fs::last_write_time(dataFolder() / "Settings/PlayListSet" /
                                      (std::string(type) + ".xml")),
                  old)
            << type << " set saved";
    std::vector<std::string> order;
    // The set started with no books, so finding "Set A.lm" in it shows that the save recorded the
    // shelf's present content.
    EXPECT_TRUE(app->getPlayListSetManager()->readPlayListSet("LinkMovie", order));
    EXPECT_EQ(order, std::vector<std::string>{"Set A.lm"});
    std::vector<std::string> setFiles;
    for (const auto &entry : fs::directory_iterator(dataFolder() / "Settings/PlayListSet"))
        setFiles.push_back(entry.path().filename().string());
    std::sort(setFiles.begin(), setFiles.end());
    EXPECT_EQ(setFiles, (std::vector<std::string>{"LinkMovie.xml", "PlayList.xml"}))
        << "a set file is never created";
}

} // namespace
