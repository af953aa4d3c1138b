// Load and save of a 5 MB Shift_JIS settings-style document through the DOM
// module, against libxml2's own parse and save of the same file in the same
// run. Both sides convert through the same CP932 converter (the module's
// encoding aliases are process-wide). Each side runs five times; the ratio
// of the medians DOM/libxml2 is printed at the end (goal: at most 1.3),
// after checking that both sides saved the same document (the same
// elements, attributes and texts; the DOM drops whitespace-only text).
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
    fs::path domOutput() const { return m_registry.dir() / "dom-out.xml"; }
    fs::path libxml2Output() const { return m_registry.dir() / "libxml2-out.xml"; }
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
    Variant out = Variant::fromUtf8(f.domOutput().string());
    for (auto _ : state) {
        ComPtr<IXMLDOMDocument> doc;
        createDOMDocument(&doc);
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (doc->load(in, &ok) != S_OK || doc->save(out) != S_OK)
            state.SkipWithError("load or save failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.inputSize()));
}
BENCHMARK(BM_DomLoadSave)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Libxml2ParseSave(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(f.input().c_str(), nullptr, 0);
        if (!doc || xmlSaveFile(f.libxml2Output().c_str(), doc) < 0)
            state.SkipWithError("libxml2 parse or save failed");
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.inputSize()));
}
BENCHMARK(BM_Libxml2ParseSave)->Unit(benchmark::kMillisecond)->Repetitions(5);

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

// The document a saved file holds, as one text: elements with their
// attributes in order, texts, comments and instructions; whitespace-only
// text is left out, since the DOM drops it at load and libxml2 keeps it.
void describe(xmlNodePtr node, std::string &out) {
    for (; node; node = node->next) {
        switch (node->type) {
        case XML_ELEMENT_NODE:
            out += "<";
            out += reinterpret_cast<const char *>(node->name);
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                out += std::string(" ") + reinterpret_cast<const char *>(a->name) + "=" +
                       (value ? reinterpret_cast<const char *>(value) : "");
                xmlFree(value);
            }
            out += ">";
            describe(node->children, out);
            out += "</>";
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: {
            const std::string text =
                node->content ? reinterpret_cast<const char *>(node->content) : "";
            if (text.find_first_not_of(" \t\r\n") != std::string::npos)
                out += "[" + std::to_string(node->type) + ":" + text + "]";
            break;
        }
        default:
            break;
        }
    }
}

std::string documentIn(const fs::path &file) {
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_HUGE);
    if (!doc)
        return "(not readable)";
    std::string text;
    describe(doc->children, text);
    xmlFreeDoc(doc);
    return text;
}

// Prints the ratio of the median times DOM / libxml2 after the runs, once
// both sides' files are seen to hold the same document.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto dom = m_times.find("BM_DomLoadSave");
        auto lib = m_times.find("BM_Libxml2ParseSave");
        if (dom == m_times.end() || lib == m_times.end() || lib->second <= 0)
            return;
        const std::string domDocument = documentIn(fixture().domOutput());
        const std::string libxml2Document = documentIn(fixture().libxml2Output());
        m_same = domDocument == libxml2Document && domDocument != "(not readable)";
        std::printf("Saved files hold the same document: %s\n", m_same ? "yes" : "NO");
        std::printf("ratio DOM load+save / libxml2 parse+save (medians of 5): %.3f (goal <= 1.3)\n",
                    dom->second / lib->second);
    }
    bool same() const { return m_same; }

  private:
    std::map<std::string, double> m_times;
    bool m_same = true;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.same() ? 0 : 1;
}
