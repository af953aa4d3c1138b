// bookexport --data DIR --type T --title TITLE [--mylist] [--cancel-at N] OUTFILE
//
// Exports the first album (with --mylist: my list) tagged TITLE of the list
// type T as the book file OUTFILE, with OUTFILE's name and ".files" beside it
// holding copies of the resource files its rows use. On success it prints
// the outcome, "book OUTFILE", "folder FOLDER", then "file F" per copy in
// the order copied. Log lines of level 3 and above and progress texts go to
// standard error. With --cancel-at N the export is cancelled at the N-th
// question whether to go on.
//
// Exit status: 0 done, 1 refused or failed (the last line on standard error
// says why), 2 usage, 3 cancelled.
#include "ConsoleApp.h"

#include "kivcom/com.h"
#include "kivshell/path.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using namespace kiv::playlisttools;

namespace {

constexpr const char *Usage = "usage: bookexport [--data DIR] --type TYPE --title TITLE [--mylist] "
                              "[--cancel-at N] [--verbose] OUTFILE\n";

int exportBook(int argc, char **argv) {
    const CommandLine line =
        parseCommandLine(argc, argv, {"data", "type", "title", "cancel-at"}, {"mylist", "verbose"});
    if (line.operands.size() != 1 || line.get("type").empty() || line.get("title").empty())
        throw UsageError{"a type, a title and one output file are needed"};
    int cancelAt = 0;
    if (line.has("cancel-at")) {
        const std::string text = line.get("cancel-at");
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cancelAt);
        if (error != std::errc() || end != text.data() + text.size() || cancelAt < 1)
            throw UsageError{"--cancel-at takes a number from 1"};
    }
    const std::string type = line.get("type");
    const bool myList = line.has("mylist");
    const std::string file =
        std::filesystem::absolute(line.operands[0]).lexically_normal().string();

    ConsoleApp app(line.get("data"), line.has("verbose"));
    app.openDataFolder(ConsoleApp::Access::Reads);
    ComPtr<IPlayListLibrary> library = app.openLibrary();
    CPlayListTool tool(app);
    if (!app.getCreationParameter(type))
        throw Refused{"no list type " + type};
    ComPtr<IPlayListBook> book =
        tool.getBook(library.get(), type, myList ? "playlist" : "title", line.get("title"));
    if (!book)
        throw Refused{"no " + std::string(myList ? "my list " : "album ") + line.get("title") +
                      " in " + type};
    tool.setProgressFactory(
        [cancelAt](int, bool) { return std::make_unique<ConsoleProgress>(cancelAt); });
    const int result =
        tool.export_(file, library.get(), {type, book.get(), myList ? "playlist" : ""});
    if (result == 1) {
        std::fprintf(stderr, "エクスポートを中断しました\n");
        return 3;
    }
    if (const std::string failure = tool.copyFailure(); result != 0)
        throw Refused{!tool.refusal().empty() ? tool.refusal()
                      : failure.empty()
                          ? "内部エラーによりエクスポートに失敗しました"
                          : "内部エラーによりエクスポートに失敗しました: cannot copy " + failure};

    // The copies in the order made: the rows' new paths, first use first,
    // of the files that arrived.
    const std::string folder = kiv::shell::combine(
        kiv::shell::folderOf(file), std::string(kiv::shell::baseName(file)) + ".files");
    ComPtr<IPlayListBook> written;
    check(app.getVJPlayList()->createTemporaryBook(
        Bstr::fromUtf8(file), app.getCreationParameters().get(), library.get(), written.put()));
    std::printf("エクスポートに成功しました\nbook %s\nfolder %s\n", file.c_str(), folder.c_str());
    if (written) {
        for (const std::string &path :
             resourcePaths(app, tool, library.get(), written.get(), type)) {
            const std::string name(kiv::shell::fileName(path));
            std::error_code ec;
            if (std::filesystem::is_regular_file(kiv::shell::combine(folder, name), ec))
                std::printf("file %s\n", name.c_str());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    return runProgram("bookexport", Usage, [&] { return exportBook(argc, argv); });
}
