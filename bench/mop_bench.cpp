// MOP requests: loadXML into method objects against a bare libxml2 parse of
// the same texts, for the three shapes a controller sends most: a
// connection (~120 bytes), a load with 8 targets and 8 parameters (~600
// bytes) and a 4,096-byte query with ~150 parameters. Each iteration reads
// 10,000 distinct documents; items per second are documents per second.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "kivMOP.h"
#include "kivcom/com.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// Used both to build each corpus and to count items per iteration, so the rates stay right when it
// is changed.
constexpr int kDocuments = 10000;

// A registry of our own with the DOM and kivMOP registered.
const kiv::bench::Registry &registry() {
    static const kiv::bench::Registry r("kiv-mop-bench", {"libkivmsxml.so", "libkivMOP.so"});
    return r;
}

// The same documents in two forms, with equal indexes: UTF-8 for libxml2 and Bstr for the MOP
// parser. `bytes` is the total of the UTF-8 sizes.
struct Corpus {
    std::vector<std::string> utf8;
    std::vector<Bstr> text;
    std::size_t bytes = 0;
};

// Each corpus starts its own generator from the same seed, so its texts do not depend on which
// corpora were built before it. `make` gets the generator by reference, so the draws run on from
// one document to the next.
template <class Make> Corpus corpus(Make &&make) {
    std::mt19937 random(20240611);
    Corpus c;
    for (int i = 0; i < kDocuments; ++i) {
        c.utf8.push_back(make(random));
        c.bytes += c.utf8.back().size();
        c.text.push_back(Bstr::fromUtf8(c.utf8.back()));
    }
    return c;
}

// Built on the first call and then shared by all benchmarks of this shape. BENCHMARK_CAPTURE
// evaluates its arguments when the benchmark function is called, so the building happens before
// the timed loop.
const Corpus &connections() {
    static const Corpus c = corpus([](std::mt19937 &random) {
        return "<mop><connection tagID=\"c" + std::to_string(random() % 100000) +
               "\"><name>VJOUT</name><entry>_default</entry><encoding>ShiftJIS</encoding>"
               "</connection></mop>";
    });
    return c;
}

// Targets are drawn from slot0 to slot99 and may repeat within a document; parameters are numbers
// from 0 to 999.
const Corpus &loads() {
    static const Corpus c = corpus([](std::mt19937 &random) {
        std::string doc =
            "<mop version=\"1.0\"><load context=\"LinkMovie\" destination=\"_default\">"
            "<targets>";
        for (int t = 0; t < 8; ++t)
            doc += "<target type=\"key\">slot" + std::to_string(random() % 100) + "</target>";
        doc += "</targets><parameters>";
        for (int p = 0; p < 8; ++p)
            doc += "<parameter>" + std::to_string(random() % 1000) + "</parameter>";
        return doc + "</parameters></load></mop>";
    });
    return c;
}

// Pads every document to exactly 4,096 bytes. The loop adds 31-byte items while there is still
// room for one more, an empty parameter (23) and the closing tags (37). From a 44-byte head it
// stops after 128 items at 4,012 bytes, and the last parameter takes 4096 - 4012 - 23 - 37 = 24
// letters x. Reserving the empty parameter in the condition keeps that unsigned subtraction from
// going below zero.
const Corpus &largeQueries() {
    static const Corpus c = corpus([](std::mt19937 &random) {
        std::string doc = "<mop><getCommandState tagID=\"q\"><parameters>";
        const std::string end = "</parameters></getCommandState></mop>";
        const std::size_t item = std::string("<parameter>Cmd00000</parameter>").size();
        const std::size_t empty = std::string("<parameter></parameter>").size();
        while (doc.size() + item + empty + end.size() <= 4096)
            doc += "<parameter>Cmd" + std::to_string(10000 + random() % 90000) + "</parameter>";
        doc += "<parameter>" + std::string(4096 - doc.size() - empty - end.size(), 'x') +
               "</parameter>";
        return doc + end;
    });
    return c;
}

// loadXML of every document, and a look at its method list. With
// `perDocument` a new parser is made for every document through the
// registry, as the player does; otherwise one parser reads them all.
void readMop(benchmark::State &state, const Corpus &docs, bool perDocument) {
    registry();
    CoInitialize(nullptr);
    // Declared outside the loop, so that the shared parser lasts through all iterations.
    ComPtr<_MOPParser> parser;
    for (auto _ : state) {
        for (const Bstr &text : docs.text) {
            // Without `perDocument` this creates a parser for the very first document only, and
            // that one creation is inside the timed loop.
            if ((perDocument || !parser) &&
                FAILED(kiv::com::createInstance("kivMOP.MOPParser", &parser))) {
                state.SkipWithError("cannot create kivMOP.MOPParser");
                return;
            }
            // Set to false beforehand, so a call that fails without writing its result also ends
            // the run with an error instead of counting as a parsed document.
            VARIANT_BOOL parsed = VARIANT_FALSE;
            parser->loadXML(text, &parsed);
            if (parsed != VARIANT_TRUE) {
                state.SkipWithError("a document did not parse");
                return;
            }
            ComPtr<_MOPMethods> methods;
            parser->get_methods(methods.put());
            benchmark::DoNotOptimize(methods.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
    // Counts the UTF-8 size although the parser reads Bstr text, so the byte rate can be set
    // directly against that of parseLibxml2.
    state.SetBytesProcessed(state.iterations() * std::int64_t(docs.bytes));
    CoUninitialize();
}

void parseMop(benchmark::State &state, const Corpus &docs) {
    readMop(state, docs, false);
}

void createAndParseMop(benchmark::State &state, const Corpus &docs) {
    readMop(state, docs, true);
}

// The floor: parse and free, with no method objects built. The encoding is passed explicitly, as
// the texts carry no XML declaration.
void parseLibxml2(benchmark::State &state, const Corpus &docs) {
    for (auto _ : state) {
        for (const std::string &text : docs.utf8) {
            xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), nullptr, "UTF-8",
                                          XML_PARSE_NONET | XML_PARSE_NOBLANKS);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
    state.SetBytesProcessed(state.iterations() * std::int64_t(docs.bytes));
}

// The registered name is the function and the case joined by a slash, such as
// "parseLibxml2/connection"; main looks the results up under these names.
BENCHMARK_CAPTURE(parseLibxml2, connection, connections())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseMop, connection, connections())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createAndParseMop, connection, connections())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseLibxml2, load8x8, loads())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseMop, load8x8, loads())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createAndParseMop, load8x8, loads())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseLibxml2, query4k, largeQueries())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseMop, query4k, largeQueries())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createAndParseMop, query4k, largeQueries())->Unit(benchmark::kMillisecond);

} // namespace

// Each shape is compared with its own floor, with a bound of 3. The createAndParseMop runs appear
// in no row: they are timed, but no ratio is set for them.
int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"MOP loadXML / libxml2 parse, connection", "parseMop/connection",
          "parseLibxml2/connection", 3},
         {"MOP loadXML / libxml2 parse, load8x8", "parseMop/load8x8", "parseLibxml2/load8x8", 3},
         {"MOP loadXML / libxml2 parse, query4k", "parseMop/query4k", "parseLibxml2/query4k", 3}});
}
