// The MIDI client's translation: 10,000 note messages through the
// translator (key, effector, value, stream, hint, repeat filter, split into
// fragments, queue) over a project whose four notes drive a direct stream, a
// "$[name]" template, a link of 5 names and a gate of 5 names. Each note
// alternates between the values 63 and 100, in two value ranges, so no text
// is a repeat; the gate composes its links at 63 (its target value) and
// leaves them all out at 100.
//   midiClientTranslate  - the messages through translation and queue
//   midiClientKeyLookup  - the floor: the same messages through key
//                          derivation and effector lookup alone
// Goal: midiClientTranslate/0 at most 20 times midiClientKeyLookup per message.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include "BenchSupport.h"
#include "MIDIMessageTranslator.h"
#include "MidiInstrument.h"
#include "RatioReporter.h"
#include "kivMIDIParser.h"
#include "midimonitor/MidiKeyDerivation.h"

#include "kivcom/com.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kiv::bench::text;
using kiv::com::ComPtr;

constexpr int Messages = 10000;

std::string direct(const std::string &name, const std::string &mop) {
    return "<stream type=\"direct\" entryName=\"" + name + "\"><mop><![CDATA[" + mop +
           "]]></mop></stream>";
}

std::string linked(const char *type, const std::string &end, const std::string &names) {
    return std::string("<stream type=\"") + type + "\" entryName=\"" + end + "\" link=\"" + names +
           "\"/>";
}

std::string templated(const std::string &end, const std::string &command) {
    return "<stream type=\"template\" entryName=\"" + end + "\"><mop><![CDATA[<mop><" + command +
           "><targets><target>$[target]</target></targets><parameters><parameter>$[level]"
           "</parameter></parameters></" +
           command + "></mop>]]></mop></stream>";
}

std::string definitions() {
    std::string links;
    for (int i = 1; i <= 5; ++i)
        links += direct("l" + std::to_string(i),
                        "<mop><selectEffect><targets><target type=\"key\">Effect" +
                            std::to_string(i) + "</target></targets></selectEffect></mop>");
    const std::string forward = "l1,l2,l3,l4,l5";
    const std::string backward = "l5,l4,l3,l2,l1";
    auto note = [](int key, const std::string &streams, const std::string &more = {}) {
        std::string record = "<effector type=\"note\" entryName=\"";
        record += std::to_string(key);
        record += "\"><streams>";
        record += streams;
        record += "</streams>";
        record += more;
        record += "</effector>";
        return record;
    };
    return "<effectors><effector type=\"link\"><streams>" + links + "</streams></effector>" +
           note(1, direct("63", "<mop><send><load>a.swf</load></send></mop>") +
                       direct("127", "<mop><send><load>b.swf</load></send></mop>")) +
           note(2, templated("63", "setEffect") + templated("127", "selectEffect"),
                "<parameters><parameter name=\"target\" value=\"Fader\"/>"
                "<parameter name=\"level\" value=\"0.5\"/></parameters>") +
           note(3, linked("link", "63", forward) + linked("link", "127", backward)) +
           note(4, linked("gate", "63", forward) + linked("gate", "127", backward)) +
           "</effectors>";
}

struct Project {
    ComPtr<_MOPInstrument> instrument;
    bool ok = false;
};

const Project &project() {
    static const Project loaded = [] {
        static kiv::bench::ComRegistry registry(
            "kiv-midiclient-bench",
            {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so", "libkivMIDIParser.so"});
        Project p;
        if (!registry.ok())
            return p;
        const auto file = registry.dir() / "effectors.xml";
        kiv::bench::writeFile(file, definitions());
        p.instrument = kiv::bench::loadInstrument(file);
        if (!p.instrument)
            return p;
        p.ok = true;
        return p;
    }();
    return loaded;
}

struct Message {
    int status, data1, data2;
};

// Notes 1-4 in turn (or only note `only`), each visit of a note switching
// its value range.
std::vector<Message> messages(int only) {
    std::vector<Message> list;
    for (int i = 0; i < Messages; ++i) {
        const int visit = only ? i : i / 4;
        list.push_back({0x90 | (i % 16), only ? only : 1 + i % 4, visit % 2 ? 100 : 63});
    }
    return list;
}

void midiClientTranslate(benchmark::State &state) {
    const Project &p = project();
    if (!p.ok) {
        state.SkipWithError("the project did not load");
        return;
    }
    CMIDIMessageTranslator translator;
    translator.setInstrument(p.instrument);
    const std::vector<Message> list = messages(int(state.range(0)));
    std::size_t queued = 0;
    // Emptied as a flush empties the client's queue, which keeps its buffer.
    std::string queue;
    for (auto _ : state) {
        queue.clear();
        for (const Message &m : list)
            translator.translate(m.status, m.data1, m.data2, queue);
        queued += queue.size();
        benchmark::DoNotOptimize(queue.data());
    }
    if (queued == 0)
        state.SkipWithError("nothing was queued");
    state.SetItemsProcessed(state.iterations() * Messages);
    state.counters["ns_per_message"] =
        benchmark::Counter(double(state.iterations() * Messages),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Argument 0: the four streams in turn; 1-4: direct, template, link or gate
// alone, to show where the time goes.
BENCHMARK(midiClientTranslate)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

void midiClientKeyLookup(benchmark::State &state) {
    const Project &p = project();
    if (!p.ok) {
        state.SkipWithError("the project did not load");
        return;
    }
    ComPtr<_MOPEffectorMap> notes;
    p.instrument->get_note(notes.put());
    kiv::midi::MidiKeyDerivation keys;
    const std::vector<Message> list = messages(0);
    std::size_t found = 0;
    for (auto _ : state) {
        for (const Message &m : list) {
            const kiv::midi::EffectorKey key = keys.derive(m.status, m.data1, m.data2);
            ComPtr<_MOPEffector> effector;
            notes->get_item(text(key.entryName), effector.put());
            found += effector ? 1 : 0;
        }
    }
    if (found == 0)
        state.SkipWithError("no effector was found");
    state.SetItemsProcessed(state.iterations() * Messages);
    state.counters["ns_per_message"] =
        benchmark::Counter(double(state.iterations() * Messages),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(midiClientKeyLookup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(argc, argv,
                               {{"translation and queue / key lookup, per message",
                                 "midiClientTranslate/0", "midiClientKeyLookup", 20}});
}
