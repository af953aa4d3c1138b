// Load and save of a 5 MB Shift_JIS settings-style document through the DOM
// module, against libxml2's own parse and save of the same file in the same
// run. Both sides convert through the same CP932 converter (the module's
// encoding aliases are process-wide), and both drop the whitespace-only text
// between elements (the DOM's default; libxml2's "no blanks"). Warm: medians
// of 5 repetitions after a warm-up. The ratio of the medians DOM/libxml2 is
// printed at the end (goal: at most 1.3), after checking that both sides
// saved the same document (the same elements, attributes and texts).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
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
BENCHMARK(BM_DomLoadSave)->Unit(benchmark::kMillisecond);

// As the DOM reads files: no network, texts past libxml2's usual limits,
// whitespace-only text between elements dropped.
void BM_Libxml2ParseSave(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(f.input().c_str(), nullptr,
                                    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOBLANKS);
        if (!doc || xmlSaveFile(f.libxml2Output().c_str(), doc) < 0)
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

// The document a saved file holds, as one text: elements with their
// attributes in order, texts, comments and instructions, whitespace-only
// text too (both sides dropped it at load, so none may be left).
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

} // namespace

int main(int argc, char **argv) {
    if (!kiv::bench::initializeWarm(argc, argv))
        return 1;
    fixture();
    kiv::bench::RatioReporter reporter(
        {{"DOM load+save / libxml2 parse+save", "BM_DomLoadSave", "BM_Libxml2ParseSave", 1.3}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The floor is honest only when both sides saved the same document.
    if (!reporter.value("BM_DomLoadSave") || !reporter.value("BM_Libxml2ParseSave"))
        return 0;
    const std::string domDocument = documentIn(fixture().domOutput());
    const bool same =
        domDocument == documentIn(fixture().libxml2Output()) && domDocument != "(not readable)";
    std::printf("Saved files hold the same document: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
