// kivPlayList2 books against Trove2's own record sets, over one book file of
// three chapters: N "parameter" rows (10 key/value pairs each), N parallel
// "linkmovie_target" rows and 3 "attribute" rows; N = 1,000 to 8,000.
// Items per second are parameter rows per second, so a step that is linear
// in the number of rows shows the same rate for every N.
//   trove2Open        - the data loaded once and a record set opened on it
//                       per chapter schema
//   trove2OpenSave    - the same, then the data saved formally under the
//                       three schemas (normalised clone written to a file)
//   playListOpen      - the data loaded once and the three chapters made by
//                       createChapter (one row object per record)
//   playListOpenSave  - the same, then a book holding them written back with
//                       saveBook through a connection on the empty template
//   playListSave      - saveBook alone, the chapters opened outside the timing
//   trove2WriteBack   - the write-back that saveBook does, done on Trove2
//                       directly: the data opened as in trove2Open, the empty
//                       template loaded, each record appended to a record set
//                       on the template with its values copied field by
//                       field, and the template saved formally; the floor for
//                       playListOpenSave, with no playlist objects in between
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "Trove2.h"
#include "kivPlayList2.h"
#include "kivcom/com.h"

namespace {

using kiv::bench::text;
using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

// Used twice, as the Length of the "param" group in the first schema and as the number of param
// elements bookPath writes in each row, so the schema and the book stay in step when it changes.
constexpr int kPairs = 10;

// A registry and a folder of our own with the DOM, Trove2 and this module
// registered, and the schemas, the empty template and the books.
class Workspace {
  public:
    // The registry member is built before this body runs, so its folder path is ready to use here.
    // Chapter numbers are fixed by this order: 0 is parameters, 1 attributes, 2 link targets. The
    // tags in playListOpen and the record sets of TroveBook follow the same numbers.
    Workspace() {
        CoInitialize(nullptr);
        // The stream is a temporary, so it is flushed and closed at the semicolon and the file is
        // complete before a later loadFile reads it. The two KWB_Scan names are the container and
        // row elements that bookPath writes.
        std::ofstream(schemaPath(0))
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Parameter_scheme><KWB_Target>"
               "<KWB_Scan>parameters</KWB_Scan><KWB_Scan>parameter</KWB_Scan></KWB_Target>"
               "<KWB_Mapping><KWB_Group Name=\"param\" Length=\""
            << kPairs
            << "\"><KWB_Value Name=\"key\"/><KWB_Value Name=\"value\"/></KWB_Group>"
               "</KWB_Mapping></Parameter_scheme>\n";
        std::ofstream(schemaPath(1))
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Attribute_scheme><KWB_Target>"
               "<KWB_Scan>attributes</KWB_Scan><KWB_Scan>attribute</KWB_Scan></KWB_Target>"
               "<KWB_Mapping><KWB_Value Name=\"key\"/><KWB_Value Name=\"value\"/></KWB_Mapping>"
               "</Attribute_scheme>\n";
        // Unlike the other two schemas, this one maps an XML attribute, "no", beside a child
        // element's value, which matches the target rows written by bookPath.
        std::ofstream(schemaPath(2))
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Target_scheme><KWB_Target>"
               "<KWB_Scan>linkmovie_targets</KWB_Scan><KWB_Scan>target</KWB_Scan></KWB_Target>"
               "<KWB_Mapping><KWB_Attribute Name=\"no\"/><KWB_Value Name=\"movie\"/>"
               "</KWB_Mapping></Target_scheme>\n";
        // Holds the container element of each schema but no rows, so what a write-back saves comes
        // from the copied records alone.
        std::ofstream(templatePath())
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<book><parameters/><attributes/>"
               "<linkmovie_targets/></book>\n";
    }
    ~Workspace() { CoUninitialize(); }

    fs::path schemaPath(int chapter) const {
        return m_registry.dir() / ("scheme" + std::to_string(chapter) + ".xml");
    }
    fs::path templatePath() const { return m_registry.dir() / "empty_book.xml"; }
    fs::path outputPath(const char *name) const { return m_registry.dir() / name; }

