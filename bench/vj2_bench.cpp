// The book file operations and the file resources of kivVJ, each beside the
// record store doing the plain work on the same data in the same run.
//   recordStoreSaveOpen/R   - a book of R rows loaded, its rows opened as a
//                             record set and the document saved: the floor
//                             under any export or import of that book
//   exportBook/R            - kivVJPlayList.exportBook of an album of R rows
//                             (a copy of the book made in memory, resource
//                             replacement, hidden keywords, normalising and
//                             the save)
//   importBook/R            - createTemporaryBook and importBookForAlbum of
//                             an outside book of R rows into the albums
//   importBesideShelf/S     - importing a one-row "show.fpl" into albums
//                             whose shelves already hold show.fpl and
//                             show(1).fpl .. show(S-1).fpl with the titles
//                             "Show(n)": the free name and title are the
//                             S-th tried
//   sweep/C/crowded         - sweepNoReferenceFile over C counters of count
//                             0 whose files are gone, each resolved in the
//                             resource folder; crowded: their folder holds
//                             C other files, so every miss is looked up
//                             without letter case among them
//   countReferences/R       - refBook over an album of R rows naming R
//                             distinct files (R counters made)
// Items per second are rows, shelf books or counters, so a step that is
// linear shows one rate for every size; a quadratic one loses rate as the
// size doubles. Warm: every case runs one discarded warm-up iteration and
// five repetitions; at the end the medians of the export and the import of
// 5,000 and 50,000 rows are printed as multiples of the record-store floor of
// the same size (goal: at most 3 each), and their time per row at 50,000 as
// a multiple of that at 5,000 (goal: at most 1.25).
#include <benchmark/benchmark.h>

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

using kiv::bench::create;
using kiv::bench::text;
using kiv::bench::writeFile;
using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

std::string bookXml(const std::string &title, int rows) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                      "<attribute><key>type</key><value>PlayList</value></attribute>"
                      "<attribute><key>title</key><value>" +
                      title + "</value></attribute></attributes><rows>";
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        const std::map<std::string, std::string> values{
            {"title", "row " + n},
            {"filename", "clips\\clip" + n + ".swf"},
            {"author", "author " + std::to_string(r % 10)},
            {"genre", "genre " + std::to_string(r % 10)},
            {"thumbnailFile", "thumbs\\clip" + n + ".jpg"},
            {"thumbnailJPGPath", "clips/clip" + n + "_thumb.jpg"},
            {"thumbnailDIBPath", "clips/clip" + n + "_thumb.bmp"},
        };
        xml += "<row>";
        for (const char *keyword : kiv::bench::PlayListKeywords) {
            auto it = values.find(keyword);
            xml += std::string("<param><key>") + keyword + "</key><value>" +
                   (it == values.end() ? std::string() : it->second) + "</value></param>";
        }
        xml += "</row>";
    }
    return xml + "</rows></playListBook>\n";
}

