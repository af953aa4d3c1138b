// The My List dialog against the library copy it is made of, in the same
// run, over a library of 4 list types x 200 albums x 500 rows built by the
// application object from a data folder:
//   openDialog   - making the dialog (the deep copy of the player's library
//                  and the fill of its four lists) and its first display
//   cloneLibrary - cloneNode(TRUE) of the same library alone
// and how the fills grow:
//   fillRows/N     - the album rows list filled with a book of N rows (50
//                    and 500): linear in the rows shown
//   fillAlbums/N   - the sorted album list filled with N books (200 and
//                    2,000): n log n
// Five repetitions after an untimed warm-up; the medians are compared.
#include <benchmark/benchmark.h>

#include "PlayerBenchSupport.h"
#include "RatioReporter.h"
#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "mylist/MyListDlg.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using kiv::com::ComPtr;
namespace fs = std::filesystem;

constexpr int kAlbums = 200;
constexpr int kRows = 500;

struct ListType {
    const char *name;
    const char *folder;
    const char *extension;
};
constexpr ListType kTypes[] = {{"PlayList", "Movies", ".fpl"},
                               {"LinkMovie", "LinkMovies", ".lm"},
                               {"RepeatEffect", "RepeatEffect", ".re"},
                               {"OnAirContents", "OnAirContents", ".fc"}};

class Workspace {
  public:
    Workspace() {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        CoInitialize(nullptr);
        const fs::path data = registry.dir() / "home/KIV/Lumora";
        for (const ListType &type : kTypes) {
            for (int a = 0; a < kAlbums; ++a) {
                const std::string title = "album " + std::to_string((a * 7919) % kAlbums);
                kiv::bench::writeFile(data / type.folder / (title + type.extension),
                                      kiv::bench::playListBook(type.name, title, kRows));
            }
        }
        // A small my list for the growth of the row fill.
        kiv::bench::writeFile(data / "MyLists/PlayList/small.fpl", kiv::bench::playListBook("PlayList", "small", 50));
        kiv::bench::writeBenchProfile(data, "<MOVIE_PLAYLIST_PATH>MyLists/PlayList"
                              "</MOVIE_PLAYLIST_PATH>");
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
    }

    kiv::bench::Registry registry{"kiv-mylist-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    CLumoraPlayer2App app;
    ComPtr<IPlayListLibrary> library;
    bool ok = false;
};

Workspace &workspace() {
    static Workspace instance;
    return instance;
}

void openDialog(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    const auto open = [&w] {
        auto dialog = std::make_unique<CMyListDlg>(w.app, nullptr, kiv::bench::plainPreview);
        dialog->show();
        QCoreApplication::processEvents();
        return dialog;
    };
    open();
    for (auto _ : state) {
        auto dialog = open();
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}

void cloneLibrary(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    auto node = w.library.as<IPlayListNode>();
    const auto clone = [&node] {
        ComPtr<IPlayListNode> copy;
        node->cloneNode(VARIANT_TRUE, copy.put());
        return copy;
    };
    clone();
    for (auto _ : state) {
        ComPtr<IPlayListNode> copy = clone();
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}

// A dialog made once for the fills; main ends it while the application
// still runs.
std::unique_ptr<CMyListDlg> &fillDialog() {
    static std::unique_ptr<CMyListDlg> instance;
    return instance;
}

CMyListDlg &dialog() {
    std::unique_ptr<CMyListDlg> &instance = fillDialog();
    if (!instance) {
        instance = std::make_unique<CMyListDlg>(workspace().app, nullptr, kiv::bench::plainPreview);
        instance->show();
        QCoreApplication::processEvents();
    }
    return *instance;
}

void fillRows(benchmark::State &state) {
    if (!workspace().ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    CMyListDlg &dlg = dialog();
    const bool small = state.range(0) == 50;
    const std::string shelf = small ? "playlist" : "title";
    dlg.loadRowList(dlg.albumRowList(), "PlayList", shelf, 0);
    for (auto _ : state)
        dlg.loadRowList(dlg.albumRowList(), "PlayList", shelf, 0);
    if (dlg.albumRowList()->getItemCount() != state.range(0))
        state.SkipWithError("the book has another number of rows");
}

void fillAlbums(benchmark::State &state) {
    if (!workspace().ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    CMyListDlg &dlg = dialog();
    // Books added to the copy's my lists of a type, filled into the sorted
    // album list.
    const int books = int(state.range(0));
    const std::string type = books == 200 ? "LinkMovie" : "RepeatEffect";
    CPlayListTool tool(workspace().app);
    ComPtr<IPlayListLibrary> copy = dlg.getLibrary();
    ComPtr<IPlayListShelf> shelf = tool.getShelf(copy.get(), type, "playlist");
    for (int i = 0; i < books; ++i)
        tool.addBookForPlayList(copy.get(), shelf.get(),
                                "book " + std::to_string((i * 7919) % books),
                                workspace().app.getCreationParameter(type).get());
    dlg.loadBookList(dlg.albumList(), type, "playlist");
    for (auto _ : state)
        dlg.loadBookList(dlg.albumList(), type, "playlist");
    if (dlg.albumList()->getItemCount() != books)
        state.SkipWithError("the shelf has another number of books");
}

BENCHMARK(openDialog)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(cloneLibrary)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(fillRows)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(fillAlbums)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    kiv::bench::RatioReporter reporter({
        {"My List dialog made and shown / library clone", "openDialog", "cloneLibrary", 2.0},
        {"row fill 500 rows / 50 rows (linear: 10)", "fillRows/500", "fillRows/50", 12.0},
    });
    reporter.setDerived([](kiv::bench::RatioReporter &r) {
        const auto few = r.value("fillAlbums/200");
        const auto many = r.value("fillAlbums/2000");
        if (few && many && *few > 0) {
            // n log n from 200 to 2,000 books.
            const double expected = 2000 * std::log(2000.0) / (200 * std::log(200.0));
            kiv::bench::RatioReporter::print(
                "sorted album fill 2000 books / 200 books over n log n", *many / *few / expected,
                1.25);
        }
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fillDialog().reset();
    return 0;
}
