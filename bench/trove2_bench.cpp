// Trove2 record sets over a book-shaped file: N records of 60 fields (30
// key/value pairs from a repeated group), N = 1,000, 5,000 and 20,000.
// Each step is measured beside a plain libxml2 parse or save of the same file
// in the same run; items per second are records per second, so a step that
// is linear in the number of records shows the same rate for every N.
//   open     - loadFile of schema and data (DOM load plus the record scan)
//   readAll  - queryItem for every record and value of every field
//   add1000  - add 1,000 records copied from existing ones (set reopened
//              outside the timing before each iteration)
//   saveFormal - normalised copy of the data written to a file
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "Trove2.h"
#include "kivcom/com.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

// Used both for the group length in the schema and for the pairs written to each row, so the two
// stay in step; 30 pairs of key and value make the 60 fields.
constexpr int kPairs = 30;
constexpr int kAdded = 1000;

// A registry and a folder of our own with the DOM and Trove2 registered.
class Workspace {
  public:
    // Writes the schema once. Its scan path, rows then row, has to match the nesting that dataPath
    // writes below the root element, and the names key and value have to match the children of
    // param.
    Workspace() {
        CoInitialize(nullptr);
        std::ofstream(schemaPath())
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Book_scheme><KWB_Target>"
               "<KWB_Scan>rows</KWB_Scan><KWB_Scan>row</KWB_Scan></KWB_Target><KWB_Mapping>"
               "<KWB_Group Name=\"param\" Length=\""
            << kPairs
            << "\"><KWB_Value Name=\"key\"/><KWB_Value Name=\"value\"/></KWB_Group>"
               "</KWB_Mapping></Book_scheme>\n";
    }
    // The body runs before the members are destroyed, so COM is closed while m_registry still
    // exists.
    ~Workspace() { CoUninitialize(); }

    fs::path schemaPath() const { return m_registry.dir() / "Book_scheme.xml"; }
    fs::path outputPath(const char *name) const { return m_registry.dir() / name; }

    // The data file of `records` records, written once.
    const fs::path &dataPath(int records) {
        // A size already written is returned from the map, so benchmarks sharing a record count
        // read the very same file.
        auto it = m_data.find(records);
        if (it != m_data.end())
            return it->second;
        fs::path path = m_registry.dir() / ("book-" + std::to_string(records) + ".xml");
        // The stream is local and closes when the function returns, so the text is completely on
        // disk before a caller can open the path.
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book>\n<rows>\n";
        for (int r = 0; r < records; ++r) {
            out << "<row>";
            // Keys repeat from row to row while values are unique: row 3, pair 5 holds keyword5
            // and value 3-5.
            for (int p = 0; p < kPairs; ++p)
                out << "<param><key>keyword" << p << "</key><value>value " << r << "-" << p
                    << "</value></param>";
            out << "</row>\n";
        }
        out << "</rows>\n</book>\n";
        // References to std::map elements survive later insertions, so a caller may keep this one
        // while other sizes are added.
        return m_data.emplace(records, path).first->second;
    }

  private:
    kiv::bench::Registry m_registry{"kiv-trove2-bench", {"libkivmsxml.so", "libTrove2.so"}};
    std::map<int, fs::path> m_data;
};

Workspace &workspace() {
    static Workspace w;
    return w;
}

