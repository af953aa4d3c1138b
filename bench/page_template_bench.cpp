// The page template manager's generatePages over 100 page sources of about
// 20 KB with 50 environment markers each, against the work it stands on: the
// same template documents loaded with the DOM and expanded by MultiText with
// a sink that answers nothing. generatePages runs as at a start over the
// pages of the start before (they come out the same and stay as they are),
// against that floor, and over pages that are all written anew, each flushed
// to disk, against the floor with each expanded page written the same way.
// Warm: medians of 5 repetitions after a warm-up.
#include "BenchSupport.h"
#include "RatioReporter.h"

#include "kivXML.h"
#include "msxml/msxml.h"
#include "templates/PageFolderInterface.h"
#include "templates/PageTemplateContextInterface.h"
#include "templates/PageTemplateManager.h"

#include "kivcom/object.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kiv::com::ComPtr;

constexpr int PageCount = 100;
constexpr int MarkersPerPage = 50;
constexpr std::size_t PageBytes = 20 * 1024;

kiv::bench::ComRegistry registry("kiv-page-template-bench",
                                 {"libkivmsxml.so", "libTrove2.so", "libkivXML.so"});

// The application folder of the source tree, a data folder in the registry's.
class BenchContext : public CPageTemplateContextInterface {
  public:
    std::string getProfileString(std::string_view) const override { return {}; }
    CSettingsStore *getOptionStore() const override { return nullptr; }
    std::string resolvePath(std::string_view path, int kind) const override {
        const fs::path base = kind == 0 ? fs::path(KIV_SOURCE_DIR) / "app" : dataFolder();
        return kiv::shell::combine(base.string(), kiv::shell::toSlashes(path));
    }
    ComPtr<ITrove> getDatabase() const override {
        return kiv::bench::create<ITrove>("TROVE2.Trove");
    }
    std::string getScriptFolder() override { return (dataFolder() / "Scripts").string(); }
    std::string getTemplateFolder() override { return getScriptFolder(); }
    bool writeLog(int, std::string_view) override { return true; }

    static fs::path dataFolder() { return registry.dir() / "data"; }
};

class BenchPages : public CPageFolderInterface {
  public:
    std::string getPagesFolderPath() const override {
        return (BenchContext::dataFolder() / "Pages").string();
    }
    std::string getTemplateFolder() const override {
        return (BenchContext::dataFolder() / "Pages" / "Templates").string();
    }
    int getPageKind(int) const override { return 0; }
    std::string getPagePath(int) const override { return {}; }
};

// One page template: paragraphs of text with an environment marker and a
// line end after each.
std::string pageTemplate(int page) {
    const std::string paragraph = "&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing "
                                  "elit, sed do eiusmod tempor incididunt ut labore et dolore "
                                  "magna aliqua. Ut enim ad minim veniam, quis nostrud "
                                  "exercitation ullamco laboris nisi ut aliquip ex ea commodo "
                                  "consequat. Duis aute irure dolor in reprehenderit in "
                                  "voluptate velit esse cillum dolore eu fugiat nulla.&lt;/p&gt;";
    std::string source = "<page>";
    const std::size_t chunk = PageBytes / MarkersPerPage;
    for (int m = 0; m < MarkersPerPage; ++m) {
        std::string text;
        while (text.size() + paragraph.size() < chunk)
            text += paragraph;
        source += text + "<environment name=\"E" + std::to_string((m + page) % MarkersPerPage) +
                  "\"" + (m % 5 == 0 ? " URIEncoding=\"utf-8\"" : "") + "/><return/>";
    }
    return source + "</page>";
}

struct Pages {
    std::vector<std::string> sources;
    std::unique_ptr<CPageTemplateManager> manager;
};

const Pages &pages() {
    static const Pages made = [] {
        Pages p;
        const fs::path data = BenchContext::dataFolder();
        std::string environment =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TemplateEnvironment><ENVIRONMENTS>";
        for (int e = 0; e < MarkersPerPage; ++e) {
            environment += "<ENVIRONMENT><KEY>E" + std::to_string(e) + "</KEY><VALUE>value " +
                           std::to_string(e) + " 表示</VALUE><TYPE>Define</TYPE><ALIAS/>" +
                           "</ENVIRONMENT>";
        }
        environment += "</ENVIRONMENTS></TemplateEnvironment>\n";
        kiv::bench::writeFile(data / "Settings/PageTemplate/TemplateEnvironment.xml", environment);
        std::string project =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TemplateProject><PAGES>";
        for (int page = 0; page < PageCount; ++page) {
            const std::string name = "page" + std::to_string(page);
            p.sources.push_back(pageTemplate(page));
            kiv::bench::writeFile(data / "Pages/Templates" / (name + ".templ"),
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Template>" +
                                      p.sources.back() + "</Template>\n");
            project += "<PAGE><OUTPUT>" + name + ".html</OUTPUT><SOURCE>" + name +
                       ".templ</SOURCE></PAGE>";
        }
        project += "</PAGES></TemplateProject>\n";
        kiv::bench::writeFile(data / "Pages/Templates/site.tp", project);
        p.manager = std::make_unique<CPageTemplateManager>(std::make_unique<BenchContext>(),
                                                           std::make_unique<BenchPages>());
        if (!p.manager->initialize() || p.manager->pages().size() != PageCount)
            p.manager.reset();
        return p;
    }();
    return made;
}

