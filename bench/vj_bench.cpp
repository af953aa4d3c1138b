// Building the VJ library (kivVJPlayList.createVJList) against the record
// store opening the same book files without the playlist tree and without
// mapping the rows, in the same run. The books are PlayList books in the
// application's schemes: A albums of 100 rows (all 14 keywords) whose rows
// name U authors and 100 genres, plus 50 my lists of 50 rows.
//   recordStoreOpen/A      - every book file loaded and a record set opened
//                            on it per chapter scheme (attribute, parameter)
//   buildLibrary/A/U       - the whole library: stacks and shelves, album,
//                            title, author and genre books, my lists
// Items per second are rows per second, so a step that is linear in the
// rows shows one rate for every A; A = 0 (the my lists alone) shows what
// each side costs before its first album; the author sweep (U = 125 .. 2000 books
// on the author shelf, the rows unchanged) shows that a book's load does not
// grow with the books already on its shelves. On both sides the release of
// what a round made, with the allocator's merging of the blocks it freed,
// stays out of the timing. Warm: every case runs one discarded warm-up
// round and five repetitions; at the end the medians of the build at 50, 100
// and 200 albums (over 500 authors) are printed as multiples of their floors
// (goal: at most 1.5 each).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "Trove2.h"
#include "kivPlayList2.h"
#include "kivVJ.h"
#include "kivcom/com.h"

namespace {

using kiv::bench::text;
using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

constexpr int kRows = 100;
constexpr int kGenres = 100;
constexpr int kMyLists = 50;
constexpr int kMyListRows = 50;

std::string book(const std::string &title, int rows, int firstRow, int authors) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                      "<attribute><key>type</key><value>PlayList</value></attribute>"
                      "<attribute><key>title</key><value>" +
                      title + "</value></attribute></attributes><rows>";
    for (int r = 0; r < rows; ++r) {
        const int n = firstRow + r;
        const std::map<std::string, std::string> values{
            {"title", "row " + std::to_string(n)},
            {"filename", "clips/clip" + std::to_string(n % 997) + ".swf"},
            {"author", "author " + std::to_string(n % authors)},
            {"genre", "genre " + std::to_string(n % kGenres)},
            {"creationDate", "2010/04/01 10:00:00"},
            {"totalFrame", "120"},
            {"type", "swf"},
            {"thumbnailFile", "clips/clip" + std::to_string(n % 997) + ".swf"},
            {"thumbnailFileFrame", "1"}};
        xml += "<row>";
        for (const char *keyword : kiv::bench::PlayListKeywords) {
            auto it = values.find(keyword);
            xml += std::string("<param><key>") + keyword + "</key>" +
                   (it == values.end() ? "" : "<value>" + it->second + "</value>") + "</param>";
        }
        xml += "</row>";
    }
    return xml + "</rows></playListBook>\n";
}

// A registry of our own with the modules registered, and data folders made
// on first use for each size.
class Workspace {
  public:
    Workspace() {
        CoInitialize(nullptr);
        kiv::com::createInstance(Trove2::ProgIdTrove, &m_trove);
    }
    ~Workspace() {
        m_trove = nullptr;
        CoUninitialize();
    }

