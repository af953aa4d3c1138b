// MOML display state: merge + buildMOML per document against a bare libxml2
// parse + serialise of the same documents, and keyed merges into states of
// growing size (the time per merge must not grow with the named targets).
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "kivMOML.h"
#include "kivcom/com.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// A registry of our own with the DOM and kivMOML registered.
const kiv::bench::Registry &registry() {
    // The static is built on the first call and kept until the process exits, so the libraries are
    // registered once however many parsers newParser makes.
    static const kiv::bench::Registry r("kiv-moml-bench", {"libkivmsxml.so", "libkivMOML.so"});
    return r;
}

// Joins `count` numbered names with commas: list("movie", 3) gives "movie0,movie1,movie2", an
// empty prefix gives bare numbers, and a count of 0 gives an empty string.
std::string list(const char *prefix, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + std::string(prefix) + std::to_string(i);
    return out;
}

// 10,000 documents: play/stop, 64 targeted loads, 11-piece links and a
// setEffect category with 20 effects, in a fixed pseudo-random order.
const std::vector<std::string> &documents() {
    static const std::vector<std::string> docs = [] {
        // The seed is fixed and the standard defines the mt19937 sequence, so repeated runs of one
        // build time the same texts.
        std::mt19937 random(20240305);
        std::vector<std::string> out;
        for (int n = 0; n < 10000; ++n) {
            std::string doc = "<moml>";
            // The four shapes are about equally likely, but each takes a different number of draws
            // (none for a link, 128 for the loads). Changing the draws of one shape therefore
            // changes every document that comes after it.
            switch (random() % 4) {
            case 0:
                doc += random() % 2 ? "<play count=\"" + std::to_string(random() % 5) + "\"/>"
                                    : "<stop/>";
                break;
            case 1:
                for (int t = 0; t < 64; ++t)
                    doc += "<load target=\"" + std::to_string(t) + "\" offsetX=\"" +
                           std::to_string(random() % 640) + "\">C:\\movies\\clip" +
                           std::to_string(random() % 1000) + ".swf</load>";
                break;
            case 2:
                // The lists run in parallel: entry i of offsetX and of offsetY belongs with movie
                // i, while the two resize attributes hold a single value.
                doc += "<link offsetX=\"" + list("", 11) + "\" offsetY=\"" + list("", 11) +
                       "\" resizeWidth=\"320\" resizeHeight=\"240\">" + list("movie", 11) +
                       "</link>";
                break;
            default:
                doc += "<setEffect>";
                // The names run from effect0 to effect19 and the targets from 0 to 3, so at most
                // 80 pairs occur and they keep coming back across the documents.
                for (int e = 0; e < 20; ++e)
                    doc += "<effect" + std::to_string(e) + " target=\"" +
                           std::to_string(random() % 4) + "\" count=\"" +
                           std::to_string(random() % 100) + "\">" + std::to_string(random()) +
                           "</effect" + std::to_string(e) + ">";
                doc += "</setEffect>";
                break;
            }
            out.push_back(doc + "</moml>");
        }
        return out;
    }();
    return docs;
}

// Registration has to come first, because the parser is created by its ProgID. Returns null when
// creation fails, which each caller checks before its loop. The small first document is read here,
// so that a caller's first timed call does not meet an untouched parser.
ComPtr<_MOMLParser> newParser() {
    registry();
    ComPtr<_MOMLParser> parser;
    if (FAILED(kiv::com::createInstance("kivMOML.MOMLParser", &parser)))
        return nullptr;
    VARIANT_BOOL ok;
    parser->loadXML(Bstr(u"<moml><play/></moml>"), &ok);
    return parser;
}

void BM_MergeAndBuild(benchmark::State &state) {
    // The conversion from UTF-8 is done before the loop, so it is not part of the measured time.
    std::vector<Bstr> texts;
    for (const std::string &doc : documents())
        texts.push_back(Bstr::fromUtf8(doc));
    // One parser serves all documents and all iterations. Each loadXML merges into what the
    // earlier ones left, so buildMOML writes the accumulated state and not just the document read
    // last.
    ComPtr<_MOMLParser> parser = newParser();
    if (!parser) {
        state.SkipWithError("kivMOML.MOMLParser cannot be created");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Bstr &text : texts) {
            VARIANT_BOOL ok;
            parser->loadXML(text, &ok);
            Bstr moml;
            parser->buildMOML(moml.put());
            bytes += moml.length();
            benchmark::DoNotOptimize(moml.get());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * texts.size()));
    // The mean length of the built text per merge: after two iterations over 10,000 texts the sum
    // is divided by 20,000. A value that rises with the iteration count would mean that the state
    // keeps growing.
    state.counters["stateChars/doc"] = double(bytes) / double(state.iterations() * texts.size());
}
BENCHMARK(BM_MergeAndBuild)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParseAndSerialise(benchmark::State &state) {
    const std::vector<std::string> &docs = documents();
    for (auto _ : state) {
        for (const std::string &doc : docs) {
            // Every document gets a tree of its own and nothing is carried over to the next. The
            // tree and the dumped text are separate allocations, released by xmlFreeDoc and
            // xmlFree, and both releases count in the time.
            xmlDocPtr parsed = xmlReadMemory(doc.data(), int(doc.size()), nullptr, nullptr,
                                             XML_PARSE_NONET | XML_PARSE_NOBLANKS);
            xmlChar *out = nullptr;
            int size = 0;
            xmlDocDumpMemory(parsed, &out, &size);
            benchmark::DoNotOptimize(out);
            xmlFree(out);
            xmlFreeDoc(parsed);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * docs.size()));
}
BENCHMARK(BM_Libxml2ParseAndSerialise)->Unit(benchmark::kMillisecond);

