#include "BookFilesTestSupport.h"

#include "kivcom/com.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/ParameterFieldIndexesFactory.h"

namespace fs = std::filesystem;

namespace lumoratest {

using kiv::com::Bstr;
using kiv::com::ComPtr;

std::string playListBook(const std::string &title, const std::vector<std::string> &paths,
                         const std::string &moreAttributes) {
    std::string rows;
    for (std::size_t i = 0; i < paths.size(); ++i)
        rows += "<row><param><key>title</key><value>r" + std::to_string(i) +
                "</value></param><param><key>filename</key><value>" + paths[i] +
                "</value></param></row>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
           "<attribute><key>type</key><value>PlayList</value></attribute>"
           "<attribute><key>title</key><value>" +
           title + "</value></attribute>" + moreAttributes + "</attributes><rows>" + rows +
           "</rows></playListBook>\n";
}

std::map<std::string, std::string> snapshot(const fs::path &folder) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = fs::relative(it->path(), folder).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            entries[name] = "folder";
        else if (fs::is_regular_file(status))
            entries[name] = kiv::test::readFile(it->path());
        else
            entries[name] = "special";
    }
    return entries;
}

void BookFilesFixture::SetUp() {
    prepare();
    for (const char *file : {"clips/a.swf", "more/a.swf", "x/clip(4).swf", "clip(4).swf"})
        writeData(std::string("Movies/") + file, std::string("bytes of ") + file);
    writeData("Movies/source.fpl",
              playListBook("Show", {"clips/a.swf", "more/a.swf", "x/clip(4).swf", "clip(4).swf",
                                    "missing.swf"}));
    writeData("MyLists/PlayList/Picks.fpl",
              playListBook("Picks", {"clips/a.swf", "more/a.swf"},
                           "<attribute><key>path</key><value>Picks.fpl</value></attribute>"));
    library = app->initLibrary();
    ASSERT_TRUE(library);
    app->setLibrary(library.get());
    tool = std::make_unique<CPlayListToolImpl>(*app);
}

ComPtr<IPlayListShelf> BookFilesFixture::shelfOf(const std::string &name) {
    return tool->getShelf(library.get(), "PlayList", name);
}

ComPtr<IPlayListBook> BookFilesFixture::album(const std::string &title) {
    return tool->getBook(library.get(), "PlayList", "title", title);
}

ComPtr<IPlayListBook> BookFilesFixture::myList(const std::string &title) {
    return tool->getBook(library.get(), "PlayList", "playlist", title);
}

std::vector<std::string> BookFilesFixture::resourcePaths(IPlayListBook *book) {
    std::vector<std::string> paths;
    CParameterFieldIndexesFactory factory(*app);
    const std::vector<int> &positions = *factory.getFieldIndexes("PlayList");
    ComPtr<IPlayListChapter> chapter =
        tool->getChapter(library.get(), book, CPlayListTool::ParameterChapter);
    if (!chapter)
        return paths;
    // PlayList rows name their movie in "filename", the first resource field.
    return kiv::playlistops::fieldValues(chapter.get(), {positions.front()});
}

PlayListTool::ArchiveInformation BookFilesFixture::albumInformation(const std::string &title) {
    return {"PlayList", album(title).get(), ""};
}

} // namespace lumoratest
