// Export and import of books, in the same run as the work underneath them.
//   floor/R         - a book of R rows loaded as a record set and saved: the
//                     least any export or import of it does
//   vjExport/R      - kivVJPlayList.exportBook of an album of R rows with
//                     every resource path replaced
//   vjImport/R      - createTemporaryBook and importBookForAlbum of an
//                     exported book of R rows
//   toolExport/R    - CPlayListTool::export_ of that album (its resource
//                     files absent): measuring, naming, exportBook
//   toolImport/R    - CPlayListTool::importBook of the exported book (files
//                     absent), with a silent updater and no reference count
//   copyFloor       - cp of 200 files of 1 MB into a new folder, then each
//                     copy and the folder flushed to disk
//   toolExportFiles - export of an album naming those 200 files
//   toolImportFiles - import of that export, copying the 200 files in
// Each run undoes its work untimed; one untimed warm-up precedes each
// benchmark, five repetitions follow and their medians are compared.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/PlayListTool.h"

// Times the export and import of play list books at three depths, the record store, kivVJ and
// CPlayListTool, and sets each layer's time against the one below it. The benchmarks share one
// Workspace, which holds the generated books, the application object and the open library. A
// benchmark prepares its input, calls its local once lambda untimed, then calls it again in the
// timed loop. The imports read a book that exported() writes on first need, and Workspace::forget
// takes the result out again so that the next run meets the same library. main feeds the timings
// to a reporter that prints the ratios.
extern char **environ;

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

// Sizes the Files book, the clips on disk, the cp command line and the item counts together, so
// these stay in step. The ratio labels in main spell out 200 files of 1 MB and have to be changed
// by hand.
constexpr int kFiles = 200;
constexpr std::size_t kFileSize = 1 << 20;

// Builds a book as text. Row 12 with folder "clips" gets the title "row 12", the filename
// "clips/clip12.swf", and "author 2" and "genre 2". Nothing is escaped, so title and folder must
// not contain characters that XML reserves.
std::string bookXml(const std::string &title, int rows, const std::string &folder) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                      "<attribute><key>type</key><value>PlayList</value></attribute>"
                      "<attribute><key>title</key><value>" +
                      title + "</value></attribute></attributes><rows>";
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        xml += "<row>";
        // Every keyword gets a param in every row, with an empty value where no case below
        // applies, so all rows have the same set of columns.
        for (const char *keyword : kiv::bench::PlayListKeywords) {
            const std::string key = keyword;
            std::string value;
            if (key == "title")
                value = "row " + n;
            else if (key == "filename")
                value = folder + "/clip" + n + ".swf";
            else if (key == "author" || key == "genre")
                value = key + " " + std::to_string(r % 10);
            // The remainder by 10 above leaves just ten different authors and ten genres however
            // many rows there are, so the number of distinct values does not grow with the book.
            xml += "<param><key>" + key + "</key><value>" + value + "</value></param>";
        }
        xml += "</row>";
    }
    return xml + "</rows></playListBook>\n";
}

