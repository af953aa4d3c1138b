// The link-movie importer against the copies it is made of, in the same run:
// 50, 200 and 800 SWF files of 1 MB lying outside the type's folder are
// imported into a new my list (thumbnails drawn by the renderer's test
// double), or just copied with fsync into a fresh folder of the same file
// system.
//   importLinkMovies - CPlayListLinkMovieImporter: copies, rows, movie sizes,
//                      thumbnails and reference counts
//   copyFloor        - each file read and written to a new file, flushed
// A run gets a fresh my list and import folder, made and cleared untimed,
// and starts on a quiet disk: what earlier runs (or the set-up) left for the
// disk to write or free is flushed untimed first, so that neither side pays
// for the other. One untimed warm-up, then five repetitions of one run, the
// repetitions of both sides interleaved at random so that the disk's other
// users weigh on both alike; the medians are compared at 200 files, and the
// importer's time per file at 800 files against that at 50.
//
// The importer's thumbnails (one small JPEG beside each copy) are its own
// work on top of the copies: they are flushed side by side with them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "kivshell/clock.h"
#include "playlistops/FilePathEnumerator.h"
#include "playlistops/PlayListImporter.h"
#include "playlistops/PlayListTool.h"
#include "templates/MoviePageBuilder.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 1 << 20;

// An uncompressed SWF header of 320 x 240 pixels padded to 1 MB.
std::string movieBytes() {
    // RECT with 16-bit fields: 0, 6400, 0, 4800 twips.
    std::string movie("FWS\x08\0\0\0\0\x80\x00\x06\x40\x00\x00\x02\x58\x00\x00\x18\x01\x00", 21);
    const auto length = std::uint32_t(kFileBytes);
    for (int i = 0; i < 4; ++i)
        movie[4 + i] = char(length >> 8 * i & 0xFF);
    movie.resize(kFileBytes, '\0');
    return movie;
}

class SilentWindows : public CPlayListImporterWindowsInterface {
  public:
    bool getOpenFileNames(const FileDialogRequest &, std::vector<std::string> &) override {
        return false;
    }
    void showMessage(std::string_view) override {}
    std::unique_ptr<CProgressUI> createProgress(bool) override {
        return std::make_unique<CNullProgressDlg>();
    }
    std::unique_ptr<CMoviePageBuilder> createMoviePageBuilder(std::string_view) override {
        return nullptr;
    }
};

class Workspace {
  public:
    Workspace() {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        ::setenv("KIV_FLASH_RENDERER", "fake", 1);
        CoInitialize(nullptr);
        data = registry.dir() / "home/KIV/Lumora";
        kiv::bench::writeFile(data / "Settings/Profiles/Bench.xml",
                              "<Profile><LINKMOVIE_PLAYLIST_PATH>MyLists/LinkMovie"
                              "</LINKMOVIE_PLAYLIST_PATH>"
                              "<LINKMOVIE_IMPORT_PATH>LinkMovies/Import</LINKMOVIE_IMPORT_PATH>"
                              "<LINKMOVIE_THUMBNAIL_WIDTH>96</LINKMOVIE_THUMBNAIL_WIDTH>"
                              "<LINKMOVIE_THUMBNAIL_HEIGHT>72</LINKMOVIE_THUMBNAIL_HEIGHT>"
                              "</Profile>");
        kiv::bench::writeFile(data / "Settings/Server/ProfileConfig.xml",
                              "<ProfileConfig><PROFILE_PATH>Settings/Profiles/Bench.xml"
                              "</PROFILE_PATH></ProfileConfig>");
        for (const char *folder :
             {"MyLists/LinkMovie", "LinkMovies", "Movies", "RepeatEffect", "OnAirContents"})
            fs::create_directories(data / folder);
        const std::string movie = movieBytes();
        for (int i = 0; i < 800; ++i)
            kiv::bench::writeFile(sources / ("movie" + std::to_string(i) + ".swf"), movie);
        ok = registry.ok() && app.createDataFolderObject(0) && app.loadSettings() &&
             app.createDatabase();
        if (!ok)
            return;
        library = app.initLibrary();
        if (!library) {
            ok = false;
            std::fprintf(stderr, "the library was not built\n");
            return;
        }
        app.setLibrary(library.get());
        tool = std::make_unique<CPlayListTool>(app);
        rowTemplate = tool->getBookAt(library.get(), "LinkMovie", "newrow", 0);
        app.getNamedParameterMaps()->getNamedItem(Bstr::fromUtf8("LinkMovie"), map.put());
        ok = rowTemplate && map;
        if (!ok)
            std::fprintf(stderr, "no new-row template or parameter map\n");
    }