    // The book of `rows` parameter rows, written once.
    const fs::path &bookPath(int rows) {
        // Only the first call for a row count writes a file; later calls, from whichever
        // benchmark, are a map lookup. The returned reference stays valid when books of other
        // sizes are added, because std::map does not move its elements.
        auto it = m_books.find(rows);
        if (it != m_books.end())
            return it->second;
        fs::path p = m_registry.dir() / ("book-" + std::to_string(rows) + ".xml");
        // Closed by its destructor on return, so the caller gets the path of a completely written
        // book.
        std::ofstream out(p);
        out << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<book>\n<parameters>\n";
        for (int r = 0; r < rows; ++r) {
            out << "<parameter>";
            // Each value names its row and pair, so no two are alike: row 3, pair 0 gives key
            // "keyword0" and value "value 3-0". The keys repeat in every row.
            for (int k = 0; k < kPairs; ++k)
                out << "<param><key>keyword" << k << "</key><value>value " << r << "-" << k
                    << "</value></param>";
            out << "</parameter>\n";
        }
        out << "</parameters>\n<attributes><attribute><key>type</key><value>PlayList</value>"
               "</attribute><attribute><key>title</key><value>bench</value></attribute>"
               "<attribute><key>path</key><value>book.kpl</value></attribute></attributes>\n"
               "<linkmovie_targets>\n";
        // As many targets as parameter rows, so a book of 1,000 rows holds 1,000 + 3 + 1,000 =
        // 2,003 records.
        for (int r = 0; r < rows; ++r)
            out << "<target no=\"" << r << "\"><movie>movie" << r << ".swf</movie></target>\n";
        out << "</linkmovie_targets>\n</book>\n";
        return m_books.emplace(rows, p).first->second;
    }

    // Nothing is cached here, so the benchmarks call this once before their loops and keep the
    // creation out of the timing.
    ComPtr<ITrove> trove() {
        ComPtr<ITrove> t;
        kiv::com::createInstance("Trove2.Trove", &t);
        return t;
    }

    // The three chapter schemas, loaded once.
    IKWBSchema *schema(int chapter) {
        // Loaded on first use and then shared by each open that follows, so schema parsing is not
        // paid again per iteration. The index is not checked and must be 0 to 2.
        if (!m_schemas[chapter]) {
            trove()->createSchema(m_schemas[chapter].put());
            VARIANT_BOOL ok = VARIANT_FALSE;
            m_schemas[chapter]->loadFile(text(schemaPath(chapter).string()), &ok);
        }
        // A borrowed pointer: the workspace keeps the reference, and callers must not release it.
        return m_schemas[chapter].get();
    }

  private:
    // Declared first so that it is built before the constructor body writes into its folder, and
    // destroyed only after the schema pointers below have been released.
    kiv::bench::Registry m_registry{"kiv-playlist-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so"}};
    std::map<int, fs::path> m_books;
    ComPtr<IKWBSchema> m_schemas[3];
};

// Built on the first call and kept until the program exits. Each benchmark first calls it ahead of
// its loop, so the set-up is not timed.
Workspace &workspace() {
    static Workspace w;
    return w;
}

