// What a clipboard change costs the editor: PasteProvider's classification
// (UpdateData, which learns whether the text is a playlist document of a
// known type) of the rows a copy of 5,000 PlayList rows puts on the
// clipboard, and of 10 MB of plain text that is no XML at all. Each is
// measured against a bare parse of the same text into the project's DOM in
// the same run; the ratios are printed at the end (goal: at most 1.5 each).
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "Clipboard.h"
#include "CueforgeBenchSupport.h"
#include "DocumentTemplate.h"
#include "PasteProvider.h"
#include "PlayList.h"
#include "PlayListDocument.h"
#include "RatioReporter.h"
#include "msxml/msxml.h"

namespace {

using cueforge::PasteProvider;
using kiv::com::Bstr;
using kiv::com::ComPtr;

constexpr int kRows = 5000;
constexpr std::size_t kPlainTextBytes = 10u << 20;

// The clipboard as the editor sees it: plain text, handed out by value as
// the system clipboard hands it out.
class TextClipboard : public cueforge::IClipboard {
  public:
    std::string content;
    bool hasText() const override { return true; }
    std::string text() const override { return content; }
    void setText(const std::string &text) override { content = text; }
};

// A registry with the modules the editor creates, an application folder with
// the tree's settings and a data home, and the two clipboard texts.
class Fixture {
  public:
    Fixture() {
        CoInitialize(nullptr);
        kiv::bench::prepareEditorFolders(m_registry.dir());
        cueforge::Clipboard::set(&clipboard);
        makePlayListText();
        makePlainText();
    }

    TextClipboard clipboard;
    std::string playListText;
    std::string plainText;

  private:
    // The text is what a copy of every row writes: the document read from a
    // book, then written over the type's empty file.
    void makePlayListText() {
        std::string book = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                           "<attribute><key>type</key><value>PlayList</value></attribute>"
                           "<attribute><key>title</key><value>Night set</value></attribute>"
                           "</attributes><rows>\n";
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            book += "<row>";
            for (const char *keyword : kiv::bench::PlayListKeywords)
                book += std::string("<param><key>") + keyword + "</key><value>" + keyword + " " +
                        n + "</value></param>";
            book += "</row>\n";
        }
        book += "</rows></playListBook>\n";
        auto document = cueforge::PlayList::getDocumentTemplate().createDocument("PlayList");
        if (!document || !document->readDocument(book, 1) || document->Count() != kRows) {
            std::fprintf(stderr, "cannot read the PlayList book\n");
            std::abort();
        }
        playListText = document->documentXml().value_or("");
    }
    // Log-like lines, ASCII and Japanese, none of them markup.
    void makePlainText() {
        for (int i = 0; plainText.size() < kPlainTextBytes; ++i)
            plainText += "2026/12/14 23:05:" + std::to_string(i % 60) +
                         " サーバへの接続開始 ホスト:localhost ポート:2000 clip " +
                         std::to_string(i) + "\r\n";
    }

    kiv::bench::Registry m_registry{"kiv-cueforge-paste-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                     "libkivFile.so", "libkivLogging.so", "libkivSWF.so",
                                     "libkivVJ.so"}};
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// Every side first runs untimed for a while, so that the first one measured
// does not alone pay for the heap growing to hold a 5,000-row tree.

// The DOM is handed UTF-16, so the text's conversion belongs to its parse.
void bareDomParse(benchmark::State &state, const std::string &text, bool wellFormed) {
    for (auto _ : state) {
        ComPtr<IXMLDOMDocument> doc;
        createDOMDocument(&doc);
        VARIANT_BOOL ok = VARIANT_FALSE;
        doc->loadXML(Bstr::fromUtf8(text), &ok);
        if ((ok == VARIANT_TRUE) != wellFormed)
            state.SkipWithError("unexpected parse result");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void classify(benchmark::State &state, const std::string &text, int expected) {
    Fixture &f = fixture();
    f.clipboard.content = text;
    for (auto _ : state) {
        PasteProvider provider;
        provider.UpdateData();
        if (provider.formatType() != expected)
            state.SkipWithError("unexpected classification");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_BareDomParsePlayList(benchmark::State &state) {
    bareDomParse(state, fixture().playListText, true);
}
BENCHMARK(BM_BareDomParsePlayList)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void BM_ClassifyPlayList(benchmark::State &state) {
    classify(state, fixture().playListText, PasteProvider::Document);
}
BENCHMARK(BM_ClassifyPlayList)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void BM_BareDomParsePlainText(benchmark::State &state) {
    bareDomParse(state, fixture().plainText, false);
}
BENCHMARK(BM_BareDomParsePlainText)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void BM_ClassifyPlainText(benchmark::State &state) {
    classify(state, fixture().plainText, PasteProvider::Text);
}
BENCHMARK(BM_ClassifyPlainText)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (!kiv::bench::initializeWarm(argc, argv))
        return 1;
    std::printf("PlayList text: %zu bytes of %d rows; plain text: %zu bytes\n",
                fixture().playListText.size(), kRows, fixture().plainText.size());
    kiv::bench::RatioReporter reporter({{"classify PlayList rows / bare DOM parse",
                                         "BM_ClassifyPlayList", "BM_BareDomParsePlayList", 1.5},
                                        {"classify plain text / bare DOM parse",
                                         "BM_ClassifyPlainText", "BM_BareDomParsePlainText", 1.5}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    cueforge::Clipboard::set(nullptr);
    cueforge::PlayList::release();
    benchmark::Shutdown();
    return 0;
}