// Runs a program found through PATH and waits for it. A failed start, a non-zero exit code and
// death by a signal all give false.
bool run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    // posix_spawnp wants pointers to non-const char. They point into the strings of argv, which
    // outlive the call, and the list has to end with a null pointer.
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Forces one file or folder to disk. fsync needs only an open descriptor, so read-only flags are
// enough; a path that cannot be opened is passed over without a report.
void flush(const fs::path &path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The shared fixture: a private data folder filled with generated books, and the application and
// library opened on it. The constructor does not throw for a failed application step but leaves ok
// false, which ready() turns into a skipped benchmark.
class Workspace {
  public:
    // The order matters: the environment variable is set before the first call on app, and the
    // books, clips and settings are on disk before the settings are loaded and the library is
    // opened.
    Workspace() {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        CoInitialize(nullptr);
        data = registry.dir() / "home/KIV/Lumora";
        out = registry.dir() / "out";
        fs::create_directories(out);
        for (const char *folder :
             {"Movies", "LinkMovies", "RepeatEffect", "OnAirContents", "MyLists/PlayList",
              "MyLists/LinkMovie", "MyLists/RepeatEffect", "MyLists/OnAirContents"})
            fs::create_directories(data / folder);
        // These rows name files under "clips", a folder that is not created, so exports and
        // imports of the two books measure work on rows and not the copying of files.
        for (int rows : {5000, 50000})
            kiv::bench::writeFile(data / "Movies" / ("rows" + std::to_string(rows) + ".fpl"),
                                  bookXml("Rows" + std::to_string(rows), rows, "clips"));
        // The filenames in this book, "big/clip0.swf" to "big/clip199.swf", match the clips
        // written just below under Movies/big, so here the resources do exist.
        kiv::bench::writeFile(data / "Movies/files.fpl", bookXml("Files", kFiles, "big"));
        const std::string megabyte(kFileSize, 'm');
        for (int f = 0; f < kFiles; ++f)
            kiv::bench::writeFile(data / "Movies/big" / ("clip" + std::to_string(f) + ".swf"),
                                  megabyte);
        // The four paths in the profile repeat the MyLists folders created above; a change to one
        // side needs the same change on the other. ProfileConfig.xml then names this profile by
        // its path relative to the data folder.
        kiv::bench::writeFile(
            data / "Settings/Profiles/Bench.xml",
            "<Profile><MOVIE_PLAYLIST_PATH>MyLists/PlayList</MOVIE_PLAYLIST_PATH>"
            "<LINKMOVIE_PLAYLIST_PATH>MyLists/LinkMovie</LINKMOVIE_PLAYLIST_PATH>"
            "<REPEATEFFECT_PLAYLIST_PATH>MyLists/RepeatEffect</REPEATEFFECT_PLAYLIST_PATH>"
            "<ON_AIR_CONTENTS_PLAYLIST_PATH>MyLists/OnAirContents</ON_AIR_CONTENTS_PLAYLIST_PATH>"
            "</Profile>");
        kiv::bench::writeFile(data / "Settings/Server/ProfileConfig.xml",
                              "<ProfileConfig><PROFILE_PATH>Settings/Profiles/Bench.xml"
                              "</PROFILE_PATH></ProfileConfig>");
        // The chain stops at the first step that fails, so no step runs on an application whose
        // earlier set-up did not succeed. The library pointer then stays empty.
        ok = registry.ok() && app.createDataFolderObject(0) && app.loadSettings() &&
             app.createDatabase();
        if (!ok)
            return;
        app.createPlayListSetManager();
        library = app.initLibrary();
        ok = bool(library);
        if (ok)
            app.setLibrary(library.get());
    }

    // Looks the album up by its title. The result can be empty, which vjExport checks before it
    // goes on.
    ComPtr<IPlayListBook> album(const std::string &title) {
        CPlayListTool tool(app);
        return tool.getBook(library.get(), "PlayList", "title", title);
    }

    // Takes an imported album out of the library and off the disk.
    void forget(IPlayListBook *book, const std::string &title) {
        // The book may be null after a failed import; the matches by name and the removal of files
        // still apply then, so leftovers do not reach the next run.
        CPlayListTool tool(app);
        for (const char *shelfName : {"path", "title", "author", "genre"}) {
            ComPtr<IPlayListShelf> shelf = tool.getShelf(library.get(), "PlayList", shelfName);
            ComPtr<IPlayListBooks> books;
            shelf->get_books(books.put());
            LONG count = 0;
            books->get_count(&count);
            // The books to remove are collected first and removed in a second loop, because
            // removing during the walk could shift the indexes that get_item is called with.
            std::vector<ComPtr<IPlayListBook>> doomed;
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IPlayListBook> each;
                books->get_item(i, each.put());
                Bstr tag;
                each->get_tagName(tag.put());
                const std::string name = tag.utf8();
                const std::string shelfTag = shelfName;
                // The classification shelves are cleared, as a new library
                // would make them again.
                if (shelfTag == "author" || shelfTag == "genre" || each.get() == book ||
                    name.starts_with(title + "(") || name.starts_with("Exported"))
                    doomed.push_back(each);
            }
            for (auto &each : doomed) {
                ComPtr<IPlayListBook> removed;
                books->remove(each.get(), removed.put());
            }
        }
        // Only entries directly in Movies are looked at, and the generated books there start with
        // "rows" or "files", so they are kept. The _Import folder goes as a whole, with any clips
        // copied into it.
        for (const auto &entry : fs::directory_iterator(data / "Movies"))
            if (entry.path().filename().string().starts_with("Exported"))
                fs::remove(entry.path());
        fs::remove_all(data / "Movies/_Import");
    }

    // Declared first because the constructor body needs its folder and because members are
    // destroyed in reverse order: the library is released before app, and app before the registry.
    kiv::bench::Registry registry{"kiv-bookfiles-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    fs::path data;
    fs::path out;
    CLumoraPlayer2App app;
    ComPtr<IPlayListLibrary> library;
    bool ok = false;
};

// The fixture is built on the first call, and the benchmarks make that call ahead of their timed
// loop, so its cost is in no measurement. A failed set-up is not tried again, since the same
// instance is returned.
Workspace &workspace() {
    static Workspace instance;
    return instance;
}

// Stops a benchmark whose workspace could not be set up.
bool ready(benchmark::State &state, Workspace &w) {
    // SkipWithError marks the run as failed but does not leave the function, so the caller has to
    // return when this gives false.
    if (!w.ok)
        state.SkipWithError("the set-up failed");
    return w.ok;
}

// Must give the same titles as the constructor writes into the books, such as "Rows5000", as
// albums are looked up by them.
std::string rowsTitle(int rows) {
    return "Rows" + std::to_string(rows);
}

// The exported book of an album, made once, for the imports.
fs::path exported(Workspace &w, const std::string &title) {
    // One folder per title keeps the exports apart, since they all use the file name Exported.fpl.
    // The folders lie outside both data and out, so neither forget nor the clean-up of the export
    // benchmarks deletes them.
    const fs::path folder = w.registry.dir() / ("exported-" + title);
    const fs::path file = folder / "Exported.fpl";
    // The file's presence is the cache: later repetitions, and the other import benchmark, reuse
    // the same export.
    if (fs::exists(file))
        return file;
    fs::create_directories(folder);
    CPlayListTool tool(w.app);
    // The pointer returned by album() is a temporary that lives until the end of this full
    // expression, so the raw pointer taken from it stays valid throughout the call.
    tool.export_(file.string(), w.library.get(), {"PlayList", w.album(title).get(), ""});
    return file;
}

// The baseline for the kivVJ ratios: it reads the same generated file that the album came from and
// writes it back, with no library involved.
void floor(benchmark::State &state) {
    Workspace &w = workspace();
    if (!ready(state, w))
        return;
    const int rows = int(state.range(0));
    const fs::path file = w.data / "Movies" / ("rows" + std::to_string(rows) + ".fpl");
    const fs::path schema = fs::path(KIV_SOURCE_DIR) / "app/Settings/PlayList/playlist_scheme.xml";
    auto once = [&] {
        ComPtr<IKWBRecordSet> records;
        w.app.getDatabase()->createRecordSet(records.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        records->loadFile(Bstr::fromUtf8(schema.string()), Bstr::fromUtf8(file.string()), &ok);
        records->saveSource(Bstr::fromUtf8((w.out / "floor.fpl").string()), &ok);
        return ok == VARIANT_TRUE;
    };
    // This warm-up sits in the function body, which is entered again for each repetition, so each
    // repetition has its own untimed run first.
    once();
    for (auto _ : state)
        if (!once())
            state.SkipWithError("the record store failed");
    state.SetItemsProcessed(state.iterations() * rows);
}

void vjExport(benchmark::State &state) {
    Workspace &w = workspace();
    if (!ready(state, w))
        return;
    const int rows = int(state.range(0));
    ComPtr<IPlayListBook> album = w.album(rowsTitle(rows));
    if (!album) {
        state.SkipWithError("no album");
        return;
    }
    auto replacements =
        kiv::bench::create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    // Each pair gives the new path first and then the path the album holds, which must match the
    // "clips" names from bookXml. The list is filled before the loop, so building it is not timed.
    for (int r = 0; r < rows; ++r) {
        ComPtr<_VJPLReplacementResource> added;
        replacements->add(Bstr::fromUtf8("Exported.files/clip" + std::to_string(r) + ".swf"),
                          Bstr::fromUtf8("clips/clip" + std::to_string(r) + ".swf"), added.put());
    }
    ComPtr<_VJPLCreationParameter> type = w.app.getCreationParameter("PlayList");
    auto once = [&] {
        VARIANT_BOOL ok = VARIANT_FALSE;
        w.app.getVJPlayList()->exportBook(
            Bstr::fromUtf8(w.out.string()), Bstr::fromUtf8("Exported.fpl"), Bstr::fromUtf8(""),
            w.library.get(), album.get(), type.get(), replacements.get(), &ok);
        fs::remove(w.out / "Exported.fpl");
        return ok == VARIANT_TRUE;
    };
    once();
    for (auto _ : state)
        if (!once())
            state.SkipWithError("the export failed");
    state.SetItemsProcessed(state.iterations() * rows);
}

void toolExport(benchmark::State &state) {
    Workspace &w = workspace();
    if (!ready(state, w))
        return;
    const int rows = int(state.range(0));
    // An argument of 0 selects the Files album, whose clips exist, in place of a generated album
    // of that many rows. The item count at the end then uses kFiles.
    const std::string title = rows > 0 ? rowsTitle(rows) : "Files";
    ComPtr<IPlayListBook> album = w.album(title);
    auto once = [&](bool timed) {
        CPlayListTool tool(w.app);
        const int result = tool.export_((w.out / "Exported.fpl").string(), w.library.get(),
                                        {"PlayList", album.get(), ""});
        // Timing may only be paused inside the benchmark loop; the warm-up runs before it starts,
        // so it passes false and skips both calls.
        if (timed)
            state.PauseTiming();
        fs::remove(w.out / "Exported.fpl");
        fs::remove_all(w.out / "Exported.files");
        if (timed)
            state.ResumeTiming();
        return result == 0;
    };
    once(false);
    for (auto _ : state)
        if (!once(true))
            state.SkipWithError("the export failed");
    state.SetItemsProcessed(state.iterations() * (rows > 0 ? rows : kFiles));
}

void vjImport(benchmark::State &state) {
    Workspace &w = workspace();
    if (!ready(state, w))
        return;
    const int rows = int(state.range(0));
    const fs::path file = exported(w, rowsTitle(rows));
    auto replacements =
        kiv::bench::create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    // Here the second path is the one in the exported book, "Exported.files/clip0.swf" and so on,
    // and the first is the place under _Import that it is changed to.
    for (int r = 0; r < rows; ++r) {
        ComPtr<_VJPLReplacementResource> added;
        replacements->add(
            Bstr::fromUtf8("_Import/20101231235959/clip" + std::to_string(r) + ".swf"),
            Bstr::fromUtf8("Exported.files/clip" + std::to_string(r) + ".swf"), added.put());
    }
    // An import takes two steps: the file is read into a temporary book, and that book is then
    // added to the library with its paths replaced. Both are timed; taking the album out again is
    // not.
    auto once = [&](bool timed) {
        ComPtr<_kivVJPlayList> manager = w.app.getVJPlayList();
        ComPtr<IPlayListBook> temporary;
        manager->createTemporaryBook(Bstr::fromUtf8(file.string()),
                                     w.app.getCreationParameters().get(), w.library.get(),
                                     temporary.put());
        ComPtr<IPlayListBook> imported;
        manager->importBookForAlbum(Bstr::fromUtf8(w.data.string()),
                                    w.app.getCreationParameters().get(), replacements.get(),
                                    w.library.get(), temporary.get(), Bstr::fromUtf8(file.string()),
                                    Bstr::fromUtf8(""), imported.put());
        if (timed)
            state.PauseTiming();
        w.forget(imported.get(), rowsTitle(rows));
        if (timed)
            state.ResumeTiming();
        return bool(imported);
    };
    once(false);
    for (auto _ : state)
        if (!once(true))
            state.SkipWithError("the import failed");
    state.SetItemsProcessed(state.iterations() * rows);
}

void toolImport(benchmark::State &state) {
    Workspace &w = workspace();
    if (!ready(state, w))
        return;
    const int rows = int(state.range(0));
    const std::string title = rows > 0 ? rowsTitle(rows) : "Files";
    const fs::path file = exported(w, title);
    CPlayListInnerResourceUpdaterNull updater;
    // The tool and the shelf lookup are inside the timed part, so the figure covers a whole import
    // as a caller would make it, while the updater is shared by all runs.
    auto once = [&](bool timed) {
        CPlayListTool tool(w.app);
        ComPtr<IPlayListShelf> shelf = tool.getShelf(w.library.get(), "PlayList", "title");
        ComPtr<IPlayListBook> imported =
            tool.importBook(file.string(), file.parent_path().string(), w.library.get(),
                            shelf.get(), nullptr, &updater, "");
        if (timed)
            state.PauseTiming();
        w.forget(imported.get(), title);
        if (timed)
            state.ResumeTiming();
        return bool(imported);
    };
    once(false);
    for (auto _ : state)
        if (!once(true))
            state.SkipWithError("the import failed");
    state.SetItemsProcessed(state.iterations() * (rows > 0 ? rows : kFiles));
}

void copyFloor(benchmark::State &state) {
    Workspace &w = workspace();
    if (!ready(state, w))
        return;
    std::vector<std::string> argv = {"cp"};
    for (int f = 0; f < kFiles; ++f)
        argv.push_back((w.data / "Movies/big" / ("clip" + std::to_string(f) + ".swf")).string());
    const fs::path target = w.out / "copies";
    argv.push_back(target.string());
    auto once = [&](bool timed) {
        // cp needs an existing folder as its last argument when it is given several sources. The
        // folder is removed after each run, so it is made anew here.
        fs::create_directory(target);
        bool ok = run(argv);
        for (int f = 0; f < kFiles; ++f)
            flush(target / ("clip" + std::to_string(f) + ".swf"), O_RDONLY);
        // The folder is flushed after its files, because fsync on a file does not by itself
        // guarantee that the file's entry in the folder has reached the disk.
        flush(target, O_RDONLY | O_DIRECTORY);
        if (timed)
            state.PauseTiming();
        fs::remove_all(target);
        if (timed)
            state.ResumeTiming();
        return ok;
    };
    once(false);
    for (auto _ : state)
        if (!once(true))
            state.SkipWithError("cp failed");
    state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

// With one iteration and five repetitions, each size is timed five times, and the median is taken
// over single runs. Only the aggregates are reported.
#define BOOK_BENCH(name)                                                                           \
    BENCHMARK(name)                                                                                \
        ->Arg(5000)                                                                                \
        ->Arg(50000)                                                                               \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1)                                                                            \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true)
BOOK_BENCH(floor);
BOOK_BENCH(vjExport);
BOOK_BENCH(toolExport);
BOOK_BENCH(vjImport);
BOOK_BENCH(toolImport);
// The second argument is a place for extra calls in the chain, and copyFloor leaves it empty.
// Three iterations in five repetitions make 15 timed copies.
#define FILES_BENCH(name, ...)                                                                     \
    BENCHMARK(name)                                                                                \
    __VA_ARGS__->Unit(benchmark::kMillisecond)                                                     \
        ->Iterations(3)                                                                            \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true)