    ITrove *trove() const { return m_trove.get(); }
    fs::path settings() const { return fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList"; }

    // The data folder of `albums` albums over `authors` authors.
    const fs::path &data(int albums, int authors) {
        auto key = std::make_pair(albums, authors);
        auto it = m_data.find(key);
        if (it != m_data.end())
            return it->second;
        fs::path root =
            m_registry.dir() / ("data-" + std::to_string(albums) + "-" + std::to_string(authors));
        fs::create_directories(root / "Movies");
        fs::create_directories(root / "MyLists");
        for (int a = 0; a < albums; ++a)
            kiv::bench::writeFile(root / "Movies" / ("album" + std::to_string(a) + ".fpl"),
                                  book("album " + std::to_string(a), kRows, a * kRows, authors));
        for (int m = 0; m < kMyLists; ++m)
            kiv::bench::writeFile(root / "MyLists" / ("mine" + std::to_string(m) + ".fpl"),
                                  book("mine " + std::to_string(m), kMyListRows, m * 7, authors));
        return m_data.emplace(key, root).first->second;
    }

    ComPtr<_VJPLCreationParameters> playList(const fs::path &root) {
        ComPtr<_VJPLCreationParameters> list;
        ComPtr<_VJPLCreationParameter> type;
        kiv::com::createInstance(kivVJ::ProgIdVJPLCreationParameters, &list);
        kiv::com::createInstance(kivVJ::ProgIdVJPLCreationParameter, &type);
        type->put_TypeName(text("PlayList"));
        type->put_FolderName(text("Movies"));
        type->put_Extention(text("fpl"));
        type->put_PlayListPath(text((root / "MyLists").string()));
        type->put_FileResourcePath(text(root.string()));
        type->put_EmptyResource(text((settings() / "playlist_empty.xml").string()));
        type->put_ParameterSchema(text((settings() / "playlist_scheme.xml").string()));
        type->put_AttributeSchema(text((settings() / "playlist_parameter_scheme.xml").string()));
        ComPtr<IKWBRecordMapKeys> keys;
        kiv::com::createInstance(Trove2::ProgIdKWBRecordMapKeys, &keys);
        for (const char *keyword : kiv::bench::PlayListKeywords) {
            ComPtr<IKWBRecordMapKey> key, added;
            m_trove->createRecordMapKey(text(keyword), key.put());
            keys->add(key.get(), added.put());
        }
        type->putref_Keywords(keys.get());
        ComPtr<_VJPLCreationParameter> added;
        list->add(type.get(), added.put());
        return list;
    }

  private:
    kiv::bench::Registry m_registry{"kiv-vj-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                     "libkivLogging.so", "libkivSWF.so", "libkivVJ.so"}};
    ComPtr<ITrove> m_trove;
    std::map<std::pair<int, int>, fs::path> m_data;
};

Workspace &workspace() {
    static Workspace w;
    return w;
}

// Ends a release before the next round is timed: glibc keeps the many small
// blocks a release frees aside and merges them only at the next allocation
// of a larger block, which would charge one round's release to the next
// round. One such allocation does that merge here.
void releaseFreed() {
    void *large = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

std::int64_t rowsOf(int albums) {
    return std::int64_t(albums) * kRows + std::int64_t(kMyLists) * kMyListRows;
}

void buildLibrary(benchmark::State &state) {
    Workspace &w = workspace();
    const int albums = int(state.range(0));
    const fs::path &root = w.data(albums, int(state.range(1)));
    ComPtr<_VJPLCreationParameters> types = w.playList(root);
    ComPtr<_kivVJFactory> factory;
    ComPtr<_kivVJSchemaNamedMap> schemas;
    ComPtr<_kivVJPlayList> manager;
    kiv::com::createInstance(kivVJ::ProgIdkivVJFactory, &factory);
    factory->putref_factoryObject(w.trove());
    factory->createSchemaNamedMap(types.get(), schemas.put());
    factory->createKIVVJPlayList(schemas.get(), manager.put());
    for (auto _ : state) {
        ComPtr<IPlayListLibrary> library;
        manager->createVJList(text(root.string()), types.get(), library.put());
        benchmark::DoNotOptimize(library.get());
        state.PauseTiming();
        library = nullptr; // the tree's release is not part of the build
        releaseFreed();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowsOf(albums));
}

void recordStoreOpen(benchmark::State &state) {
    Workspace &w = workspace();
    const int albums = int(state.range(0));
    const fs::path &root = w.data(albums, 500);
    std::vector<fs::path> files;
    for (int a = 0; a < albums; ++a)
        files.push_back(root / "Movies" / ("album" + std::to_string(a) + ".fpl"));
    for (int m = 0; m < kMyLists; ++m)
        files.push_back(root / "MyLists" / ("mine" + std::to_string(m) + ".fpl"));
    ComPtr<IKWBSchema> schemas[2];
    for (int i = 0; i < 2; ++i) {
        w.trove()->createSchema(schemas[i].put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        schemas[i]->loadFile(
            text((w.settings() / (i == 0 ? "playlist_parameter_scheme.xml" : "playlist_scheme.xml"))
                     .string()),
            &ok);
    }
    for (auto _ : state) {
        std::vector<ComPtr<IKWBRecordSet>> kept;
        for (const fs::path &file : files) {
            ComPtr<IKWBConnection> connection;
            w.trove()->createConnection(connection.put());
            VARIANT_BOOL ok = VARIANT_FALSE;
            connection->loadFile(text(file.string()), &ok);
            for (const auto &schema : schemas) {
                ComPtr<IKWBRecordSet> set;
                w.trove()->createRecordSet(set.put());
                set->openConnection(schema.get(), connection.get(), &ok);
                kept.push_back(std::move(set));
            }
        }
        benchmark::DoNotOptimize(kept.data());
        state.PauseTiming();
        kept.clear();
        releaseFreed();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowsOf(albums));
}

// One discarded warm-up round (any length of warm-up ends after its first
// round), then five repetitions whose medians are compared.
void warm(benchmark::internal::Benchmark *b) {
    b->MinWarmUpTime(1e-3)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMillisecond);
}

} // namespace

BENCHMARK(recordStoreOpen)
    ->ArgName("albums")
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Apply(warm)
    ->UseRealTime();
BENCHMARK(buildLibrary)
    ->ArgNames({"albums", "authors"})
    ->Args({0, 500})
    ->Args({50, 500})
    ->Args({100, 500})
    ->Args({200, 500})
    ->Args({200, 125})
    ->Args({200, 1000})
    ->Args({200, 2000})
    ->Apply(warm)
    ->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kiv::bench::RatioReporter reporter({
        {"library build / record-store floor at 50 albums", "buildLibrary/albums:50/authors:500",
         "recordStoreOpen/albums:50", 1.5},
        {"library build / record-store floor at 100 albums",
         "buildLibrary/albums:100/authors:500", "recordStoreOpen/albums:100", 1.5},
        {"library build / record-store floor at 200 albums",
         "buildLibrary/albums:200/authors:500", "recordStoreOpen/albums:200", 1.5},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
