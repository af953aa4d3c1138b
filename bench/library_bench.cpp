// The player's library set-up at start (CLumoraPlayer2App::initLibrary, then
// setLibrary) against kivVJ's createVJList alone on the same data folder, in
// the same run. Four list types of 50 books (45 albums, 5 my lists) of 200
// rows each; the movies are pictures whose thumbnails were made by a first
// set-up before the timing, so each run finds them present.
//   initAndSetLibrary - the whole set-up: list types described, library
//                       built, movie information and thumbnails checked,
//                       references counted, my lists normalised and ordered,
//                       shelves checked for rows
//   createVJList      - the library built from the same files with the same
//                       creation parameters, nothing else
// Items per second are rows per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "BenchSupport.h"
#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

// Counts the albums and the my lists of one type together: the constructor writes kBooks -
// kMyLists = 45 albums and 5 my lists, so kMyLists must not exceed kBooks.
constexpr int kBooks = 50;
constexpr int kMyLists = 5;
constexpr int kRows = 200;
// Pictures per movie folder. Rows take them in turn by r % kPictures, so with 200 rows each
// picture is named by 20 rows of a book.
constexpr int kPictures = 10;

// What the generator needs to write one list type's files. The table below fills it by position,
// so the order of the fields matters. movieKey and movieFolder must be both set or both null:
// book() tests only the first, the Workspace constructor only the second.
struct Type {
    const char *name, *folder, *myLists, *extension, *movieKey, *movieFolder;
    // The params of a row, written in this order; a keyword that book() has no value for is still
    // written, as a bare key.
    std::vector<const char *> keywords;
};

// Built once on the first call, so the reference stays valid for the whole run. kAllRows counts
// four types by hand and must follow if an entry is added or removed.
const std::vector<Type> &types() {
    static const std::vector<Type> all = {
        {"PlayList",
         "Movies",
         "MyLists/PlayList",
         "fpl",
         "filename",
         "clips",
         {"title", "filename", "scene", "frameLabel", "author", "genre", "creationDate",
          "totalFrame", "type", "thumbnailFile", "thumbnailFileFrame", "path", "thumbnailJPGPath",
          "thumbnailDIBPath"}},
        {"LinkMovie",
         "LinkMovies",
         "MyLists/LinkMovie",
         "lm",
         "movieName",
         "shapes",
         {"title", "movieName", "gatherX", "gatherY", "author", "genre", "creationDate",
          "representationFrame", "type", "path", "movieWidth", "movieHeight", "movieOffsetX",
          "movieOffsetY", "thumbnailJPGPath", "thumbnailDIBPath", "resizeWidth", "resizeHeight"}},
        {"RepeatEffect",
         "RepeatEffect",
         "MyLists/RepeatEffect",
         "re",
         nullptr,
         nullptr,
         {"title", "name", "value", "count", "author", "genre", "creationDate", "type", "path"}},
        {"OnAirContents",
         "OnAirContents",
         "MyLists/OnAirContents",
         "fc",
         "filename",
         "lobby",
         {"title", "filename", "author", "genre", "creationDate", "type", "path", "thumbnailFile",
          "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"}},
    };
    return all;
}

// Returns the XML of one book of kRows rows. moviePrefix leads from the book's own folder to the
// type's folder: "" for an album, which lies in it, and "../../Movies/" for a PlayList my list,
// giving "../../Movies/clips/picture3.jpg" for row 3. Texts go into the XML unescaped, so they
// must hold no markup characters.
std::string book(const Type &type, const std::string &title, const std::string &moviePrefix) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                      "<attribute><key>type</key><value>" +
                      std::string(type.name) +
                      "</value></attribute><attribute><key>title</key><value>" + title +
                      "</value></attribute></attributes><rows>";
    for (int r = 0; r < kRows; ++r) {
        // One pool of values for all types; only those named in type.keywords reach the file, so
        // "name", "value" and "count" are written for RepeatEffect alone.
        std::map<std::string, std::string> values{{"title", "row " + std::to_string(r)},
                                                  {"author", "author " + std::to_string(r % 7)},
                                                  {"genre", "genre " + std::to_string(r % 5)},
                                                  {"creationDate", "2010/04/01 10:00:00"},
                                                  {"name", "flash"},
                                                  {"value", "1"},
                                                  {"count", "2"},
                                                  {"type", "jpg"}};
        // The guard keeps a null key from being turned into a std::string. Row 13 names
        // picture3.jpg, as 13 % 10 is 3.
        if (type.movieKey)
            values[type.movieKey] = moviePrefix + type.movieFolder + "/picture" +
                                    std::to_string(r % kPictures) + ".jpg";
        xml += "<row>";
        for (const char *keyword : type.keywords) {
            // Looked up with find, so that a keyword without a value, such as thumbnailJPGPath,
            // gives a param with a key and no value element.
            auto it = values.find(keyword);
            xml += std::string("<param><key>") + keyword + "</key>" +
                   (it == values.end() ? "" : "<value>" + it->second + "</value>") + "</param>";
        }
        xml += "</row>";
    }
    return xml + "</rows></playListBook>\n";
}

