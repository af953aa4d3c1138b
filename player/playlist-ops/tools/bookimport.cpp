// bookimport --data DIR --type T [--mylist] FILE
//
// Imports the book file FILE as an album (with --mylist: a my list) of the
// list type T, copying the resource files its rows name from FILE's folder
// into a new import folder of the type, and saves the library. A file whose
// type and title cannot be read, or of another type, is refused as the My
// List dialog refuses it. On success it prints "album TITLE" or "mylist
// TITLE", "book PATH" (relative to DIR), then "present VALUE" or "missing
// VALUE" per resource path of the new rows. Log lines of level 3 and above
// and progress texts go to standard error.
//
// Exit status: 0 done, 1 refused or failed (the last line on standard error
// says why), 2 usage.
#include "BookReport.h"
#include "ConsoleApp.h"
#include "playlistops/InnerResourceUpdater.h"

#include "kivshell/path.h"

#include <filesystem>

using kiv::com::ComPtr;
using namespace kiv::playlisttools;

namespace {

constexpr const char *Usage =
    "usage: bookimport [--data DIR] --type TYPE [--mylist] [--verbose] FILE\n";

int importBook(int argc, char **argv) {
    const CommandLine line = parseCommandLine(argc, argv, {"data", "type"}, {"mylist", "verbose"});
    if (line.operands.size() != 1 || line.get("type").empty())
        throw UsageError{"a type and one book file are needed"};
    const std::string type = line.get("type");
    const bool myList = line.has("mylist");
    const std::string file =
        std::filesystem::absolute(line.operands[0]).lexically_normal().string();

    ConsoleApp app(line.get("data"), line.has("verbose"));
    app.openDataFolder(ConsoleApp::Access::Writes, "bookimport");
    ComPtr<IPlayListLibrary> library = app.openLibrary();
    CPlayListTool tool(app);
    ComPtr<_VJPLCreationParameter> parameter = app.getCreationParameter(type);
    if (!parameter)
        throw Refused{"no list type " + type};
    PlayListTool::PlayListInfomation information;
    tool.getBookFileAttributes(file, &information, library.get(), parameter.get());
    if (information.type.empty() && information.title.empty())
        throw Refused{"インポートするファイルのタイトル情報が特定できません。\n"
                      "インポート可能なファイルでない可能性があります。"};
    if (information.type != type)
        throw Refused{"インポートするファイルが現在編集中の種類と異なります。"};

    ComPtr<IPlayListShelf> shelf =
        tool.getShelf(library.get(), type, myList ? "playlist" : "title");
    if (!shelf)
        throw Refused{"インポート先が不明です。"};
    const std::string folder = bookFolder(app, type, myList);
    const std::vector<std::string> before = filesOf(folder);
    tool.setProgressFactory([](int, bool) { return std::make_unique<ConsoleProgress>(); });
    CPlayListInnerResourceUpdaterFactory factory(app);
    std::unique_ptr<CPlayListInnerResourceUpdater> updater = factory.create(type);
    ComPtr<IPlayListBook> book =
        tool.importBook(file, kiv::shell::folderOf(file), library.get(), shelf.get(),
                        app.getFileResource(type).get(), updater.get(), "");
    if (!book) {
        const std::string failure = tool.copyFailure();
        throw Refused{failure.empty() ? "インポートに失敗しました"
                                      : "インポートに失敗しました: cannot copy " + failure};
    }
    tool.setBookUpdated(book.get());
    app.saveLibrarySets();
    app.finishChanges();
    printBookReport(app, tool, library.get(), book.get(), type, myList, folder, before);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    return runProgram("bookimport", Usage, [&] { return importBook(argc, argv); });
}
