// The editor's reading of a book: readDocument of a 32,767-row RepeatEffect
// book (the book loaded, its two chapters made and every row's pairs mapped
// into column order) against loading the same file into a bare DOM in the
// same run. Warm: each case runs one discarded warm-up iteration and five
// repetitions, and the ratio of the medians is printed at the end; the goal
// is at most 3.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "CueforgeBenchSupport.h"
#include "DocumentTemplate.h"
#include "MainFrame.h"
#include "Paths.h"
#include "PlayList.h"
#include "PlayListDocument.h"
#include "RatioReporter.h"
#include "msxml/msxml.h"

namespace {

namespace fs = std::filesystem;
using kiv::com::ComPtr;
using kiv::com::Variant;

constexpr int kRows = 32767;

// One discarded warm-up iteration (any length of warm-up ends after its
// first iteration), then five repetitions whose medians are compared.
void warm(benchmark::internal::Benchmark *b) {
    b->MinWarmUpTime(1e-3)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMillisecond);
}

// A registry with the modules the editor creates, an application folder with
// the tree's settings and a data home, and the book.
class Fixture {
  public:
    Fixture() {
        CoInitialize(nullptr);
        kiv::bench::prepareEditorFolders(m_registry.dir());
        writeBook();
    }
    fs::path book() const { return m_registry.dir() / "Big.re"; }

  private:
    // Rows whose pairs stand out of column order, so that the mapping has
    // work to do.
    void writeBook() {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                          "<attribute><key>type</key><value>RepeatEffect</value></attribute>"
                          "<attribute><key>title</key><value>Big</value></attribute>"
                          "</attributes><rows>\n";
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            xml += "<row><param><key>value</key><value>" + n +
                   "</value></param><param><key>title</key><value>effect " + n +
                   "</value></param><param><key>name</key><value>pulse</value></param>"
                   "<param><key>count</key><value>4</value></param>"
                   "<param><key>author</key><value>Kai</value></param>"
                   "<param><key>genre</key><value>Beat</value></param></row>\n";
        }
        kiv::bench::writeFile(book(), xml + "</rows></playListBook>\n");
    }

    kiv::bench::Registry m_registry{"kiv-cueforge-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                     "libkivFile.so", "libkivLogging.so", "libkivSWF.so",
                                     "libkivVJ.so"}};
};

const Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_BareDomLoad(benchmark::State &state) {
    const Variant in = Variant::fromUtf8(fixture().book().string());
    for (auto _ : state) {
        ComPtr<IXMLDOMDocument> doc;
        createDOMDocument(&doc);
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (doc->load(in, &ok) != S_OK || ok != VARIANT_TRUE)
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_BareDomLoad)->Apply(warm);

void BM_ReadDocument(benchmark::State &state) {
    const std::string path = fixture().book().string();
    cueforge::DocumentTemplate &templates = cueforge::PlayList::getDocumentTemplate();
    for (auto _ : state) {
        auto document = templates.createDocument("RepeatEffect");
        if (!document || !document->readDocument(path, 0) || document->Count() != kRows)
            state.SkipWithError("readDocument failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ReadDocument)->Apply(warm);

// The part of readDocument that is not the mapping: the book loaded and its
// two chapters made by the playlist library, as readDocument makes them.
void BM_ChaptersWithoutMapping(benchmark::State &state) {
    const std::string path = fixture().book().string();
    cueforge::MainFrame &frame = cueforge::PlayList::getMainFrame();
    ComPtr<ITrove> trove = cueforge::PlayList::getDatabase();
    auto document = frame.getDocumentTemplate().createDocument("RepeatEffect");
    const std::string schemes[] = {cueforge::fileEdge(document->getTemplate()->getScheme(0)),
                                   cueforge::fileEdge(document->getTemplate()->getScheme(1))};
    for (auto _ : state) {
        ComPtr<IKWBConnection> connection;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        trove->createConnection(connection.put());
        connection->loadXml(cueforge::bstr(path), stPath, &loaded);
        LONG rows = 0;
        for (const std::string &scheme : schemes) {
            ComPtr<IKWBSchema> schema = cueforge::loadSchema(trove.get(), scheme);
            ComPtr<IPlayListChapter> chapter;
            frame.getLibrary()->createChapter(schema.get(), connection.get(),
                                              cueforge::bstr("parameter"), chapter.put());
            rows = rows ? rows : cueforge::rowCount(chapter.get());
        }
        if (rows != kRows)
            state.SkipWithError("chapters failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ChaptersWithoutMapping)->Apply(warm);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    kiv::bench::RatioReporter reporter(
        {{"readDocument / bare DOM load", "BM_ReadDocument", "BM_BareDomLoad", 3}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    cueforge::PlayList::release();
    benchmark::Shutdown();
    return 0;
}