// A registry with the modules, the PlayList list type over the application's
// schemes, and a folder for each data set.
class Workspace {
    // First, so that it is made before and removed after everything below.
    kiv::bench::Registry m_registry{"kiv-vj2-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so",
                                     "libkivPlayList2.so", "libkivVJ.so"}};

  public:
    Workspace() {
        ::setenv("XDG_DATA_HOME", (m_registry.dir() / "xdg").c_str(), 1);
        CoInitialize(nullptr);
        trove = create<ITrove>(Trove2::ProgIdTrove);
        auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
        factory->putref_factoryObject(trove.get());
        types = create<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);
        ComPtr<_VJPLCreationParameter> added;
        types->add(playList(m_registry.dir()).get(), added.put());
        factory->createSchemaNamedMap(types.get(), schemas.put());
        factory->createKIVVJPlayList(schemas.get(), manager.put());
        manager->putref_logger(nullptr);
    }
    ~Workspace() { CoUninitialize(); }

    // A data folder of its own: albums in Movies, my lists in MyLists.
    fs::path folder(const std::string &name) const {
        fs::path root = m_registry.dir() / name;
        fs::create_directories(root / "Movies");
        fs::create_directories(root / "MyLists");
        return root;
    }

    ComPtr<_VJPLCreationParameter> playList(const fs::path &root) const {
        const fs::path settings = fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList";
        auto type = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
        type->put_TypeName(text("PlayList"));
        type->put_FolderName(text("Movies"));
        type->put_Extention(text("fpl"));
        type->put_PlayListPath(text((root / "MyLists").string()));
        type->put_EmptyResource(text((settings / "playlist_empty.xml").string()));
        type->put_ParameterSchema(text((settings / "playlist_scheme.xml").string()));
        type->put_AttributeSchema(text((settings / "playlist_parameter_scheme.xml").string()));
        type->put_FileResourcePath(text(root.string()));
        type->put_ImportResourceFolder(text("_Import"));
        type->putref_Keywords(
            keys(std::vector<std::string>(std::begin(kiv::bench::PlayListKeywords),
                                          std::end(kiv::bench::PlayListKeywords)))
                .get());
        type->putref_ResourceKeywords(keys({"filename", "thumbnailFile"}).get());
        type->putref_HiddenKeywords(keys({"path", "thumbnailJPGPath", "thumbnailDIBPath"}).get());
        return type;
    }

    // The descriptions of one data folder.
    ComPtr<_VJPLCreationParameters> typesOf(const fs::path &root) const {
        auto list = create<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);
        ComPtr<_VJPLCreationParameter> added;
        list->add(playList(root).get(), added.put());
        return list;
    }

    ComPtr<IPlayListLibrary> build(const fs::path &root) const {
        ComPtr<IPlayListLibrary> library;
        manager->createVJList(text(root.string()), typesOf(root).get(), library.put());
        return library;
    }

    ComPtr<ITrove> trove;
    ComPtr<_VJPLCreationParameters> types;
    ComPtr<_kivVJSchemaNamedMap> schemas;
    ComPtr<_kivVJPlayList> manager;

  private:
    ComPtr<IKWBRecordMapKeys> keys(const std::vector<std::string> &names) const {
        auto list = create<IKWBRecordMapKeys>(Trove2::ProgIdKWBRecordMapKeys);
        for (const std::string &name : names) {
            ComPtr<IKWBRecordMapKey> key;
            trove->createRecordMapKey(text(name), key.put());
            ComPtr<IKWBRecordMapKey> added;
            list->add(key.get(), added.put());
        }
        return list;
    }
};

Workspace &workspace() {
    static Workspace w;
    return w;
}

// One discarded warm-up iteration (any length of warm-up ends after its
// first iteration), then five repetitions whose medians are compared.
void warm(benchmark::internal::Benchmark *b) {
    b->MinWarmUpTime(1e-3)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMillisecond);
}

ComPtr<IPlayListNode> childTagged(IPlayListNodeList *list, IPlayListLibrary *library,
                                  const std::string &tag) {
    ComPtr<IPlayListNamedNodeMap> map;
    library->createNamedNodeMap(list, map.put());
    ComPtr<IPlayListNode> node;
    if (map)
        map->getNamedItem(text(tag), node.put());
    return node;
}

ComPtr<IPlayListShelf> shelf(IPlayListLibrary *library, const std::string &name) {
    ComPtr<IPlayListStacks> stacks;
    library->get_stacks(stacks.put());
    auto stack = childTagged(stacks.get(), library, "PlayList").as<IPlayListStack>();
    ComPtr<IPlayListShelves> shelves;
    stack->get_shelves(shelves.put());
    return childTagged(shelves.get(), library, name).as<IPlayListShelf>();
}

ComPtr<IPlayListBook> book(IPlayListLibrary *library, const std::string &shelfName,
                           const std::string &tag) {
    ComPtr<IPlayListBooks> books;
    shelf(library, shelfName)->get_books(books.put());
    return childTagged(books.get(), library, tag).as<IPlayListBook>();
}

// Takes an imported album out of the library and off the disk again.
void undoImport(IPlayListLibrary *library, const fs::path &file, const std::string &tag,
                const std::string &title) {
    for (auto [shelfName, name] : {std::pair{"path", tag}, std::pair{"title", title}}) {
        ComPtr<IPlayListBooks> books;
        shelf(library, shelfName)->get_books(books.put());
        ComPtr<IPlayListBook> removed;
        books->remove(book(library, shelfName, name).get(), removed.put());
    }
    for (const char *classification : {"author", "genre"}) {
        auto books = ComPtr<IPlayListBooks>();
        shelf(library, classification)->get_books(books.put());
        LONG count = 0;
        books->get_count(&count);
        while (count-- > 0) {
            ComPtr<IPlayListBook> first;
            books->get_item(0, first.put());
            ComPtr<IPlayListBook> removed;
            books->remove(first.get(), removed.put());
        }
    }
    fs::remove(file);
}

// ---- the floor: the record store alone ---------------------------------------------------