    std::vector<std::string> files(int count) const {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back((sources / ("movie" + std::to_string(i) + ".swf")).string());
        return names;
    }

    // A new, empty my list and a clock a second on, so that every run has
    // an import folder of its own.
    ComPtr<IPlayListBook> freshMyList() {
        clock.set(kiv::shell::fromLocalDateTime({2024, 1, 1, 0, 0, ++m_runs}));
        return tool->addBookForPlayList(
            library.get(), tool->getShelf(library.get(), "LinkMovie", "playlist").get(),
            "list " + std::to_string(m_runs), app.getCreationParameter("LinkMovie").get());
    }
    // Clears what a run made and lets the disk finish with it.
    void clearImports() {
        std::error_code ec;
        fs::remove_all(data / "LinkMovies/Import", ec);
        fs::remove_all(copies, ec);
        const int folder = ::open(registry.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::syncfs(folder);
            ::close(folder);
        }
    }

    kiv::bench::Registry registry{"kiv-importer-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    fs::path data;
    fs::path sources = registry.dir() / "sources";
    fs::path copies = registry.dir() / "copies";
    CLumoraPlayer2App app;
    ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CPlayListTool> tool;
    ComPtr<IPlayListBook> rowTemplate;
    ComPtr<_VJPLNamedParameterMap> map;
    kiv::shell::FixedClock clock;
    SilentWindows windows;
    bool ok = false;

  private:
    int m_runs = 0;
};

Workspace &workspace() {
    static Workspace instance;
    return instance;
}

bool importFiles(Workspace &w, IPlayListBook *book, const std::vector<std::string> &names) {
    CPlayListLinkMovieImporter importer(w.app, w.windows, w.clock);
    CFilePathDialogEnumerator files;
    files.initialize(names);
    return importer.importFiles(w.library.get(), book, w.rowTemplate.get(), w.map.get(), files);
}

bool copyFiles(Workspace &w, IPlayListBook *, const std::vector<std::string> &names) {
    fs::create_directories(w.copies);
    std::vector<char> buffer(1 << 16);
    for (const std::string &name : names) {
        const int in = ::open(name.c_str(), O_RDONLY);
        const std::string target = (w.copies / fs::path(name).filename()).string();
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (in < 0 || out < 0)
            return false;
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
            if (::write(out, buffer.data(), std::size_t(got)) != got)
                return false;
        const bool synced = ::fsync(out) == 0;
        ::close(in);
        ::close(out);
        if (!synced)
            return false;
    }
    return true;
}

using Work = bool (*)(Workspace &, IPlayListBook *, const std::vector<std::string> &);

void run(benchmark::State &state, Work work) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    const std::vector<std::string> names = w.files(int(state.range(0)));
    w.clearImports();
    if (!work(w, w.freshMyList().get(), names)) {
        state.SkipWithError("the work failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        w.clearImports();
        ComPtr<IPlayListBook> book = w.freshMyList();
        state.ResumeTiming();
        if (!work(w, book.get(), names)) {
            state.SkipWithError("the work failed");
            return;
        }
    }
    w.clearImports();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void importLinkMovies(benchmark::State &state) {
    run(state, importFiles);
}
void copyFloor(benchmark::State &state) {
    run(state, copyFiles);
}

} // namespace

#define IMPORT_BENCH(name)                                                                         \
    BENCHMARK(name)                                                                                \
        ->ArgName("files")                                                                         \
        ->Arg(50)                                                                                  \
        ->Arg(200)                                                                                 \
        ->Arg(800)                                                                                 \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1)                                                                            \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true)
IMPORT_BENCH(importLinkMovies);
IMPORT_BENCH(copyFloor);

int main(int argc, char **argv) {
    kiv::bench::InterleavedArguments arguments(argc, argv);
    benchmark::Initialize(arguments.argc(), arguments.argv());
    kiv::bench::RatioReporter reporter({
        {"link-movie import of 200 files of 1 MB / copies with fsync", "importLinkMovies/files:200",
         "copyFloor/files:200", 2.0},
    });
    reporter.setDerived([](kiv::bench::RatioReporter &r) {
        const auto small = r.value("importLinkMovies/files:50");
        const auto large = r.value("importLinkMovies/files:800");
        if (small && large && *small > 0)
            kiv::bench::RatioReporter::print("import time per file at 800 files / at 50 files",
                                             (*large / 800) / (*small / 50), 1.5);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
