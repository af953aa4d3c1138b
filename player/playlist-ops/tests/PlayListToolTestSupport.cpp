/*
 * Sets up the library the playlist tests run on and gives them short queries over it. SetUp writes
 * the album to disk, has the application object build the library from the data, and only then
 * makes the tool. The book, shelf and row helpers go through that tool and library, while
 * references asks the application's file resource. The helpers ignore the HRESULTs of the COM
 * getters and rely on preset values.
 */
#include "PlayListToolTestSupport.h"

#include "kivcom/com.h"

namespace lumoratest {

using kiv::com::Bstr;
using kiv::com::ComPtr;

void PlayListToolFixture::SetUp() {
    prepare();
    std::string rows;
    // For i = 3 the row is titled r3 and names clips/r3.swf, which lies at Movies/clips/r3.swf in
    // the data folder.
    for (int i = 0; i < 10; ++i)
        rows += "<row><param><key>title</key><value>r" + std::to_string(i) +
                "</value></param><param><key>filename</key><value>clips/r" + std::to_string(i) +
                ".swf</value></param></row>";
    // Must be written before initLibrary, which would otherwise build a library without this
    // album.
    writeData("Movies/Ten.fpl",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
              "<attribute><key>type</key><value>PlayList</value></attribute>"
              "<attribute><key>title</key><value>Ten</value></attribute></attributes><rows>" +
                  rows + "</rows></playListBook>\n");
    library = app->initLibrary();
    // A failure returns from SetUp with no tool made, and GoogleTest then skips the test body.
    ASSERT_TRUE(library);
    app->setLibrary(library.get());
    tool = std::make_unique<CPlayListTool>(*app);
}

ComPtr<IPlayListBook> PlayListToolFixture::myList(const std::string &title,
                                                  const std::string &type) {
    // The name space "playlist" picks the my lists; album passes "title" instead, so one title can
    // name a book in each.
    return tool->getBook(library.get(), type, "playlist", title);
}

ComPtr<IPlayListBook> PlayListToolFixture::album(const std::string &title,
                                                 const std::string &type) {
    return tool->getBook(library.get(), type, "title", title);
}

ComPtr<IPlayListShelf> PlayListToolFixture::myListShelf(const std::string &type) {
    return tool->getShelf(library.get(), type, "playlist");
}

ComPtr<IPlayListBook> PlayListToolFixture::addMyList(const std::string &title) {
    return tool->addBookForPlayList(library.get(), myListShelf().get(), title,
                                    app->getCreationParameter("PlayList").get());
}

std::vector<std::string> PlayListToolFixture::rowTitles(IPlayListBook *book) {
    std::vector<std::string> titles;
    ComPtr<IPlayListChapter> chapter =
        tool->getChapter(library.get(), book, CPlayListTool::ParameterChapter);
    // An empty result can mean no parameter chapter as well as no rows.
    if (!chapter)
        return titles;
    ComPtr<IPlayListRows> rows;
    chapter->get_rows(rows.put());
    LONG count = 0;
    rows->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        rows->get_item(i, row.put());
        Bstr tag;
        row->get_tagName(tag.put());
        titles.push_back(tag.utf8());
    }
    return titles;
}

bool PlayListToolFixture::isUpdated(IPlayListBook *book) {
    VARIANT_BOOL updated = VARIANT_FALSE;
    book->get_updated(&updated);
    // VARIANT_TRUE is -1, so the flag is compared with it, not with 1.
    return updated == VARIANT_TRUE;
}

long PlayListToolFixture::references(const std::string &path) {
    ComPtr<_kivVJRefCounters> counters;
    app->getFileResource("PlayList")->get_refCounters(counters.put());
    ComPtr<_kivVJRefCounter> counter;
    counters->getNamedItem(Bstr::fromUtf8(path), counter.put());
    // Keeps a path without a counter apart from a counter that stands at 0.
    if (!counter)
        return -1;
    LONG count = 0;
    counter->get_referenceCount(&count);
    return count;
}

std::vector<std::string> PlayListToolFixture::logLines(const std::string &prefix) const {
    std::vector<std::string> lines;
    // Matches keep their logged order, and an empty prefix takes every line.
    for (const std::string &line : recordingLog().lines)
        if (line.starts_with(prefix))
            lines.push_back(line);
    return lines;
}

// Only a ComError becomes a result; another exception passes on to the test.
HRESULT errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const kiv::com::ComError &e) {
        return e.hr();
    }
    return S_OK;
}

} // namespace lumoratest
