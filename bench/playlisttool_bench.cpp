// The playlist tool's row copies and deletions against the row helper and
// reference calls they are made of, in the same run: 1,000 rows inserted
// into, or removed from, a my list of 1,000 and of 10,000 rows of the
// player's library (built by the application object from a data folder).
//   insertBefore     - CPlayListTool::insertBefore of 1,000 rows of an album
//                      at the middle of the my list, references counted
//   insertFloor      - the same insertBeforeRow and refRow calls made directly
//   removeRows       - CPlayListTool::removeRows of 1,000 rows spread over the
//                      my list, references released
//   removeFloor      - the same refRow and deleteRow calls made directly
// The book is put back untimed after each run. Five repetitions after an
// untimed warm-up, ten runs each; the medians are compared, and how the
// tool's time grows with the my list's rows (linear: 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "playlistops/PlayListTool.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

constexpr int kMoved = 1000;

std::string album(const std::string &title, int rows) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                      "<attribute><key>type</key><value>PlayList</value></attribute>"
                      "<attribute><key>title</key><value>" +
                      title + "</value></attribute></attributes><rows>";
    for (int r = 0; r < rows; ++r)
        xml += "<row><param><key>title</key><value>row " + std::to_string(r) +
               "</value></param><param><key>filename</key><value>clips/file" +
               std::to_string(r % 200) +
               ".swf</value></param><param><key>thumbnailFile</key>"
               "<value>clips/file" +
               std::to_string(r % 200) + ".swf</value></param></row>";
    return xml + "</rows></playListBook>\n";
}

class Workspace {
  public:
    Workspace() {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        CoInitialize(nullptr);
        data = registry.dir() / "home/KIV/Lumora";
        kiv::bench::writeFile(data / "Movies/Source.fpl", album("Source", kMoved));
        kiv::bench::writeFile(data / "Settings/Profiles/Bench.xml",
                              "<Profile><MOVIE_PLAYLIST_PATH>MyLists/PlayList"
                              "</MOVIE_PLAYLIST_PATH></Profile>");
        kiv::bench::writeFile(data / "Settings/Server/ProfileConfig.xml",
                              "<ProfileConfig><PROFILE_PATH>Settings/Profiles/Bench.xml"
                              "</PROFILE_PATH></ProfileConfig>");
        // Every list type's folder: the file resources need them.
        for (const char *folder :
             {"MyLists/PlayList", "LinkMovies", "RepeatEffect", "OnAirContents"})
            fs::create_directories(data / folder);
        ok = registry.ok() && app.createDataFolderObject(0) && app.loadSettings() &&
             app.createDatabase();
        if (!ok)
            return;
        library = app.initLibrary();
        ok = bool(library);
        if (!ok) {
            std::fprintf(stderr, "the library was not built\n");
            return;
        }
        app.setLibrary(library.get());
        tool = std::make_unique<CPlayListTool>(app);
        source = tool->getBook(library.get(), "PlayList", "title", "Source");
        resource = app.getFileResource("PlayList");
        kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &utility);
        ok = source && resource && utility;
        if (!ok)
            std::fprintf(stderr, "no source album, file resource or row helper\n");
    }

    // A my list of `rows` rows, made once.
    IPlayListBook *myList(int rows) {
        ComPtr<IPlayListBook> &book = m_books[rows];
        if (!book) {
            book = tool->addBookForPlayList(
                library.get(), tool->getShelf(library.get(), "PlayList", "playlist").get(),
                "list " + std::to_string(rows), app.getCreationParameter("PlayList").get());
            fillTo(book.get(), rows);
        }
        return book.get();
    }
    LONG rowCount(IPlayListBook *book) {
        LONG count = 0;
        utility->getRowCount(book, &count);
        return count;
    }
    // Appends rows of the source until the book has `rows`.
    void fillTo(IPlayListBook *book, int rows) {
        for (LONG count = rowCount(book); count < rows;) {
            const int take = std::min<int>(kMoved, rows - int(count));
            std::vector<int> indexes(take);
            for (int i = 0; i < take; ++i)
                indexes[i] = i;
            tool->insertBefore(library.get(), book, -1, source.get(), indexes, nullptr);
            count += take;
        }
    }
    // The book's rows above `rows` deleted from the end.
    void trimTo(IPlayListBook *book, int rows) {
        VARIANT_BOOL done = VARIANT_FALSE;
        for (LONG count = rowCount(book); count > rows; --count)
            utility->deleteRow(book, count - 1, &done);
    }

    kiv::bench::Registry registry{"kiv-playlisttool-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    fs::path data;
    CLumoraPlayer2App app;
    ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CPlayListTool> tool;
    ComPtr<IPlayListBook> source;
    ComPtr<_kivVJFileResource> resource;
    ComPtr<_playListUtility> utility;
    bool ok = false;

  private:
    std::map<int, ComPtr<IPlayListBook>> m_books;
};

