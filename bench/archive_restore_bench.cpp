// Archive and restore of a whole library against the archiver alone, in the
// same run: albums of the four list types (RepeatEffect has no resource
// files) with their resource files, at two sizes.
//   archiveRestore/N - CPlayListTool::archive (operation 0) of every album,
//                      then the restore chain (list file and books out, merge
//                      folders out, every book imported over itself)
//   archiverFloor/N  - CSimpleArchive create of a folder holding the same
//                      files (the albums' book files and their resource
//                      files), then extract of it into a new folder
// N is the number of albums per type; at 50 the files add up to about
// 200 MB. The imported copies, and the files the floor extracted, are removed
// between runs, untimed, and each run of the restore starts on a new second
// (an import folder is named after its second). Five
// repetitions after an untimed warm-up; the medians are compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "app/LumoraPlayer2App.h"
#include "kivarchiver/Archiver.h"
#include "kivcom/com.h"
#include "playlistops/PlayListTool.h"
#include "playlistops/RestoreObjects.h"

namespace {

using kiv::com::ComPtr;

std::string tagNameOf(IPlayListNode *node) {
    kiv::com::Bstr name;
    node->get_tagName(name.put());
    return name.utf8();
}
using PlayListTool::RestoreInformations;
namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 1400 * 1024;

struct TypeLayout {
    const char *type;
    const char *folder;    // album folder below the data folder
    const char *extension; // book file extension
    const char *key;       // the row field naming the resource file
};
const TypeLayout kTypes[] = {{"PlayList", "Movies", "fpl", "filename"},
                             {"LinkMovie", "LinkMovies", "lm", "movieName"},
                             {"OnAirContents", "OnAirContents", "fc", "filename"},
                             {"RepeatEffect", "RepeatEffect", "re", ""}};

std::string book(const TypeLayout &layout, const std::string &title, const std::string &file) {
    std::string row = "<row><param><key>title</key><value>" + title + "</value></param>";
    if (*layout.key)
        row +=
            std::string("<param><key>") + layout.key + "</key><value>" + file + "</value></param>";
    row += "</row>";
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                       "<attribute><key>type</key><value>") +
           layout.type + "</value></attribute><attribute><key>title</key><value>" + title +
           "</value></attribute></attributes><rows>" + row + "</rows></playListBook>\n";
}