// Holds the data folder and the application object that both benchmarks share. Members are
// destroyed in reverse order, so app goes before the registry, whose folder it works in.
class Workspace {
  public:
    // Writes the whole data folder and the profile first and only then lets the application load
    // them; a file written after loadSettings or initLibrary would not be part of what those calls
    // read.
    Workspace() {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        CoInitialize(nullptr);
        data = registry.dir() / "home/KIV/Lumora";
        const std::string picture =
            readAll(fs::path(KIV_SOURCE_DIR) / "app/SampleData/Movies/clips/loop.jpg");
        std::string profile = "<Profile>";
        for (const Type &type : types()) {
            // RepeatEffect has no movie folder and gets no pictures; the other three types get ten
            // copies of the same image each.
            if (type.movieFolder)
                for (int p = 0; p < kPictures; ++p)
                    kiv::bench::writeFile(data / type.folder / type.movieFolder /
                                              ("picture" + std::to_string(p) + ".jpg"),
                                          picture);
            for (int b = 0; b < kBooks - kMyLists; ++b)
                kiv::bench::writeFile(data / type.folder /
                                          ("album" + std::to_string(b) + "." + type.extension),
                                      book(type, "album " + std::to_string(b), ""));
            // The my lists lie two folders below the data folder, as in MyLists/LinkMovie, hence
            // the "../../" before the type's folder.
            for (int b = 0; b < kMyLists; ++b)
                kiv::bench::writeFile(data / type.myLists /
                                          ("list" + std::to_string(b) + "." + type.extension),
                                      book(type, "list " + std::to_string(b),
                                           std::string("../../") + type.folder + "/"));
        }
        profile += "<MOVIE_PLAYLIST_PATH>MyLists/PlayList</MOVIE_PLAYLIST_PATH>"
                   "<LINKMOVIE_PLAYLIST_PATH>MyLists/LinkMovie</LINKMOVIE_PLAYLIST_PATH>"
                   "<REPEATEFFECT_PLAYLIST_PATH>MyLists/RepeatEffect</REPEATEFFECT_PLAYLIST_PATH>"
                   "<ON_AIR_CONTENTS_PLAYLIST_PATH>MyLists/OnAirContents"
                   "</ON_AIR_CONTENTS_PLAYLIST_PATH>";
        // RepeatEffect is left out because its rows name no movie. The PlayList type's tags start
        // with PLAYLIST here, though its path tag above starts with MOVIE.
        for (const char *prefix : {"PLAYLIST", "LINKMOVIE", "ON_AIR_CONTENTS"})
            profile += std::string("<") + prefix + "_THUMBNAIL_WIDTH>32</" + prefix +
                       "_THUMBNAIL_WIDTH><" + prefix + "_THUMBNAIL_HEIGHT>24</" + prefix +
                       "_THUMBNAIL_HEIGHT>";
        profile += "</Profile>";
        kiv::bench::writeFile(data / "Settings/Profiles/Bench.xml", profile);
        kiv::bench::writeFile(data / "Settings/Server/ProfileConfig.xml",
                              "<ProfileConfig><PROFILE_PATH>Settings/Profiles/Bench.xml"
                              "</PROFILE_PATH></ProfileConfig>");

        // Each step runs only if the one before it succeeded; a failure leaves ok false, and both
        // benchmarks then skip with an error.
        ok = registry.ok() && app.createDataFolderObject(0) && app.loadSettings() &&
             app.createDatabase();
        if (!ok)
            return;
        app.createPlayListSetManager();
        // The first set-up makes the thumbnails; the timed ones find them.
        ComPtr<IPlayListLibrary> library = app.initLibrary();
        ok = bool(library);
        if (!ok)
            return;
        app.setLibrary(library.get());
        // The first library the manager builds on its own is slower than the
        // next ones; neither side is timed on it.
        ComPtr<IPlayListLibrary> again;
        app.getVJPlayList()->createVJList(Bstr::fromUtf8(data.string()),
                                          app.getCreationParameters().get(), again.put());
    }
    // Reads in binary mode so that the image bytes arrive unchanged; a file that cannot be opened
    // gives an empty string.
    static std::string readAll(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    kiv::bench::Registry registry{"kiv-library-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    fs::path data;
    CLumoraPlayer2App app;
    bool ok = false;
};

Workspace &workspace() {
    // The first benchmark to run pays for the set-up, before its timed loop starts; later calls
    // get the same instance.
    static Workspace instance;
    return instance;
}

// 4 types x 50 books x 200 rows = 40,000 rows handled in one iteration of either benchmark.
constexpr int kAllRows = 4 * kBooks * kRows;

void initAndSetLibrary(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    for (auto _ : state) {
        // The local reference is dropped at the end of each pass, inside the timed loop, as in
        // createVJList, so both sides carry that cost.
        ComPtr<IPlayListLibrary> library = w.app.initLibrary();
        w.app.setLibrary(library.get());
        benchmark::DoNotOptimize(library.get());
    }
    state.SetItemsProcessed(state.iterations() * kAllRows);
}

void createVJList(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    // The manager and the root path are fetched once, outside the timing; the creation parameters
    // are asked for in every pass and count towards this side's time.
    ComPtr<_kivVJPlayList> manager = w.app.getVJPlayList();
    const Bstr root = Bstr::fromUtf8(w.data.string());
    for (auto _ : state) {
        ComPtr<IPlayListLibrary> library;
        manager->createVJList(root, w.app.getCreationParameters().get(), library.put());
        benchmark::DoNotOptimize(library.get());
    }
    state.SetItemsProcessed(state.iterations() * kAllRows);
}

} // namespace

// Each side repeats until it has run for about two seconds. No ratio is printed here: the two
// times are to be compared by the reader.
BENCHMARK(createVJList)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(initAndSetLibrary)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