void recordStoreSaveOpen(benchmark::State &state) {
    Workspace &w = workspace();
    const int rows = int(state.range(0));
    const fs::path root = w.folder("floor-" + std::to_string(rows));
    const fs::path file = root / "Movies" / "Show.fpl";
    writeFile(file, bookXml("Show", rows));
    const fs::path schema =
        fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList" / "playlist_scheme.xml";
    for (auto _ : state) {
        ComPtr<IKWBRecordSet> records;
        w.trove->createRecordSet(records.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        records->loadFile(text(schema.string()), text(file.string()), &ok);
        LONG count = 0;
        records->get_count(&count);
        records->saveSource(text((root / "copy.fpl").string()), &ok);
        if (ok != VARIANT_TRUE || count != rows)
            state.SkipWithError("record store save/open failed");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(recordStoreSaveOpen)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(50000)
    ->Apply(warm);

// ---- export and import ---------------------------------------------------------------------

void exportBook(benchmark::State &state) {
    Workspace &w = workspace();
    const int rows = int(state.range(0));
    const fs::path root = w.folder("export-" + std::to_string(rows));
    writeFile(root / "Movies" / "Show.fpl", bookXml("Show", rows));
    auto library = w.build(root);
    auto album = book(library.get(), "path", "Show.fpl");
    auto replacements = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    for (int r = 0; r < rows; r += 2) {
        ComPtr<_VJPLReplacementResource> added;
        replacements->add(text("new\\clip" + std::to_string(r) + ".swf"),
                          text("clips\\clip" + std::to_string(r) + ".swf"), added.put());
    }
    const fs::path out = root / "out";
    fs::create_directories(out);
    auto type = w.typesOf(root);
    ComPtr<_VJPLCreationParameter> description;
    type->get_item(0, description.put());
    for (auto _ : state) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        w.manager->exportBook(text(out.string()), text("Exported.fpl"), text("Exported"),
                              library.get(), album.get(), description.get(), replacements.get(),
                              &ok);
        if (ok != VARIANT_TRUE)
            state.SkipWithError("export failed");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(exportBook)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(50000)->Apply(warm);

// One import of `source` into the library's albums, undone outside the timing.
void importOnce(benchmark::State &state, Workspace &w, const fs::path &root,
                IPlayListLibrary *library, _VJPLReplacementResources *replacements,
                const fs::path &source, const std::string &expectedTag,
                const std::string &expectedTitle) {
    auto types = w.typesOf(root);
    ComPtr<IPlayListBook> temporary;
    w.manager->createTemporaryBook(text(source.string()), types.get(), library, temporary.put());
    ComPtr<IPlayListBook> imported;
    w.manager->importBookForAlbum(text(root.string()), types.get(), replacements, library,
                                  temporary.get(), text(source.string()), text(""), imported.put());
    state.PauseTiming();
    if (!imported)
        state.SkipWithError("import failed");
    else
        undoImport(library, root / "Movies" / expectedTag, expectedTag, expectedTitle);
    state.ResumeTiming();
}

void importBook(benchmark::State &state) {
    Workspace &w = workspace();
    const int rows = int(state.range(0));
    const fs::path root = w.folder("import-" + std::to_string(rows));
    const fs::path source = root / "outside" / "show.fpl";
    writeFile(source, bookXml("Show", rows));
    auto library = w.build(root);
    auto replacements = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    for (int r = 0; r < rows; ++r) {
        ComPtr<_VJPLReplacementResource> added;
        replacements->add(text("_Import\\20101231235959\\clip" + std::to_string(r) + ".swf"),
                          text("clips\\clip" + std::to_string(r) + ".swf"), added.put());
    }
    for (auto _ : state)
        importOnce(state, w, root, library.get(), replacements.get(), source, "show.fpl", "Show");
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(importBook)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(50000)->Apply(warm);

void importBesideShelf(benchmark::State &state) {
    Workspace &w = workspace();
    const int shelfSize = int(state.range(0));
    const fs::path root = w.folder("shelf-" + std::to_string(shelfSize));
    const std::string oneRow = bookXml("Show", 1);
    writeFile(root / "Movies" / "show.fpl", oneRow);
    for (int n = 1; n < shelfSize; ++n) {
        const std::string suffix = "(" + std::to_string(n) + ")";
        writeFile(root / "Movies" / ("show" + suffix + ".fpl"), bookXml("Show" + suffix, 1));
    }
    const fs::path source = root / "outside" / "show.fpl";
    writeFile(source, oneRow);
    auto library = w.build(root);
    auto replacements = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    const std::string free = "(" + std::to_string(shelfSize) + ")";
    const std::string freeTitle = "Show(" + std::to_string(shelfSize - 1) + ")";
    for (auto _ : state)
        importOnce(state, w, root, library.get(), replacements.get(), source,
                   "show" + free + ".fpl", freeTitle);
    state.SetItemsProcessed(state.iterations() * shelfSize);
}
BENCHMARK(importBesideShelf)->Arg(500)->Arg(1000)->Arg(2000)->Apply(warm);

// ---- file resources -----------------------------------------------------------------------

ComPtr<_kivVJFileResource> resource(Workspace &w, const fs::path &root) {
    auto factory = create<_kivVJFileRscFactory>(kivVJ::ProgIdkivVJFileRscFactory);
    factory->put_rootPath(text(root.string()));
    factory->putref_parameters(w.typesOf(root).get());
    ComPtr<_kivVJFileResource> made;
    factory->createFileResource(text("PlayList"), made.put());
    return made;
}

void sweep(benchmark::State &state) {
    Workspace &w = workspace();
    const int counters = int(state.range(0));
    const bool crowded = state.range(1) != 0;
    const fs::path root =
        w.folder("sweep-" + std::to_string(counters) + (crowded ? "-crowded" : ""));
    auto files = resource(w, root);
    // The sweep acts only on a resource whose album and my-list shelves were
    // both counted (here: empty ones).
    auto library = w.build(root);
    VARIANT_BOOL counted = VARIANT_FALSE;
    for (const char *shelf : {"path", "playlist"}) {
        files->updateFileReference(library.get(), text(shelf), &counted);
        if (counted != VARIANT_TRUE)
            state.SkipWithError("counting failed");
    }
    ComPtr<_kivVJRefCounters> list;
    files->get_refCounters(list.put());
    for (int c = 0; c < counters; ++c) {
        auto counter = create<_kivVJRefCounter>(kivVJ::ProgIdkivVJRefCounter);
        counter->put_filePath(text("clips\\GONE" + std::to_string(c) + ".SWF"));
        ComPtr<_kivVJRefCounter> added;
        list->add(counter.get(), added.put());
    }
    fs::create_directories(root / "Movies" / "clips");
    if (crowded) {
        for (int c = 0; c < counters; ++c)
            writeFile(root / "Movies" / "clips" / ("kept" + std::to_string(c) + ".swf"), "");
    }
    for (auto _ : state) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        files->sweepNoReferenceFile(rfmTrashBox, 0, &ok);
        if (ok != VARIANT_TRUE)
            state.SkipWithError("sweep failed");
    }
    state.SetItemsProcessed(state.iterations() * counters);
}
BENCHMARK(sweep)
    ->ArgsProduct({{15000, 30000, 60000}, {0, 1}})
    ->ArgNames({"counters", "crowded"})
    ->Apply(warm);

void countReferences(benchmark::State &state) {
    Workspace &w = workspace();
    const int rows = int(state.range(0));
    const fs::path root = w.folder("count-" + std::to_string(rows));
    writeFile(root / "Movies" / "Show.fpl", bookXml("Show", rows));
    auto library = w.build(root);
    auto album = book(library.get(), "path", "Show.fpl");
    for (auto _ : state) {
        state.PauseTiming();
        auto files = resource(w, root);
        state.ResumeTiming();
        VARIANT_BOOL ok = VARIANT_FALSE;
        files->refBook(VARIANT_TRUE, library.get(), album.get(), &ok);
        if (ok != VARIANT_TRUE)
            state.SkipWithError("count failed");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(countReferences)->Arg(15000)->Arg(30000)->Arg(60000)->Apply(warm);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kiv::bench::RatioReporter reporter({
        {"export of 5000 rows / record-store save + open", "exportBook/5000",
         "recordStoreSaveOpen/5000", 3},
        {"import of 5000 rows / record-store save + open", "importBook/5000",
         "recordStoreSaveOpen/5000", 3},
        {"export of 50000 rows / record-store save + open", "exportBook/50000",
         "recordStoreSaveOpen/50000", 3},
        {"import of 50000 rows / record-store save + open", "importBook/50000",
         "recordStoreSaveOpen/50000", 3},
    });
    reporter.setDerived([](kiv::bench::RatioReporter &r) {
        // Time per row at 50,000 against 5,000: a linear cost keeps 1.
        for (const char *name : {"exportBook", "importBook"}) {
            const auto small = r.value(std::string(name) + "/5000");
            const auto large = r.value(std::string(name) + "/50000");
            if (small && large && *small > 0)
                kiv::bench::RatioReporter::print(std::string(name) + " time per row 50000 vs 5000",
                                                 (*large / 50000) / (*small / 5000), 1.25);
        }
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
