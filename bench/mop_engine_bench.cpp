// The player's MOP engine over the sample data folder, each beside the work it
// stands on, measured in the same run.
//   parseTake          - an editor-style take (10 link movie loads, 10
//                        setEffects, 10 selectEffects and a send, about
//                        4 KB) parsed by kivMOP alone, as every received
//                        document is
//   analyzeTake        - CMOP::analyzeMOP of the parsed take through a null
//                        sender: every method translated against the
//                        library, the send wrapped; goal: within 4x of
//                        parseTake
//   createTranslators  - the translator objects an engine makes, created by
//                        ProgID and nothing more
//   constructEngine    - a CMOP made with both stored states (the initialise
//                        state of ten selectEffects and a recent state of two
//                        playlist loads, ten link movie loads and an on-air
//                        contents load) replayed; goal: within 3x of
//                        createTranslators
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "VJLibrarySetUp.h"
#include "server/MOP.h"
#include "server/NullSender.h"
#include "server/PlayerContextInterface.h"
#include "server/PlayerDocumentInterface.h"
#include "server/VJComponent.h"

#include "kivshell/path.h"

#include <map>
#include <memory>
#include <string>

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// Keeps the modules registered and COM initialised for the whole run. m_registry is initialised
// before the constructor body and destroyed after the destructor body, so the registration
// encloses the CoInitialize and CoUninitialize pair.
class Workspace {
    kiv::bench::Registry m_registry{"kiv-mopengine-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                     "libkivSWF.so", "libkivLogging.so", "libkivMOP.so",
                                     "libkivVJ.so"}};

  public:
    Workspace() { CoInitialize(nullptr); }
    ~Workspace() { CoUninitialize(); }
    bool ok() const { return m_registry.ok(); }
};

// Built on first use. The benchmarks that also need context() call this first, so this static is
// finished earlier and destroyed later: the library held by the context is released before
// CoUninitialize runs.
Workspace &workspace() {
    static Workspace w;
    return w;
}

// Writes the keys in the given order and puts the index last: the keys PlayList and path with
// index 1 give three targets, the last holding 1. The keys go in unescaped, so they must not
// contain XML markup characters.
std::string targets(std::initializer_list<const char *> keys, int index) {
    std::string text = "<targets>";
    for (const char *key : keys)
        text += std::string("<target type=\"key\">") + key + "</target>";
    return text + "<target type=\"Index\">" + std::to_string(index) + "</target></targets>";
}

std::string slot(int n) {
    return "<parameters><parameter>" + std::to_string(n) + "</parameter></parameters>";
}

// The index cycles through 0, 1 and 2 while the slot runs from 0 to 9, so slots 0, 3, 6 and 9
// carry index 0. There is no enclosing mop element, because take() and recentState() each put the
// loads into a document of their own.
std::string linkLoads() {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "<load context=\"LinkMovie\">" +
                targets({"LinkMovie", "path", "Shapes.lm", "parameter"}, i % 3) + slot(i) +
                "</load>";
    return text;
}

// Effect numbers run against the slots: slot 0 gets effect 9 and slot 9 gets effect 0.
std::string selectEffects() {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "<selectEffect effectNumber=\"" + std::to_string(9 - i) + "\">" + slot(i) +
                "</selectEffect>";
    return text;
}

// The setEffects alternate between index 0 and 1. The mop element opened here is closed by the
// last append, together with the send.
std::string take() {
    std::string text = "<mop>" + linkLoads();
    for (int i = 0; i < 10; ++i)
        text += "<setEffect>" + targets({"RepeatEffect", "path", "Pulse.re", "parameter"}, i % 2) +
                slot(i) + "</setEffect>";
    text += selectEffects();
    text += "<send><setViewMode>WebContents</setViewMode></send></mop>";
    return text;
}

// The two playlist loads use n both as index and as slot; the link movie loads follow on slots 0
// to 9, and the contents load comes last on slot 0.
std::string recentState() {
    std::string text = "<mop>";
    for (int n = 0; n < 2; ++n)
        text += "<load context=\"PlayList\">" +
                targets({"PlayList", "path", "Opening.fpl", "parameter"}, n) + slot(n) + "</load>";
    text += linkLoads();
    text += "<load context=\"OnAirContents\">" +
            targets({"OnAirContents", "path", "Lobby.fc", "parameter"}, 0) + slot(0) + "</load>";
    return text + "</mop>";
}

// Makes a new parser for each call, so the time of parseTake includes creating and releasing the
// object and converting the text, not the parsing alone.
ComPtr<_MOPParser> parse(const std::string &text) {
    auto parser = kiv::bench::create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    parser->loadXML(Bstr::fromUtf8(text), &loaded);
    return parser;
}

