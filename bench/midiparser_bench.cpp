// kivMIDIParser generation: what the MIDI client does per message (a new
// hint by ProgID, the effector's parameters put into it, getMOP of the
// effector's stream) over a project loaded from a definition file.
//   midiStreams     - 10,000 getMOP calls, in turn over a direct stream, a
//                     "$[name]" template, a link of 5 names and a gate of 5
//                     names (each linked text parsed and its first command
//                     kept)
//   midiBareDirect  - the floor: as many direct-stream reads, each with a
//                     new hint
// Goal: midiStreams at most 20 times midiBareDirect.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.h"
#include "MidiInstrument.h"
#include "RatioReporter.h"
#include "kivMIDIParser.h"
#include "kivcom/com.h"

namespace {

using kiv::bench::text;
using kiv::com::Bstr;
using kiv::com::ComPtr;

constexpr int kCalls = 10000;

std::string directRecord(const std::string &name, const std::string &mop) {
    return "<stream type=\"direct\" entryName=\"" + name + "\"><mop><![CDATA[" + mop +
           "]]></mop></stream>";
}

std::string definitions() {
    std::string links;
    for (int i = 1; i <= 5; ++i)
        links += directRecord("l" + std::to_string(i),
                              "<mop><selectEffect><targets><target type=\"key\">Effect" +
                                  std::to_string(i) + "</target></targets></selectEffect></mop>");
    const std::string five = "l1,l2,l3,l4,l5";
    return "<effectors>"
           "<effector type=\"link\"><streams>" +
           links +
           "</streams></effector>"
           "<effector type=\"note\" entryName=\"1\"><streams>" +
           directRecord("127", "<mop><load target=\"Layer1\"/></mop>") +
           "</streams></effector>"
           "<effector type=\"note\" entryName=\"2\"><streams><stream type=\"template\" "
           "entryName=\"127\"><mop><![CDATA[<mop><setEffect><targets><target>$[target]</target>"
           "</targets><parameters><parameter>$[level]</parameter></parameters></setEffect></mop>]]>"
           "</mop></stream></streams><parameters><parameter name=\"target\" value=\"Fader\"/>"
           "<parameter name=\"level\" value=\"0.5\"/></parameters></effector>"
           "<effector type=\"note\" entryName=\"3\"><streams><stream type=\"link\" "
           "entryName=\"127\" link=\"" +
           five +
           "\"/></streams></effector>"
           "<effector type=\"note\" entryName=\"4\"><streams><stream type=\"gate\" "
           "entryName=\"127\" link=\"" +
           five +
           "\"/></streams></effector>"
           "</effectors>";
}

struct Project {
    ComPtr<_MOPInstrument> instrument;
    ComPtr<_MOPEffector> effectors[4];
    bool ok = false;
};

const Project &project() {
    static const Project loaded = [] {
        static kiv::bench::Registry registry(
            "kiv-midi-bench",
            {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so", "libkivMIDIParser.so"});
        Project p;
        if (!registry.ok())
            return p;
        CoInitialize(nullptr);
        const auto file = registry.dir() / "effectors.xml";
        kiv::bench::writeFile(file, definitions());
        p.instrument = kiv::bench::loadInstrument(file);
        if (!p.instrument)
            return p;
        ComPtr<_MOPEffectorMap> notes;
        p.instrument->get_note(notes.put());
        for (int i = 0; i < 4; ++i) {
            notes->get_item(text(std::to_string(i + 1)), p.effectors[i].put());
            if (!p.effectors[i])
                return p;
            p.effectors[i]->put_Value(127);
        }
        p.ok = true;
        return p;
    }();
    return loaded;
}

// One message's generation; false when something failed.
bool generate(_MOPEffector *effector, std::size_t *length) {
    ComPtr<_MOPGenerateHint> hint;
    ComPtr<_GenerateParameters> parameters;
    ComPtr<_MOPStream> stream;
    Bstr mop;
    if (FAILED(kiv::com::createInstance("kivMIDIParser.MOPGenerateHint", &hint)) ||
        FAILED(effector->get_parameters(parameters.put())) ||
        FAILED(hint->putref_parameters(parameters.get())) ||
        FAILED(effector->getMOPStream(stream.put())) || !stream ||
        FAILED(stream->getMOP(hint.get(), mop.put())))
        return false;
    *length += mop.length();
    return true;
}

void run(benchmark::State &state, bool mixed) {
    const Project &p = project();
    if (!p.ok) {
        state.SkipWithError("the project did not load");
        return;
    }
    std::size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            if (!generate(p.effectors[mixed ? i % 4 : 0].get(), &length)) {
                state.SkipWithError("generation failed");
                return;
            }
        }
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void midiStreams(benchmark::State &state) {
    run(state, true);
}

void midiBareDirect(benchmark::State &state) {
    run(state, false);
}

BENCHMARK(midiBareDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(midiStreams)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"getMOP over four streams / bare direct reads", "midiStreams", "midiBareDirect", 20}});
}