// Returns null when the load fails. The flag starts as false, so a call that returns without
// setting it counts as a failure too.
ComPtr<IKWBConnection> loadConnection(ITrove *trove, const fs::path &file) {
    ComPtr<IKWBConnection> connection;
    trove->createConnection(connection.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    connection->loadFile(text(file.string()), &ok);
    return ok ? connection : nullptr;
}

// ---- Trove2 alone ----------------------------------------------------------------

struct TroveBook {
    // Declared before the sets, so the record sets opened on the connection are released before
    // this reference to it.
    ComPtr<IKWBConnection> connection;
    ComPtr<IKWBRecordSet> sets[3];
};

// Expects an empty book. On failure it stops at the first set that does not open and leaves the
// earlier ones in place; the callers then drop the whole book.
bool troveOpen(ITrove *trove, int rows, TroveBook *book) {
    Workspace &w = workspace();
    book->connection = loadConnection(trove, w.bookPath(rows));
    if (!book->connection)
        return false;
    for (int c = 0; c < 3; ++c) {
        trove->createRecordSet(book->sets[c].put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        book->sets[c]->openConnection(w.schema(c), book->connection.get(), &ok);
        if (!ok)
            return false;
    }
    return true;
}

bool troveSaveFormal(TroveBook &book, const fs::path &out) {
    ComPtr<IKWBSchemas> schemas;
    kiv::com::createInstance("Trove2.KWBSchemas", &schemas);
    // The schemas are taken from the sets themselves and not from the workspace, so the same
    // function serves a freshly opened book and the filled template of troveWriteBack.
    for (auto &set : book.sets) {
        ComPtr<IKWBSchema> schema, added;
        set->get_schema(schema.put());
        schemas->add(schema.get(), added.put());
    }
    ComPtr<IKWBConnection> formal;
    book.connection->clone(schemas.get(), formal.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The order matters: the clone is tested before it is used, and the flag is read only after
    // saveFile has had the chance to set it.
    return formal && SUCCEEDED(formal->saveFile(text(out.string()), &ok)) && ok;
}

// Appends a copy of every record of `from` to `to`, values by field position.
bool troveCopyRecords(IKWBRecordSet *from, IKWBRecordSet *to) {
    LONG count = 0;
    from->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecord> source, target;
        ComPtr<IKWBFields> in, out;
        from->queryItem(i, nullptr, source.put());
        to->add(nullptr, target.put());
        if (!source || !target || FAILED(source->get_fields(in.put())) ||
            FAILED(target->get_fields(out.put())) || !in || !out)
            return false;
        LONG fields = 0;
        in->get_count(&fields);
        // Position j must mean the same field on both sides. That holds because troveWriteBack
        // opens the target set with the schema taken from the source set.
        for (LONG j = 0; j < fields; ++j) {
            ComPtr<IKWBField> a, b;
            in->get_item(j, a.put());
            out->get_item(j, b.put());
            Bstr value;
            if (!a || !b || FAILED(a->get_value(value.put())) || FAILED(b->put_value(value)))
                return false;
        }
    }
    return true;
}

bool troveWriteBack(ITrove *trove, TroveBook &book, const fs::path &out) {
    TroveBook written;
    // The template is loaded again on each call, so every write-back starts without rows and does
    // not add to the previous one's.
    written.connection = loadConnection(trove, workspace().templatePath());
    if (!written.connection)
        return false;
    for (int c = 0; c < 3; ++c) {
        ComPtr<IKWBSchema> schema;
        book.sets[c]->get_schema(schema.put());
        trove->createRecordSet(written.sets[c].put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        written.sets[c]->openConnection(schema.get(), written.connection.get(), &ok);
        if (!ok || !troveCopyRecords(book.sets[c].get(), written.sets[c].get()))
            return false;
    }
    return troveSaveFormal(written, out);
}

void trove2Open(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    auto trove = workspace().trove();
    for (auto _ : state) {
        // Declared inside the loop, so releasing the connection and the record sets is part of the
        // measured time, as it is for the playlist objects in playListOpen.
        TroveBook book;
        if (!troveOpen(trove.get(), rows, &book)) {
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            state.SkipWithError("open failed");
            break;
        }
    }
    // Counts parameter rows only: 50 iterations at 1,000 rows give 50,000 items, although each
    // book also holds target and attribute rows.
    state.SetItemsProcessed(state.iterations() * rows);
}

void trove2OpenSave(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    auto trove = workspace().trove();
    fs::path out = workspace().outputPath("trove2.xml");
    for (auto _ : state) {
        TroveBook book;
        if (!troveOpen(trove.get(), rows, &book) || !troveSaveFormal(book, out)) {
            state.SkipWithError("open or save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void trove2WriteBack(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    auto trove = workspace().trove();
    fs::path out = workspace().outputPath("trove2-write-back.xml");
    for (auto _ : state) {
        TroveBook book;
        if (!troveOpen(trove.get(), rows, &book) || !troveWriteBack(trove.get(), book, out)) {
            state.SkipWithError("open or write-back failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// ---- kivPlayList2 ------------------------------------------------------------------

struct PlayListBook {
    ComPtr<IPlayListLibrary> library;
    ComPtr<IPlayListBook> book;
    ComPtr<IPlayListChapters> chapters;
};

bool playListOpen(ITrove *trove, int rows, PlayListBook *out) {
    Workspace &w = workspace();
    kiv::com::createInstance(kivPlayList2::ProgIdPlayListLibrary, &out->library);
    // Local to this function, so its reference is dropped on return; the caller keeps the library,
    // the book and the chapters.
    auto connection = loadConnection(trove, w.bookPath(rows));
    if (!out->library || !connection)
        return false;
    out->library->createBook(Bstr(u"book.kpl"), out->book.put());
    out->book->get_chapters(out->chapters.put());
    // Must stay in the order of the schema numbers. The tag is passed to createChapter separately
    // from the scan path: the third one is "linkmovie_target", while the elements in the book file
    // are named "target".
    const char16_t *tags[] = {u"parameter", u"attribute", u"linkmovie_target"};
    for (int c = 0; c < 3; ++c) {
        ComPtr<IPlayListChapter> chapter, added;
        out->library->createChapter(w.schema(c), connection.get(), Bstr(tags[c]), chapter.put());
        if (!chapter)
            return false;
        // The chapters go into the collection obtained from the book, and playListSave later
        // passes that same collection to saveBook.
        out->chapters->add(chapter.get(), added.put());
    }
    return true;
}

bool playListSave(ITrove *trove, PlayListBook &book, const fs::path &out) {
    // A fresh template for each save, so the repeated saves of one book in the playListSave
    // benchmark all start from the same empty state.
    auto source = loadConnection(trove, workspace().templatePath());
    VARIANT_BOOL ok = VARIANT_FALSE;
    return source &&
           SUCCEEDED(
               book.book->saveBook(source.get(), book.chapters.get(), text(out.string()), &ok)) &&
           ok;
}

// Shares its name with the helper above. The argument types tell the two apart, and BENCHMARK
// picks this one because it takes only a State.
void playListOpen(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    auto trove = workspace().trove();
    for (auto _ : state) {
        PlayListBook book;
        if (!playListOpen(trove.get(), rows, &book)) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void playListOpenSave(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    auto trove = workspace().trove();
    fs::path out = workspace().outputPath("playlist.xml");
    for (auto _ : state) {
        PlayListBook book;
        if (!playListOpen(trove.get(), rows, &book) || !playListSave(trove.get(), book, out)) {
            state.SkipWithError("open or save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void playListSave(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    auto trove = workspace().trove();
    fs::path out = workspace().outputPath("playlist-save.xml");
    // Opened once and reused by all iterations, so neither the opening nor the release of the book
    // falls inside the loop.
    PlayListBook book;
    if (!playListOpen(trove.get(), rows, &book)) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        if (!playListSave(trove.get(), book, out)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// Begins with an arrow because it continues the pointer that BENCHMARK yields. Each Arg becomes a
// name suffix, such as "playListOpenSave/1000", which main uses to find the results, so sizes
// changed here must be changed there too.
#define ROWS ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)
BENCHMARK(trove2Open) ROWS;
BENCHMARK(playListOpen) ROWS;
BENCHMARK(trove2OpenSave) ROWS;
BENCHMARK(playListOpenSave) ROWS;
BENCHMARK(trove2WriteBack) ROWS;
BENCHMARK(playListSave) ROWS;

} // namespace

int main(int argc, char **argv) {
    // The first four entries compare runs that both open the book, load the template, copy the
    // records and save, at equal row counts. The last compares playListOpenSave with itself: 8,000
    // / 1,000 rows gives 8 for linear growth, and quadratic growth would give 64.
    return kiv::bench::runWarm(argc, argv,
                               {{"book open + write back / Trove2 write-back at 1000 rows",
                                 "playListOpenSave/1000", "trove2WriteBack/1000", 1.5},
                                {"book open + write back / Trove2 write-back at 2000 rows",
                                 "playListOpenSave/2000", "trove2WriteBack/2000", 1.5},
                                {"book open + write back / Trove2 write-back at 4000 rows",
                                 "playListOpenSave/4000", "trove2WriteBack/4000", 1.5},
                                {"book open + write back / Trove2 write-back at 8000 rows",
                                 "playListOpenSave/8000", "trove2WriteBack/8000", 1.5},
                                {"book open + write back at 8,000 rows / at 1,000 (8 if linear)",
                                 "playListOpenSave/8000", "playListOpenSave/1000", 12}});
}
