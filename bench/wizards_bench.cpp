// The archive wizard's tree page built without a window over a library of
// four list types, each with N/2 albums and N/2 my lists (empty books),
// against listing the same tag names straight through kivPlayList2, in the
// same run:
//   archiveTree  - the tree page set up: stacks, shelf maps, books, one check
//                  tree item each, maps from items to books
//   listFloor    - the stacks, a named map of each stack's shelves, the
//                  books of "title" and "playlist" and their tag names
//   checkTreeFill- the finished tree shown by a CCheckTreeCtrl (offscreen),
//                  reported only
// N = 500 and 5,000 per type; the growth from 500 to 5,000 is reported as
// the ratio of the time per book. One discarded warm-up run, five
// repetitions, medians.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "VJLibrarySetUp.h"
#include "wizards/ArchiveWizard.h"
#include "wizards/CheckTreeCtrl.h"

#include "kivcom/com.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

// Describes one list type: its name, the folder for albums, the folder for my lists and the file
// extension. All of them point to string literals, so nothing has to be freed.
struct ListType {
    const char *name, *folder, *myLists, *extension;
};
constexpr ListType kTypes[] = {{"PlayList", "Movies", "MyLists/PlayList", "fpl"},
                               {"LinkMovie", "LinkMovies", "MyLists/LinkMovie", "lm"},
                               {"RepeatEffect", "RepeatEffect", "MyLists/RepeatEffect", "re"},
                               {"OnAirContents", "OnAirContents", "MyLists/OnAirContents", "fc"}};

// Writes a list file with only type and title and no rows. The title goes in without escaping,
// which holds for the plain "album 0" and "list 1" texts made below.
std::string book(const std::string &type, const std::string &title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
           "<attribute><key>type</key><value>" +
           type + "</value></attribute><attribute><key>title</key><value>" + title +
           "</value></attribute></attributes><rows></rows></playListBook>\n";
}

// A data folder with `perType` books of each type and its library.
class Library {
  public:
    // The files have to be on disk before VJLibrarySetUp is constructed, since it is given their
    // folder. Even numbers become albums and odd ones my lists: perType = 500 gives 250 of each,
    // and the number in the title keeps the file names distinct.
    Library(const fs::path &folder, int perType) {
        for (const ListType &type : kTypes)
            for (int i = 0; i < perType; ++i) {
                const bool album = i % 2 == 0;
                const std::string title = (album ? "album " : "list ") + std::to_string(i);
                kiv::bench::writeFile(folder / (album ? type.folder : type.myLists) /
                                          (title + "." + type.extension),
                                      book(type.name, title));
            }
        setUp = std::make_unique<kiv::server::VJLibrarySetUp>(
            folder.string(), (fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList").string(),
            [](std::string_view key) -> std::string {
                // Answers a settings key with the my lists folder of its type, relative as in
                // kTypes, and any other key with an empty string. The lambda captures nothing and
                // reads only constants, so it may be kept after the constructor ends.
                for (const ListType &type : kTypes) {
                    const std::string setting =
                        std::string(type.name) == "PlayList"    ? "MOVIE_PLAYLIST_PATH"
                        : std::string(type.name) == "LinkMovie" ? "LINKMOVIE_PLAYLIST_PATH"
                        : std::string(type.name) == "RepeatEffect"
                            ? "REPEATEFFECT_PLAYLIST_PATH"
                            : "ON_AIR_CONTENTS_PLAYLIST_PATH";
                    if (key == setting)
                        return type.myLists;
                }
                return {};
            });
    }
    std::unique_ptr<kiv::server::VJLibrarySetUp> setUp;
};

// The order of the members matters: libraries is declared last and so destroyed first, while the
// registry and its modules still exist.
struct Workspace {
    kiv::bench::ComRegistry registry{"kiv-wizards-bench",
                                     {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                      "libkivSWF.so", "libkivLogging.so", "libkivVJ.so"}};
    std::map<int, std::unique_ptr<Library>> libraries;

    // Builds the library for a size at the first request and keeps it, so the benchmarks of one
    // size share the same books. If building throws, the slot stays empty, the caller gets null
    // and the next request tries again. The returned pointer is borrowed: the set-up object owns
    // the reference.
    IPlayListLibrary *library(int perType) {
        std::unique_ptr<Library> &made = libraries[perType];
        if (!made) {
            try {
                made = std::make_unique<Library>(registry.dir() / std::to_string(perType), perType);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "the library was not built: %s\n", e.what());
                return nullptr;
            }
        }
        return made->setUp->library.get();
    }
};

Workspace &workspace() {
    static Workspace instance;
    return instance;
}

// Makes a new wizard for every call, so no pass profits from the tree of the one before. The
// library is set before start(), and the size of the tree is returned so that the work has a
// result to keep.
std::size_t buildTree(IPlayListLibrary *library) {
    CArchiveWizardDlg wizard(nullptr);
    wizard.setLibrary(library);
    wizard.start();
    wizard.querySiblings(2);
    return wizard.tree().size();
}

