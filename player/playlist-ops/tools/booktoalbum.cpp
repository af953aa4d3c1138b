// booktoalbum --data DIR --type T --title MYLIST [--album TITLE]
//
// Turns the my list MYLIST of the list type T into an album titled TITLE
// (MYLIST by default; a taken title is numbered) that uses the same resource
// files, and saves the library. On success it prints "album TITLE", "book
// PATH" (relative to DIR), then "present VALUE" or "missing VALUE" per
// resource path of the album's rows. Log lines of level 3 and above go to
// standard error.
//
// Exit status: 0 done, 1 refused or failed (the last line on standard error
// says why), 2 usage.
#include "BookReport.h"
#include "ConsoleApp.h"
#include "playlistops/InnerResourceUpdater.h"

#include "kivcom/com.h"

#include <algorithm>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using namespace kiv::playlisttools;

namespace {

constexpr const char *Usage =
    "usage: booktoalbum [--data DIR] --type TYPE --title MYLIST [--album TITLE] [--verbose]\n";

std::vector<std::string> titles(IPlayListShelf *shelf) {
    std::vector<std::string> tags;
    ComPtr<IPlayListBooks> books;
    check(shelf->get_books(books.put()));
    LONG count = 0;
    if (books)
        check(books->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> book;
        check(books->get_item(i, book.put()));
        Bstr tag;
        check(book->get_tagName(tag.put()));
        tags.push_back(tag.utf8());
    }
    return tags;
}

int convert(int argc, char **argv) {
    const CommandLine line =
        parseCommandLine(argc, argv, {"data", "type", "title", "album"}, {"verbose"});
    if (!line.operands.empty() || line.get("type").empty() || line.get("title").empty())
        throw UsageError{"a type and the title of a my list are needed"};
    const std::string type = line.get("type");
    const std::string title = line.has("album") ? line.get("album") : line.get("title");

    ConsoleApp app(line.get("data"), line.has("verbose"));
    app.openDataFolder(ConsoleApp::Access::Writes, "booktoalbum");
    ComPtr<IPlayListLibrary> library = app.openLibrary();
    CPlayListTool tool(app);
    if (!app.getCreationParameter(type))
        throw Refused{"no list type " + type};
    ComPtr<IPlayListBook> myList = tool.getBook(library.get(), type, "playlist", line.get("title"));
    if (!myList)
        throw Refused{"no my list " + line.get("title") + " in " + type};
    ComPtr<IPlayListShelf> albums = tool.getShelf(library.get(), type, "title");
    if (!albums)
        throw Refused{"no album shelf in " + type};
    const std::string folder = bookFolder(app, type, false);
    const std::vector<std::string> before = filesOf(folder);
    const std::vector<std::string> titlesBefore = titles(albums.get());
    CPlayListInnerResourceUpdaterFactory factory(app);
    std::unique_ptr<CPlayListInnerResourceUpdater> updater = factory.create(type);
    if (!tool.convertToAlbum(library.get(), myList.get(), albums.get(), updater.get(), title))
        throw Refused{"アルバムへの変換に失敗しました"};
    ComPtr<IPlayListBook> album;
    for (const std::string &tag : titles(albums.get()))
        if (std::find(titlesBefore.begin(), titlesBefore.end(), tag) == titlesBefore.end())
            album = tool.getBook(library.get(), type, "title", tag);
    if (!album)
        throw Refused{"アルバムへの変換に失敗しました"};
    tool.setBookUpdated(album.get());
    app.saveLibrarySets();
    app.finishChanges();
    printBookReport(app, tool, library.get(), album.get(), type, false, folder, before);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    return runProgram("booktoalbum", Usage, [&] { return convert(argc, argv); });
}
