/*
 * Brings an AppFixture to the point where the playlist library can be set up, and reads the result
 * back through the library's COM interfaces. A test calls prepare once, lets the application
 * object build its libraries, then asks for shelves and book tags by stack and shelf name, or for
 * the debug labels the recording logger kept.
 */
#include "LibraryTestSupport.h"

#include "kivcom/com.h"

namespace fs = std::filesystem;

namespace lumoratest {

std::vector<std::string> initLibraryLabels() {
    const std::string prefix = "debug: CLumoraPlayer2App::initLibrary(): ";
    std::vector<std::string> labels;
    for (const std::string &line : recordingLog().lines)
        if (line.rfind(prefix, 0) == 0)
            labels.push_back(line.substr(prefix.size()));
    return labels;
}

void LibraryFixture::prepare(bool withMyLists, const std::string &moreProfile) {
    const fs::path sample = fs::path(KIV_SOURCE_DIR) / "app/SampleData";
    // The recursive copy creates the last folder of its target but not the parents. It also
    // refuses files that already exist, so prepare works once per fixture.
    fs::create_directories(dataFolder());
    for (const char *folder : {"Movies", "LinkMovies", "RepeatEffect", "OnAirContents", "MyLists"})
        fs::copy(sample / folder, dataFolder() / folder, fs::copy_options::recursive);
    std::string profile = "<LOGGING_LOGGER_FACTORY_CLSID>" +
                          std::string(ProgIdRecordingLoggerFactory) +
                          "</LOGGING_LOGGER_FACTORY_CLSID>"
                          "<LINKMOVIE_THUMBNAIL_WIDTH>32</LINKMOVIE_THUMBNAIL_WIDTH>"
                          "<LINKMOVIE_THUMBNAIL_HEIGHT>24</LINKMOVIE_THUMBNAIL_HEIGHT>"
                          "<ON_AIR_CONTENTS_THUMBNAIL_WIDTH>32</ON_AIR_CONTENTS_THUMBNAIL_WIDTH>"
                          "<ON_AIR_CONTENTS_THUMBNAIL_HEIGHT>24</ON_AIR_CONTENTS_THUMBNAIL_HEIGHT>"
                          "<PLAYLIST_THUMBNAIL_WIDTH>32</PLAYLIST_THUMBNAIL_WIDTH>"
                          "<PLAYLIST_THUMBNAIL_HEIGHT>24</PLAYLIST_THUMBNAIL_HEIGHT>"
                          "<PLAYLIST_THUMBNAIL_BG>#102030</PLAYLIST_THUMBNAIL_BG>";
    // Without my lists the MyLists folder is still copied; what is left out is the profile's paths
    // to it.
    if (withMyLists)
        profile += "<MOVIE_PLAYLIST_PATH>MyLists/PlayList</MOVIE_PLAYLIST_PATH>"
                   "<LINKMOVIE_PLAYLIST_PATH>MyLists/LinkMovie</LINKMOVIE_PLAYLIST_PATH>"
                   "<REPEATEFFECT_PLAYLIST_PATH>MyLists/RepeatEffect</REPEATEFFECT_PLAYLIST_PATH>"
                   "<ON_AIR_CONTENTS_PLAYLIST_PATH>MyLists/OnAirContents"
                   "</ON_AIR_CONTENTS_PLAYLIST_PATH>";
    writeSettings(profile + moreProfile);
    // Settings come first because the logger's factory is named in the profile. A failing ASSERT
    // leaves prepare but not the calling test, which runs on unless it checks for a fatal failure
    // itself.
    ASSERT_TRUE(app->loadSettings());
    ASSERT_TRUE(app->createDatabase());
    ASSERT_TRUE(app->createLogger());
    app->createPlayListSetManager();
}

kiv::com::ComPtr<IPlayListShelf> LibraryFixture::shelf(IPlayListLibrary *library,
                                                       const std::string &stackName,
                                                       const std::string &shelfName) const {
    using kiv::com::Bstr;
    using kiv::com::ComPtr;
    ComPtr<IPlayListStacks> stacks;
    library->get_stacks(stacks.put());
    ComPtr<IPlayListNamedNodeMap> map;
    library->createNamedNodeMap(stacks.get(), map.put());
    ComPtr<IPlayListNode> node;
    map->getNamedItem(Bstr::fromUtf8(stackName), node.put());
    auto stack = node.as<IPlayListStack>();
    // A name whose node does not answer as a stack ends the search with a null shelf.
    if (!stack)
        return nullptr;
    ComPtr<IPlayListShelves> shelves;
    stack->get_shelves(shelves.put());
    // The same lookup one level down: the map is now made from the stack's shelves and searched by
    // shelf name.
    library->createNamedNodeMap(shelves.get(), map.put());
    map->getNamedItem(Bstr::fromUtf8(shelfName), node.put());
    return node.as<IPlayListShelf>();
}

std::vector<std::string> LibraryFixture::bookTags(IPlayListLibrary *library,
                                                  const std::string &stack,
                                                  const std::string &shelfName) const {
    std::vector<std::string> tags;
    auto found = shelf(library, stack, shelfName);
    // A shelf that is not found and a shelf without books both give an empty list, so a test that
    // must tell them apart has to call shelf() as well.
    if (!found)
        return tags;
    kiv::com::ComPtr<IPlayListBooks> books;
    found->get_books(books.put());
    LONG count = 0;
    books->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        kiv::com::ComPtr<IPlayListBook> book;
        books->get_item(i, book.put());
        kiv::com::Bstr tag;
        book->get_tagName(tag.put());
        tags.push_back(tag.utf8());
    }
    return tags;
}

} // namespace lumoratest