FILES_BENCH(copyFloor, );
// The same function is registered a second time under its own name, so that the run over real
// files is kept apart from the runs over rows. Its argument 0 still becomes part of the name,
// hence "toolExportFiles/0" in main.
BENCHMARK(toolExport)
    ->Name("toolExportFiles")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(toolImport)
    ->Name("toolImportFiles")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    // Initialize removes the flags it knows from this argument list, so the check for unrecognized
    // arguments must use the same list afterwards.
    kiv::bench::InterleavedArguments arguments(argc, argv);
    benchmark::Initialize(arguments.argc(), arguments.argv());
    if (benchmark::ReportUnrecognizedArguments(*arguments.argc(), arguments.argv()))
        return 1;
    using Ratio = kiv::bench::RatioReporter::Ratio;
    // The names must match the registered benchmarks and their arguments. The bounds build on each
    // other: kivVJ within 3 times the record store and the tool within 1.2 times kivVJ put the
    // tool within 3.6 times the record store.
    kiv::bench::RatioReporter reporter({
        Ratio{"kivVJ exportBook 5000 rows vs record store", "vjExport/5000", "floor/5000", 3},
        Ratio{"kivVJ exportBook 50000 rows vs record store", "vjExport/50000", "floor/50000", 3},
        Ratio{"kivVJ import 5000 rows vs record store", "vjImport/5000", "floor/5000", 3},
        Ratio{"kivVJ import 50000 rows vs record store", "vjImport/50000", "floor/50000", 3},
        Ratio{"tool export 5000 rows vs kivVJ exportBook", "toolExport/5000", "vjExport/5000", 1.2},
        Ratio{"tool export 50000 rows vs kivVJ exportBook", "toolExport/50000", "vjExport/50000",
              1.2},
        Ratio{"tool import 5000 rows vs kivVJ import", "toolImport/5000", "vjImport/5000", 1.2},
        Ratio{"tool import 50000 rows vs kivVJ import", "toolImport/50000", "vjImport/50000", 1.2},
        Ratio{"export of 200 files of 1 MB vs cp and sync", "toolExportFiles/0", "copyFloor", 1.5},
        Ratio{"import of 200 files of 1 MB vs cp and sync", "toolImportFiles/0", "copyFloor", 1.5},
    });
    reporter.setDerived([](kiv::bench::RatioReporter &r) {
        // Time per row at 50,000 against 5,000: a linear cost keeps 1.
        for (const char *name : {"vjExport", "vjImport", "toolExport", "toolImport"}) {
            // Example: 100 ms for 5,000 rows is 0.02 ms a row and 1,100 ms for 50,000 is 0.022,
            // which gives 1.1. A name without a value, or a zero time, prints no line and avoids
            // dividing by zero.
            const auto small = r.value(std::string(name) + "/5000");
            const auto large = r.value(std::string(name) + "/50000");
            if (small && large && *small > 0)
                kiv::bench::RatioReporter::print(std::string(name) + " time per row 50000 vs 5000",
                                                 (*large / 50000) / (*small / 5000), 1.25);
        }
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The exit code does not depend on the ratios: main returns 0 after a run even when a bound is
    // exceeded, so the printed lines have to be read.
    return 0;
}
