// Load and save of a 5 MB Shift_JIS settings-style document through the DOM
// module, against libxml2's own parse and save of the same file in the same
// run. Both sides convert through the same CP932 converter (the module's
// encoding aliases are process-wide). The ratio DOM/libxml2 is printed at
// the end; the goal is at most 1.3.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "BenchSupport.h"
#include "kivtext/text.h"
#include "msxml/msxml.h"

namespace {

namespace fs = std::filesystem;
using kiv::com::ComPtr;
using kiv::com::Variant;

class Fixture {
  public:
    Fixture() {
        // Creating a document registers the encoding aliases for both sides.
        ComPtr<IXMLDOMDocument> doc;
        createDOMDocument(&doc);
        writeInput();
    }
    fs::path input() const { return m_registry.dir() / "in.xml"; }
    fs::path output() const { return m_registry.dir() / "out.xml"; }
    std::size_t inputSize() const { return m_size; }

  private:
    // Indented records with attributes and Japanese text, including the
    // characters where CP932 and plain Shift_JIS differ.
    void writeInput() {
        std::string utf8 =
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<PlayList version=\"2\">\n";
        for (int i = 0; utf8.size() < 6'000'000; ++i) {
            std::string n = std::to_string(i);
            utf8 += "  <Row id=\"" + n + "\" path=\"C:\\Movies\\映像" + n +
                    ".swf\" loop=\"true\">\n"
                    "    <Title>①番目のクリップ～ｶﾀｶﾅ " +
                    n +
                    "</Title>\n"
                    "    <Comment>表示\\チェック &amp; 再生</Comment>\n"
                    "    <Params><P k=\"speed\">1.0</P><P k=\"fade\">0.5</P></Params>\n"
                    "  </Row>\n";
        }
        utf8 += "</PlayList>\r\n";
        std::string bytes = kiv::text::utf8ToCp932(utf8);
        m_size = bytes.size();
        kiv::bench::writeFile(input(), bytes);
    }
    kiv::bench::Registry m_registry{"kiv-msxml-bench", {"libkivmsxml.so"}};
    std::size_t m_size = 0;
};

const Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_DomLoadSave(benchmark::State &state) {
    const Fixture &f = fixture();
    Variant in = Variant::fromUtf8(f.input().string());
    Variant out = Variant::fromUtf8(f.output().string());
    for (auto _ : state) {
        ComPtr<IXMLDOMDocument> doc;
        createDOMDocument(&doc);
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (doc->load(in, &ok) != S_OK || doc->save(out) != S_OK)
            state.SkipWithError("load or save failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.inputSize()));
}
BENCHMARK(BM_DomLoadSave)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParseSave(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(f.input().c_str(), nullptr, 0);
        if (!doc || xmlSaveFile(f.output().c_str(), doc) < 0)
            state.SkipWithError("libxml2 parse or save failed");
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.inputSize()));
}
BENCHMARK(BM_Libxml2ParseSave)->Unit(benchmark::kMillisecond);

// The record store's pattern: walk the records of a loaded file by index and
// rewrite a field of each; must stay linear in the number of records.
void BM_DomWalkAndEdit(benchmark::State &state) {
    const Fixture &f = fixture();
    ComPtr<IXMLDOMDocument> doc;
    createDOMDocument(&doc);
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->load(Variant::fromUtf8(f.input().string()), &ok);
    ComPtr<IXMLDOMElement> root;
    doc->get_documentElement(root.put());
    ComPtr<IXMLDOMNodeList> rows;
    root->get_childNodes(rows.put());
    LONG count = 0;
    rows->get_length(&count);
    kiv::com::Bstr text = kiv::com::Bstr::fromUtf8("書き換え");
    for (auto _ : state) {
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> row, title;
            rows->get_item(i, row.put());
            row->get_firstChild(title.put());
            title->put_text(text);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * count);
}
BENCHMARK(BM_DomWalkAndEdit)->Unit(benchmark::kMillisecond);

// Prints DOM time / libxml2 time after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto dom = m_times.find("BM_DomLoadSave");
        auto lib = m_times.find("BM_Libxml2ParseSave");
        if (dom != m_times.end() && lib != m_times.end() && lib->second > 0)
            std::printf("DOM load+save / libxml2 parse+save: %.3f (goal <= 1.3)\n",
                        dom->second / lib->second);
    }

  private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