// A state with N named targets of one operation, then merges that name one
// of them (a keyed lookup) or none (the unnamed target). Per-merge time
// should stay flat from 10 to 1,000 targets.
void BM_MergeIntoNamedTargets(benchmark::State &state) {
    const int targets = int(state.range(0));
    ComPtr<_MOMLParser> parser = newParser();
    if (!parser) {
        state.SkipWithError("kivMOML.MOMLParser cannot be created");
        return;
    }
    VARIANT_BOOL ok;
    for (int t = 0; t < targets; ++t) {
        // Only the last element of one name is read per document, so one
        // document per target.
        parser->loadXML(
            Bstr::fromUtf8("<moml><e target=\"T" + std::to_string(t) + "\">v</e></moml>"), &ok);
    }
    std::vector<Bstr> merges;
    // Odd entries name no target, even ones name target (i * 37) % targets. With 10 targets, i = 2
    // gives 74 % 10, so "t4", while the set-up wrote "T4": the match has to ignore case for the
    // merge to reach the existing target. The 32 named merges visit 5 different targets out of 10,
    // and 32 different ones out of 100 or 1,000.
    for (int i = 0; i < 64; ++i)
        merges.push_back(i % 2 ? Bstr(u"<moml><e>unnamed</e></moml>")
                               : Bstr::fromUtf8("<moml><e target=\"t" +
                                                std::to_string((i * 37) % targets) +
                                                "\" count=\"2\">x</e></moml>"));
    // One iteration is all 64 merges, so the reported time covers 64 of them while the item rate
    // counts single merges. The batch has the same size for each argument, which keeps the times
    // comparable.
    for (auto _ : state)
        for (const Bstr &merge : merges)
            parser->loadXML(merge, &ok);
    state.SetItemsProcessed(std::int64_t(state.iterations() * merges.size()));
}
BENCHMARK(BM_MergeIntoNamedTargets)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// keyItem on the target list itself, without the XML around it.
void BM_KeyItemAmongNamedTargets(benchmark::State &state) {
    const int targets = int(state.range(0));
    ComPtr<_MOMLParser> parser = newParser();
    if (!parser) {
        state.SkipWithError("kivMOML.MOMLParser cannot be created");
        return;
    }
    ComPtr<_MOMLOperations> operations;
    parser->get_operations(operations.put());
    Bstr name(u"e");
    // Add takes the address of a BSTR, hence the plain variable; `name` stays in scope throughout,
    // so the string outlives the call.
    BSTR key = name;
    ComPtr<_MOMLOperation> operation;
    operations->Add(&key, operation.put());
    ComPtr<_MOMLTargets> list;
    operation->get_targets(list.put());
    std::vector<Bstr> keys;
    // Targets are added as "Target0" and looked up as "TARGET0", so the search crosses case here
    // too. The lookup keys are built in advance to keep string building out of the loop.
    for (int t = 0; t < targets; ++t) {
        ComPtr<_MOMLTarget> target;
        Bstr k = Bstr::fromUtf8("Target" + std::to_string(t));
        list->Add(k, target.put());
        keys.push_back(Bstr::fromUtf8("TARGET" + std::to_string(t)));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        ComPtr<_MOMLTarget> found;
        // One lookup per iteration, going round the keys in order: with 10 keys the eleventh
        // iteration asks for the first again. Every target is thus asked for equally often, near
        // the front of the list or near its end.
        list->keyItem(keys[i++ % keys.size()], found.put());
        benchmark::DoNotOptimize(found.get());
    }
}
BENCHMARK(BM_KeyItemAmongNamedTargets)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace

// Each row gives a label, the measured benchmark, the one it is divided by and the bound for the
// ratio. The names must match the registered ones including the argument, so "/1000" relies on
// Arg(1000) above. The last two rows compare a benchmark with itself at another size: a linear
// search would show as about 100 or 1,000, far over the bounds of 2 and 10.
int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"merge + buildMOML / libxml2 parse + serialise", "BM_MergeAndBuild",
          "BM_Libxml2ParseAndSerialise", 4},
         {"merge into 1,000 named targets / into 10 (100 if linear)",
          "BM_MergeIntoNamedTargets/1000", "BM_MergeIntoNamedTargets/10", 2},
         {"keyItem among 10,000 targets / among 10 (1,000 if linear)",
          "BM_KeyItemAmongNamedTargets/10000", "BM_KeyItemAmongNamedTargets/10", 10}});
}