class Workspace {
  public:
    explicit Workspace(int albums) {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        ::setenv("TMPDIR", registry.dir().c_str(), 1);
        CoInitialize(nullptr);
        data = registry.dir() / "home/KIV/Lumora";
        floorSource = registry.dir() / "floor";
        std::string bytes(kFileBytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        for (const TypeLayout &layout : kTypes) {
            fs::create_directories(data / layout.folder);
            for (int i = 0; i < albums; ++i) {
                const std::string title = std::string(layout.type) + std::to_string(i);
                const std::string file = "res/" + title + ".bin";
                const std::string bookName = title + "." + layout.extension;
                const std::string text = book(layout, title, file);
                kiv::bench::writeFile(data / layout.folder / bookName, text);
                if (*layout.key) {
                    bytes[0] = char(i);
                    kiv::bench::writeFile(data / layout.folder / file, bytes);
                }
                // The floor's folders, the first half and all: what the
                // archive holds of each album, its book and its file.
                for (const bool half : {true, false}) {
                    if (half && i >= albums / 2)
                        continue;
                    const fs::path floor = floorSource / (half ? "half" : "all") / layout.folder;
                    kiv::bench::writeFile(floor / bookName, text);
                    if (*layout.key)
                        kiv::bench::writeFile(floor / (title + ".bin"), bytes);
                }
            }
        }
        kiv::bench::writeFile(
            data / "Settings/Profiles/Bench.xml",
            "<Profile><LINKMOVIE_THUMBNAIL_WIDTH>32</LINKMOVIE_THUMBNAIL_WIDTH>"
            "<LINKMOVIE_THUMBNAIL_HEIGHT>24</LINKMOVIE_THUMBNAIL_HEIGHT>"
            "<ON_AIR_CONTENTS_THUMBNAIL_WIDTH>32</ON_AIR_CONTENTS_THUMBNAIL_WIDTH>"
            "<ON_AIR_CONTENTS_THUMBNAIL_HEIGHT>24</ON_AIR_CONTENTS_THUMBNAIL_HEIGHT>"
            "<PLAYLIST_THUMBNAIL_WIDTH>32</PLAYLIST_THUMBNAIL_WIDTH>"
            "<PLAYLIST_THUMBNAIL_HEIGHT>24</PLAYLIST_THUMBNAIL_HEIGHT>"
            "<MOVIE_PLAYLIST_PATH>MyLists/PlayList</MOVIE_PLAYLIST_PATH>"
            "<LINKMOVIE_PLAYLIST_PATH>MyLists/LinkMovie</LINKMOVIE_PLAYLIST_PATH>"
            "<REPEATEFFECT_PLAYLIST_PATH>MyLists/RepeatEffect</REPEATEFFECT_PLAYLIST_PATH>"
            "<ON_AIR_CONTENTS_PLAYLIST_PATH>MyLists/OnAirContents</ON_AIR_CONTENTS_PLAYLIST_PATH>"
            "</Profile>");
        for (const char *folder : {"MyLists/PlayList", "MyLists/LinkMovie", "MyLists/RepeatEffect",
                                   "MyLists/OnAirContents"})
            fs::create_directories(data / folder);
        kiv::bench::writeFile(data / "Settings/Server/ProfileConfig.xml",
                              "<ProfileConfig><PROFILE_PATH>Settings/Profiles/Bench.xml"
                              "</PROFILE_PATH></ProfileConfig>");
        ok = registry.ok() && app.createDataFolderObject(0) && app.loadSettings() &&
             app.createDatabase();
        if (!ok)
            return;
        library = app.initLibrary();
        ok = bool(library);
        if (!ok)
            return;
        app.setLibrary(library.get());
        tool = std::make_unique<CPlayListTool>(app);
        m_total = albums;
        for (const TypeLayout &layout : kTypes)
            for (int i = 0; i < albums; ++i) {
                ComPtr<IPlayListBook> found = tool->getBook(library.get(), layout.type, "title",
                                                            layout.type + std::to_string(i));
                if (!found) {
                    ok = false;
                    std::fprintf(stderr, "album %s%d was not loaded\n", layout.type, i);
                    return;
                }
                held.push_back(found);
                infos.push_back({layout.type, found.get(), ""});
            }
        initial = folders();
        // The set-up leaves some hundreds of megabytes unwritten; let them
        // reach the disk now rather than in the middle of a timed case,
        // where the restore's syncs would wait behind them.
        ::sync();
    }

    // The folders holding resource files below the type folders now, to
    // tell the imports' folders ("_Import/<time>") from those they lie in.
    std::vector<fs::path> folders() const {
        std::vector<fs::path> result;
        for (const TypeLayout &layout : kTypes)
            for (const auto &entry : fs::recursive_directory_iterator(data / layout.folder))
                if (entry.is_directory() &&
                    std::any_of(fs::directory_iterator(entry.path()), fs::directory_iterator(),
                                [](const fs::directory_entry &each) {
                                    return each.is_regular_file();
                                }))
                    result.push_back(entry.path());
        return result;
    }

    // The first `albums` albums of each type.
    std::vector<PlayListTool::ArchiveInformation> chosen(int albums) const {
        std::vector<PlayListTool::ArchiveInformation> result;
        for (const auto &info : infos)
            if (std::stoi(
                    std::string(tagNameOf(info.book)).substr(std::strlen(info.type.c_str()))) <
                albums)
                result.push_back(info);
        return result;
    }

    bool archiveAndRestore(int albums) {
        const std::string out = (registry.dir() / "out.qar").string();
        if (tool->archive(0, out, library.get(), chosen(albums)) != 0)
            return false;
        CPlayListRestoreObjects stages;
        CPlayListRestoreObjectFactory factory(app);
        CPlayListRestoreObject *stage = factory.createArchiveFile(library.get(), out);
        stages.push(stage);
        CPlayListRestoreObject *list = stage->createNext();
        if (!stages.push(list))
            return false;
        std::string folder, merges;
        list->getTemporaryFolder(folder);
        list->getMergeInformation(merges);
        KIVArchiver::CSimpleArchive archiver;
        CRestorePlayListFilter filter(true);
        CRestoreExtractionListener listener(folder);
        if (!archiver.extract(out, folder, &filter, &listener))
            return false;
        RestoreInformations *entries = nullptr;
        list->getRestoreInformations(entries);
        for (auto &entry : *entries)
            entry.nMethod = PlayListTool::rmOverWrite;
        if (!tool->restore(library.get(), folder, merges, entries))
            return false;
        // The restored books replace the ones chosen next time.
        held.clear();
        infos.clear();
        for (const TypeLayout &layout : kTypes)
            for (int i = 0; i < m_total; ++i) {
                held.push_back(tool->getBook(library.get(), layout.type, "title",
                                             layout.type + std::to_string(i)));
                infos.push_back({layout.type, held.back().get(), ""});
            }
        return true;
    }

    // The folder the floor extracts into: emptied, untimed, before each run,
    // as the restore's import folders of the run before are removed untimed.
    fs::path floorTarget() const { return registry.dir() / "floor-out"; }
    void clearFloorTarget() const {
        fs::remove_all(floorTarget());
        fs::create_directories(floorTarget());
    }

    bool archiverOnly(int albums) {
        const fs::path source = floorSource / (albums < m_total ? "half" : "all");
        const fs::path out = registry.dir() / "floor.qar";
        const fs::path target = floorTarget();
        KIVArchiver::CSimpleArchive archiver;
        KIVArchiver::CLzhElements elements;
        return archiver.addFolder(&elements, nullptr, source.string(), source.string()) &&
               archiver.create(out.string(), &elements, nullptr) &&
               archiver.extract(out.string(), target.string(), nullptr, nullptr);
    }

    kiv::bench::Registry registry{"kiv-archive-restore-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    fs::path data, floorSource;
    CLumoraPlayer2App app;
    ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CPlayListTool> tool;
    std::vector<ComPtr<IPlayListBook>> held;
    std::vector<PlayListTool::ArchiveInformation> infos;
    std::vector<fs::path> initial;
    bool ok = false;

  private:
    int m_total = 50;
};

Workspace &workspace() {
    static Workspace instance(50);
    return instance;
}

void archiveRestore(benchmark::State &state) {
    Workspace &w = workspace();
    const int albums = int(state.range(0));
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    // Each restore moves the files into new import folders and leaves the
    // folders of the run before without references: those go, untimed.
    const std::vector<fs::path> &initial = w.initial;
    auto contains = [](const std::vector<fs::path> &list, const fs::path &path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    std::vector<fs::path> before = w.folders();
    // Answers whether the run brought every resource file of the restored
    // albums into its new folders.
    auto cleanUp = [&] {
        const std::vector<fs::path> now = w.folders();
        std::ptrdiff_t brought = 0;
        for (const fs::path &folder : now) {
            if (!contains(before, folder))
                brought += std::distance(fs::directory_iterator(folder), fs::directory_iterator());
            else if (!contains(initial, folder))
                fs::remove_all(folder);
        }
        before = w.folders();
        // An import folder is named after its second, so a restore within
        // the second of the one before waits for the next; no one restores
        // twice a second, and the next run starts on a second of its own.
        std::this_thread::sleep_until(
            std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()));
        return brought >= std::ptrdiff_t(albums) * 3;
    };
    if (!w.archiveAndRestore(albums)) {
        state.SkipWithError("archive or restore failed");
        return;
    }
    if (!cleanUp()) {
        state.SkipWithError("the restore brought back too few resource files");
        return;
    }
    for (auto _ : state) {
        if (!w.archiveAndRestore(albums)) {
            state.SkipWithError("archive or restore failed");
            return;
        }
        state.PauseTiming();
        const bool whole = cleanUp();
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the restore brought back too few resource files");
            return;
        }
    }
}

void archiverFloor(benchmark::State &state) {
    Workspace &w = workspace();
    const int albums = int(state.range(0));
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    w.clearFloorTarget();
    if (!w.archiverOnly(albums)) {
        state.SkipWithError("the set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        w.clearFloorTarget();
        state.ResumeTiming();
        if (!w.archiverOnly(albums)) {
            state.SkipWithError("the archiver failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(archiveRestore)
    ->Arg(25)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Iterations(1);
BENCHMARK(archiverFloor)
    ->Arg(25)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Iterations(1);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // The restore imports and retitles every book and puts every file and folder on disk before
    // its journal's mark; the archiver's floor does neither. 1.3 held before the restore's syncs;
    // with them, and with the journal that makes a restore whole or nothing, the limit is 1.8.
    kiv::bench::RatioReporter reporter({
        {"archive and restore of 4 types x 50 albums / archiver create and extract",
         "archiveRestore/50", "archiverFloor/50", 1.8},
        {"archive and restore of 4 types x 25 albums / archiver create and extract",
         "archiveRestore/25", "archiverFloor/25", 1.8},
    });
    reporter.setDerived([](kiv::bench::RatioReporter &r) {
        const auto small = r.value("archiveRestore/25"), large = r.value("archiveRestore/50");
        if (small && large && *small > 0)
            kiv::bench::RatioReporter::print(
                "archive and restore time at 50 / at 25 albums per type", *large / *small, 2.3);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