// Loads the data into a new record set through a new Trove object, and returns null if any step
// fails. Each stage is guarded by the pointer from the one before, and ok stays VARIANT_FALSE
// unless loadFile sets it.
ComPtr<IKWBRecordSet> openRecordSet(int records) {
    Workspace &w = workspace();
    ComPtr<ITrove> trove;
    kiv::com::createInstance("Trove2.Trove", &trove);
    ComPtr<IKWBRecordSet> set;
    if (trove)
        trove->createRecordSet(set.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (set)
        set->loadFile(Bstr::fromUtf8(w.schemaPath().string()),
                      Bstr::fromUtf8(w.dataPath(records).string()), &ok);
    return ok ? set : nullptr;
}

void libxml2Parse(benchmark::State &state) {
    // Fetching the path here generates the file, if need be, before timing starts.
    const fs::path &path = workspace().dataPath(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        benchmark::DoNotOptimize(doc);
        // Freeing the tree is inside the timing, as is releasing the record set in open.
        xmlFreeDoc(doc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void libxml2Save(benchmark::State &state) {
    const fs::path &path = workspace().dataPath(static_cast<int>(state.range(0)));
    // Parsed once outside the loop, so only the serialising and the file write are timed.
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    std::string out = workspace().outputPath("libxml2-save.xml").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(xmlSaveFileEnc(out.c_str(), doc, "UTF-8"));
    xmlFreeDoc(doc);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void open(benchmark::State &state) {
    int records = static_cast<int>(state.range(0));
    // The result is ignored on purpose: the call makes sure the file exists, otherwise the first
    // timed openRecordSet would also pay for writing it.
    workspace().dataPath(records);
    for (auto _ : state) {
        auto set = openRecordSet(records);
        if (!set) {
            state.SkipWithError("open failed");
            break;
        }
        LONG count = 0;
        set->get_count(&count);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void readAll(benchmark::State &state) {
    int records = static_cast<int>(state.range(0));
    // One set serves all iterations, so loading is not part of the reading time.
    auto set = openRecordSet(records);
    if (!set) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        // Summing the lengths gives every value read a use, and the total is handed to
        // DoNotOptimize. At 1,000 records of 60 fields an iteration fetches 60,000 values.
        std::size_t characters = 0;
        for (LONG i = 0; i < records; ++i) {
            ComPtr<IKWBRecord> record;
            set->queryItem(i, nullptr, record.put());
            ComPtr<IKWBFields> fields;
            record->get_fields(fields.put());
            LONG count = 0;
            fields->get_count(&count);
            for (LONG f = 0; f < count; ++f) {
                ComPtr<IKWBField> field;
                fields->get_item(f, field.put());
                Bstr value;
                field->get_value(value.put());
                characters += value.length();
            }
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void add1000(benchmark::State &state) {
    int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Each iteration needs a fresh set, since the additions enlarge it: reusing one of 1,000
        // records would start the second iteration at 2,000.
        state.PauseTiming();
        auto set = openRecordSet(records);
        if (!set) {
            state.SkipWithError("open failed");
            break;
        }
        state.ResumeTiming();
        for (LONG i = 0; i < kAdded; ++i) {
            ComPtr<IKWBRecord> source, added;
            // The remainder wraps round if the set has fewer than kAdded records; with the sizes
            // used here, 1,000 and up, it is simply i.
            set->queryItem(i % records, nullptr, source.put());
            set->add(source.get(), added.put());
        }
        state.PauseTiming();
        // The set is let go while the clock is stopped, so its teardown does not count as adding.
        // The clock must run again before the next iteration, which begins by pausing it.
        set = nullptr;
        state.ResumeTiming();
    }
    // Counts added records, not the size of the set, so a cost that does not depend on N shows one
    // rate for all sizes.
    state.SetItemsProcessed(state.iterations() * kAdded);
}

void saveFormal(benchmark::State &state) {
    int records = static_cast<int>(state.range(0));
    auto set = openRecordSet(records);
    if (!set) {
        state.SkipWithError("open failed");
        return;
    }
    // The path is converted once before the loop, and every iteration writes to this same file.
    Bstr out = Bstr::fromUtf8(workspace().outputPath("formal.xml").string());
    for (auto _ : state) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        set->saveFormal(out, &ok);
        if (!ok) {
            state.SkipWithError("saveFormal failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}

// Shared by all six benchmarks so that each step has a libxml2 partner at the same size. Real time
// is used so that waiting for the disk counts, which CPU time would miss.
void sizes(benchmark::internal::Benchmark *b) {
    b->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(libxml2Parse)->Apply(sizes);
BENCHMARK(open)->Apply(sizes);
BENCHMARK(readAll)->Apply(sizes);
BENCHMARK(add1000)->Apply(sizes);
BENCHMARK(libxml2Save)->Apply(sizes);
BENCHMARK(saveFormal)->Apply(sizes);

} // namespace

// The last number of each entry is the goal for the ratio. From 1,000 to 20,000 records linear
// work grows 20 times, so 30 leaves half as much again for noise, while quadratic work would give
// about 400. add1000 does equal work at both sizes, hence 1.5 around an ideal of 1.
int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"open / libxml2 parse at 1000 records", "open/1000", "libxml2Parse/1000", 5},
         {"open / libxml2 parse at 5000 records", "open/5000", "libxml2Parse/5000", 5},
         {"open / libxml2 parse at 20000 records", "open/20000", "libxml2Parse/20000", 5},
         {"open at 20,000 records / at 1,000 (20 if linear)", "open/20000", "open/1000", 30},
         {"readAll at 20,000 records / at 1,000 (20 if linear)", "readAll/20000", "readAll/1000",
          30},
         {"saveFormal at 20,000 records / at 1,000 (20 if linear)", "saveFormal/20000",
          "saveFormal/1000", 30},
         {"add1000 at 20,000 records / at 1,000 (1 if flat)", "add1000/20000", "add1000/1000",
          1.5}});
}