Workspace &workspace() {
    static Workspace instance;
    return instance;
}

std::vector<int> sourceRows() {
    std::vector<int> rows(kMoved);
    for (int i = 0; i < kMoved; ++i)
        rows[i] = i;
    return rows;
}

// Every (rows / 1000)-th row, in a shuffled-looking order the tool sorts.
std::vector<int> spreadRows(int rows) {
    std::vector<int> indexes;
    const int stride = rows / kMoved;
    for (int i = 0; i < kMoved; ++i)
        indexes.push_back(((i * 7919) % kMoved) * stride);
    return indexes;
}

void insertByTool(Workspace &w, IPlayListBook *book, int rows) {
    w.tool->insertBefore(w.library.get(), book, rows / 2, w.source.get(), sourceRows(),
                         w.resource.get());
}

void insertDirectly(Workspace &w, IPlayListBook *book, int rows) {
    LONG reference = rows / 2;
    VARIANT_BOOL done = VARIANT_FALSE;
    for (int row = 0; row < kMoved; ++row) {
        w.utility->insertBeforeRow(book, row, w.source.get(), reference, &done);
        w.resource->refRow(VARIANT_TRUE, w.library.get(), book, reference, &done);
        ++reference;
    }
}

void removeByTool(Workspace &w, IPlayListBook *book, int rows) {
    std::vector<int> indexes = spreadRows(rows);
    w.tool->removeRows(w.library.get(), book, indexes, w.resource.get());
}

void removeDirectly(Workspace &w, IPlayListBook *book, int rows) {
    std::vector<int> indexes = spreadRows(rows);
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    VARIANT_BOOL done = VARIANT_FALSE;
    for (int index : indexes)
        w.resource->refRow(VARIANT_FALSE, w.library.get(), book, index, &done);
    for (int index : indexes)
        w.utility->deleteRow(book, index, &done);
}

using Edit = void (*)(Workspace &, IPlayListBook *, int);

// Times one edit of a my list of `rows` rows; the book is put back between
// runs, untimed. The first run is a warm-up and is not timed.
void run(benchmark::State &state, Edit edit, bool inserts) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    const int rows = int(state.range(0));
    IPlayListBook *book = w.myList(rows);
    auto restore = [&] {
        if (inserts)
            w.trimTo(book, rows);
        else
            w.fillTo(book, rows);
    };
    edit(w, book, rows);
    restore();
    for (auto _ : state) {
        edit(w, book, rows);
        state.PauseTiming();
        restore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMoved);
}

void insertBefore(benchmark::State &state) {
    run(state, insertByTool, true);
}
void insertFloor(benchmark::State &state) {
    run(state, insertDirectly, true);
}
void removeRows(benchmark::State &state) {
    run(state, removeByTool, false);
}
void removeFloor(benchmark::State &state) {
    run(state, removeDirectly, false);
}

} // namespace

#define PLAYLIST_EDIT_BENCH(name)                                                                  \
    BENCHMARK(name)                                                                                \
        ->ArgName("rows")                                                                          \
        ->Arg(1000)                                                                                \
        ->Arg(10000)                                                                               \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(10)                                                                           \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true)
PLAYLIST_EDIT_BENCH(insertBefore);
PLAYLIST_EDIT_BENCH(insertFloor);
PLAYLIST_EDIT_BENCH(removeRows);
PLAYLIST_EDIT_BENCH(removeFloor);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The tool over its floor at each size, and how the tool's time grows
    // from 1,000 to 10,000 rows.
    kiv::bench::RatioReporter reporter({
        {"insertBefore 1000 rows of 1000 / direct calls", "insertBefore/rows:1000",
         "insertFloor/rows:1000", 1.2},
        {"insertBefore 1000 rows of 10000 / direct calls", "insertBefore/rows:10000",
         "insertFloor/rows:10000", 1.2},
        {"insertBefore time at 10000 rows / at 1000 rows", "insertBefore/rows:10000",
         "insertBefore/rows:1000", 10},
        {"removeRows 1000 rows of 1000 / direct calls", "removeRows/rows:1000",
         "removeFloor/rows:1000", 1.2},
        {"removeRows 1000 rows of 10000 / direct calls", "removeRows/rows:10000",
         "removeFloor/rows:10000", 1.2},
        {"removeRows time at 10000 rows / at 1000 rows", "removeRows/rows:10000",
         "removeRows/rows:1000", 10},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