// The player around the engine, as far as the engine asks: the sample data
// folder's library, an empty profile, the two stored states, no log.
class BenchContext : public CPlayerContextInterface {
  public:
    BenchContext()
        : m_data((std::filesystem::path(KIV_SOURCE_DIR) / "app" / "SampleData").string()),
          m_library(
              m_data,
              (std::filesystem::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList").string(),
              [](std::string_view) { return std::string(); }) {}

    // Stored states by slot number, empty by default. constructEngine fills slots 1 and 2 and
    // clears them again, so an engine made elsewhere on this shared context finds none.
    std::map<int, ComPtr<IUnknown>> sessions;

    std::string getProfileString(std::string_view) const override { return {}; }
    // The folder kind is ignored: every path is resolved against the sample data folder.
    std::string resolvePath(std::string_view path, int) const override {
        return kiv::shell::combine(m_data, path);
    }
    ComPtr<IPlayListLibrary> getLibrary() const override { return m_library.library; }
    ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
        return m_library.namedParameterMaps;
    }
    ComPtr<_VJPLCreationParameter> getCreationParameter(std::string_view type) const override {
        return m_library.creationParameter(type);
    }
    std::string getDefaultContentsPath() const override {
        return resolvePath("Movies/VJMovieClip/startup.swf", kDataFolderKind);
    }
    std::string getPagesFolder() const override { return {}; }
    // A slot without a stored state gives a null pointer; the lookup with find adds no entry to
    // the map.
    ComPtr<IUnknown> getSessionSlot(int slot) const override {
        auto it = sessions.find(slot);
        return it == sessions.end() ? nullptr : it->second;
    }
    // Reports success without writing, so no log output enters the times.
    bool writeLog(int, std::string_view) override { return true; }
    void setContentsPath(std::string_view) override {}
    int getDisplayMode() const override { return 0; }
    std::string buildViewModeMOML() const override {
        return "<moml><setViewMode>WebContents</setViewMode><load>x</load></moml>";
    }
    void reloadDisplayWindow() override {}
    void postCommand(std::string_view) override {}
    bool getCommandState(std::string_view, std::string &, bool &, bool &) override { return false; }

  private:
    // Must stay declared before m_library: members are initialised in declaration order, and the
    // initialiser of m_library reads this path.
    std::string m_data;
    kiv::server::VJLibrarySetUp m_library;
};

// A document with no view behind it: it has no engine to hand out, and it drops what is sent and
// answers 1.
class BenchDocument : public CPlayerDocumentInterface {
  public:
    CMOP *getMOP(const std::string &, bool) override { return nullptr; }
    int sendToViewIn(std::string, std::string) override { return 1; }
};

BenchContext &context() {
    static BenchContext c;
    return c;
}

// The text is built once before the loop, so only parse() is timed. The byte total is the size of
// the text times the iterations, from which the library reports a throughput.
void parseTake(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    const std::string text = take();
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}

// The take is parsed once, and the same engine, connection and sender serve every iteration, so
// the loop times analyzeMOP alone and can be set against parseTake.
void analyzeTake(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    try {
        BenchDocument document;
        CMOP engine(context(), document);
        const std::string text = take();
        ComPtr<_MOPParser> parsed = parse(text);
        CVJComponentConnection connection(nullptr, "_default");
        CNullSender sender;
        for (auto _ : state)
            benchmark::DoNotOptimize(engine.analyzeMOP(&connection, parsed.get(), &sender));
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    } catch (const kiv::com::ComError &error) {
        // Turns a COM failure into a skipped benchmark with its message, so the exception does not
        // leave this function and the other benchmarks can still run.
        state.SkipWithError(error.what());
    }
}

// The list has twelve entries but nine different ProgIDs; the repeats stand for separate objects.
// Removing them would shrink the baseline that constructEngine is compared with.
void createTranslators(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    const char *progIds[] = {
        "kivVJ.kivVJMOPLoad",         "kivVJ.kivVJMOPLoad",       "kivVJ.kivVJMOPEffect",
        "kivVJ.kivVJMOPSelectEffect", "kivVJ.kivVJMOPSelectLink", "kivVJ.kivVJMOPList",
        "kivVJ.kivVJMOPLoadFactory",  "kivVJ.VJLCParameters",     "kivVJ.kivVJMOPGetCurrent",
        "kivVJ.kivVJMOPLoadFactory",  "kivVJ.playListTargets",    "kivVJ.playListTargets",
    };
    for (auto _ : state) {
        for (const char *progId : progIds) {
            // Declared inside the loop, so releasing each object is timed along with creating it.
            ComPtr<IUnknown> object;
            kiv::com::createInstance(progId, &object);
            benchmark::DoNotOptimize(object.get());
        }
    }
}

// Both states are parsed and stored before the loop, so the timing covers making and destroying
// the engine but not parsing the documents it is given.
void constructEngine(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    BenchContext &c = context();
    c.sessions[1] = parse("<mop>" + selectEffects() + "</mop>");
    c.sessions[2] = parse(recentState());
    BenchDocument document;
    try {
        for (auto _ : state) {
            CMOP engine(c, document);
            benchmark::DoNotOptimize(engine.getMovieConnect());
        }
    } catch (const kiv::com::ComError &error) {
        state.SkipWithError(error.what());
    }
    // Also reached after a caught ComError. It releases the parsed documents and leaves the shared
    // context without stored states.
    c.sessions.clear();
}

BENCHMARK(parseTake)->Unit(benchmark::kMicrosecond);
BENCHMARK(analyzeTake)->Unit(benchmark::kMicrosecond);
BENCHMARK(createTranslators)->Unit(benchmark::kMicrosecond);
BENCHMARK(constructEngine)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // Each row gives a label, the benchmark measured, its baseline and the goal for their ratio:
    // 300 microseconds for analyzeTake over 100 for parseTake would be 3, within the goal of 4.
    // The names must match the registered functions.
    return kiv::bench::runWarm(
        argc, argv,
        {{"analyzeMOP / kivMOP parse of the take", "analyzeTake", "parseTake", 4},
         {"engine construction / its translators created", "constructEngine", "createTranslators",
          3}});
}