void BM_generatePages(benchmark::State &state) {
    const Pages &p = pages();
    if (!registry.ok() || !p.manager) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!p.manager->generatePages()) {
            state.SkipWithError("generatePages failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * PageCount);
}
BENCHMARK(BM_generatePages)->Unit(benchmark::kMillisecond);

void BM_generatePagesWritten(benchmark::State &state) {
    const Pages &p = pages();
    if (!registry.ok() || !p.manager) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &[output, source] : p.manager->pages())
            fs::remove(output);
        state.ResumeTiming();
        if (!p.manager->generatePages()) {
            state.SkipWithError("generatePages failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * PageCount);
}
BENCHMARK(BM_generatePagesWritten)->Unit(benchmark::kMillisecond);

// A page written as the manager writes one, with plain system calls: the
// text in code page 932 with CR LF line ends, into a new file beside the
// page that is flushed to disk and then takes the page's name, the folder
// flushed after it.
bool writePage(const fs::path &page, std::u16string_view text) {
    std::u16string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            lines += u'\r';
        lines += text[i];
    }
    const std::string bytes = kiv::text::utf16ToCp932(lines);
    std::string temporary = (page.parent_path() / ".page-XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written =
        ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written && ::rename(temporary.c_str(), page.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int folder = ::open(page.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// The floor: each template document loaded from its text and expanded, the
// events reaching a sink that answers nothing; with `write`, each expanded
// page written to its file as well, the file removed outside the timing.
void domAndMultiText(benchmark::State &state, bool write) {
    const Pages &p = pages();
    auto multiText = kiv::bench::create<_MultiText>("kivXML.MultiText");
    if (!registry.ok() || p.sources.empty() || !multiText) {
        state.SkipWithError("set-up failed");
        return;
    }
    auto sink = kiv::com::EventSink::create(
        DIID___MultiText, [](DISPID, const std::vector<kiv::com::Variant> &) { return S_OK; });
    ComPtr<IConnectionPoint> point;
    multiText.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___MultiText, point.put());
    DWORD cookie = 0;
    point->Advise(sink.get(), &cookie);
    std::vector<kiv::com::Bstr> texts;
    for (const std::string &source : p.sources)
        texts.push_back(kiv::bench::text(source));
    const fs::path folder = BenchContext::dataFolder() / "floor";
    fs::create_directories(folder);
    for (auto _ : state) {
        if (write) {
            state.PauseTiming();
            for (std::size_t page = 0; page < texts.size(); ++page)
                fs::remove(folder / ("page" + std::to_string(page) + ".html"));
            state.ResumeTiming();
        }
        for (std::size_t page = 0; page < texts.size(); ++page) {
            auto document = kiv::bench::create<IXMLDOMDocument>("MSXML.DOMDocument");
            VARIANT_BOOL loaded = VARIANT_FALSE;
            document->loadXML(texts[page], &loaded);
            ComPtr<IXMLDOMElement> element;
            document->get_documentElement(element.put());
            multiText->putref_elementNode(element.get());
            kiv::com::Bstr expanded;
            multiText->get_elementText(expanded.put());
            benchmark::DoNotOptimize(expanded.length());
            if (write &&
                !writePage(folder / ("page" + std::to_string(page) + ".html"), expanded.view())) {
                state.SkipWithError("a page could not be written");
                break;
            }
        }
    }
    point->Unadvise(cookie);
    state.SetItemsProcessed(state.iterations() * PageCount);
}

void BM_domAndMultiTextFloor(benchmark::State &state) {
    domAndMultiText(state, false);
}
BENCHMARK(BM_domAndMultiTextFloor)->Unit(benchmark::kMillisecond);

void BM_domAndMultiTextWrittenFloor(benchmark::State &state) {
    domAndMultiText(state, true);
}
BENCHMARK(BM_domAndMultiTextWrittenFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(argc, argv,
                               {{"generatePages (pages unchanged) / DOM + MultiText",
                                 "BM_generatePages", "BM_domAndMultiTextFloor", 2},
                                {"generatePages (pages written) / DOM + MultiText + write",
                                 "BM_generatePagesWritten", "BM_domAndMultiTextWrittenFloor", 2}});
}