// Visits the same shelves with plain interface calls and counts the stacks and the non-empty book
// tags. The named map is made once per stack and serves both shelf lookups.
std::size_t listTags(IPlayListLibrary *library) {
    std::size_t names = 0;
    ComPtr<IPlayListStacks> stacks;
    library->get_stacks(stacks.put());
    LONG stackCount = 0;
    stacks->get_count(&stackCount);
    for (LONG s = 0; s < stackCount; ++s) {
        ComPtr<IPlayListStack> stack;
        stacks->get_item(s, stack.put());
        Bstr stackName;
        stack->get_tagName(stackName.put());
        ++names;
        ComPtr<IPlayListShelves> shelves;
        stack->get_shelves(shelves.put());
        ComPtr<IPlayListNamedNodeMap> map;
        library->createNamedNodeMap(shelves.get(), map.put());
        for (const char *shelfName : {"title", "playlist"}) {
            ComPtr<IPlayListNode> node;
            map->getNamedItem(kiv::bench::text(shelfName), node.put());
            auto shelf = node.as<IPlayListShelf>();
            ComPtr<IPlayListBooks> books;
            shelf->get_books(books.put());
            LONG count = 0;
            books->get_count(&count);
            for (LONG b = 0; b < count; ++b) {
                ComPtr<IPlayListBook> each;
                books->get_item(b, each.put());
                Bstr tag;
                each->get_tagName(tag.put());
                names += tag.utf8().empty() ? 0 : 1;
            }
        }
    }
    return names;
}

// Runs the given function over the library of the requested size, once before the timing starts
// and then once per pass. The counter shows the books of all four types, 2,000 for an argument of
// 500.
template <class Work> void run(benchmark::State &state, Work work) {
    IPlayListLibrary *library = workspace().library(int(state.range(0)));
    if (!library) {
        state.SkipWithError("the library was not built");
        return;
    }
    benchmark::DoNotOptimize(work(library)); // warm-up
    for (auto _ : state)
        benchmark::DoNotOptimize(work(library));
    state.counters["books"] = double(state.range(0)) * 4;
}

void archiveTree(benchmark::State &state) {
    run(state, buildTree);
}
void listFloor(benchmark::State &state) {
    run(state, listTags);
}

void checkTreeFill(benchmark::State &state) {
    IPlayListLibrary *library = workspace().library(int(state.range(0)));
    if (!library) {
        state.SkipWithError("the library was not built");
        return;
    }
    CArchiveWizardDlg wizard(nullptr);
    wizard.setLibrary(library);
    wizard.start();
    wizard.querySiblings(2);
    CCheckTreeCtrl control;
    // This first binding happens before the timing starts, so every timed pass, the first
    // included, releases a filled tree and then fills it again. The reported time covers both.
    control.bindModel(&wizard.tree());
    for (auto _ : state) {
        control.bindModel(nullptr);
        control.bindModel(&wizard.tree());
    }
    // Detaches the control while the wizard that owns the tree still exists.
    control.bindModel(nullptr);
}

// Used both as the arguments and as divisors for the time per book. The benchmark names in main
// contain the numbers as text and have to follow any change here.
constexpr int kSmall = 500, kLarge = 5000;

BENCHMARK(archiveTree)->Arg(kSmall)->Arg(kLarge)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(listFloor)->Arg(kSmall)->Arg(kLarge)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(checkTreeFill)->Arg(kSmall)->Arg(kLarge)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Qt chooses its platform plugin when the QApplication is constructed, so the variable has to
    // be set before that. A value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    kiv::bench::RatioReporter reporter({
        {"wizards archive tree/list tags at 500", "archiveTree/500", "listFloor/500", 2},
        {"wizards archive tree/list tags at 5000", "archiveTree/5000", "listFloor/5000", 2},
    });
    // Linear growth: the time per book at 5,000 against at 500.
    reporter.setDerived([](kiv::bench::RatioReporter &r) {
        const auto small = r.value("archiveTree/500");
        const auto large = r.value("archiveTree/5000");
        // A benchmark left out by a filter has no value, so both are tested before dividing. With
        // 10 ms at 500 and 110 ms at 5,000 the result is 0.022 / 0.020 = 1.1, where 1 would be
        // exactly linear. The four types per size cancel out.
        if (small && large && *small > 0)
            kiv::bench::RatioReporter::print("wizards archive tree per book at 5000 / at 500",
                                             (*large / kLarge) / (*small / kSmall), 2);
        // The floor's own growth, to read the one above against: both walk
        // a library that no longer fits the caches at 5,000.
        const auto floorSmall = r.value("listFloor/500");
        const auto floorLarge = r.value("listFloor/5000");
        if (floorSmall && floorLarge && *floorSmall > 0)
            std::printf("list tags per book at 5000 / at 500: %.3f\n",
                        (*floorLarge / kLarge) / (*floorSmall / kSmall));
        const auto fillSmall = r.value("checkTreeFill/500");
        const auto fillLarge = r.value("checkTreeFill/5000");
        if (fillSmall && fillLarge)
            std::printf("check tree fill: %.2f ms at 4 x 500, %.2f ms at 4 x 5000\n", *fillSmall,
                        *fillLarge);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
