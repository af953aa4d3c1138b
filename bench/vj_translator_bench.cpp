// The MOP-to-MOML translators of kivVJ, each beside the plain playlist work
// it stands on, measured in the same run.
//   directLookups/B      - five named-node-map lookups made directly through
//                          kivPlayList2 (stack, shelf, book, chapter, row by
//                          key) on a RepeatEffect shelf of B books: the floor
//                          under any target resolution
//   setEffect/B          - kivVJMOPEffect.analyzedMOPMethod of a parsed
//                          setEffect whose targets are the same five keys,
//                          on the same shelf (resolution, the slot update
//                          and the row's setEffect MOML); goal: within 2x of
//                          directLookups, growing linearly with B
// Items per second are shelf books, so a step that is linear in the shelf
// shows one rate for every size.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Trove2.h"
#include "kivMOP.h"
#include "kivPlayList2.h"
#include "kivVJ.h"
#include "kivcom/com.h"

namespace {

using kiv::bench::create;
using kiv::bench::text;
using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

const std::vector<std::string> RepeatEffectKeywords{
    "title", "name", "value", "count", "author", "genre", "creationDate", "type", "path"};

class Workspace {
    kiv::bench::Registry m_registry{"kiv-vjtranslator-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so",
                                     "libkivPlayList2.so", "libkivMOP.so", "libkivVJ.so"}};

  public:
    Workspace() { CoInitialize(nullptr); }
    ~Workspace() { CoUninitialize(); }
    bool ok() const { return m_registry.ok(); }
};

Workspace &workspace() {
    static Workspace w;
    return w;
}

template <class L, class N> void append(L *list, N *node) {
    ComPtr<N> added;
    list->add(node, added.put());
}

ComPtr<IKWBRecordMapKeys> keys(ITrove *trove, const std::vector<std::string> &texts) {
    auto list = create<IKWBRecordMapKeys>(Trove2::ProgIdKWBRecordMapKeys);
    for (const std::string &t : texts) {
        ComPtr<IKWBRecordMapKey> key, added;
        trove->createRecordMapKey(text(t), key.put());
        list->add(key.get(), added.put());
    }
    return list;
}

// A library whose RepeatEffect stack has the shelf "title" of `books` books;
// the last, "fx", has a "parameter" chapter of three effect rows tagged
// r0, r1, r2 (the others are empty books).
struct Shelf {
    explicit Shelf(int books) {
        library = create<IPlayListLibrary>(kivPlayList2::ProgIdPlayListLibrary);
        ComPtr<IDispatch> factory;
        library->get_dataObjectFactory(factory.put());
        trove = factory.as<ITrove>();
        ComPtr<IPlayListStacks> stacks;
        library->get_stacks(stacks.put());
        for (const char *type : {"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"}) {
            ComPtr<IPlayListStack> stack;
            library->createStack(text(type), stack.put());
            append(stacks.get(), stack.get());
            ComPtr<IPlayListShelves> shelves;
            stack->get_shelves(shelves.put());
            for (const char *tag : {"path", "title", "author", "genre", "playlist", "newrow"}) {
                ComPtr<IPlayListShelf> shelf;
                library->createShelf(text(tag), shelf.put());
                append(shelves.get(), shelf.get());
                if (std::string(type) == "RepeatEffect" && std::string(tag) == "title")
                    shelf->get_books(this->books.put());
            }
        }
        for (int b = 0; b + 1 < books; ++b) {
            ComPtr<IPlayListBook> book;
            library->createBook(text("book" + std::to_string(b)), book.put());
            append(this->books.get(), book.get());
        }
        std::string xml = "<playListBook><rows>";
        for (int r = 0; r < 3; ++r) {
            xml += "<row>";
            for (const std::string &k : RepeatEffectKeywords) {
                std::string value = k == "name"    ? "effect" + std::to_string(r)
                                    : k == "value" ? std::to_string(r * 10)
                                    : k == "count" ? "2"
                                                   : "";
                xml += "<param><key>" + k + "</key><value>" + value + "</value></param>";
            }
            xml += "</row>";
        }
        xml += "</rows></playListBook>";
        ComPtr<IKWBConnection> connection;
        trove->createConnection(connection.put());
        VARIANT_BOOL loaded = VARIANT_FALSE;
        connection->loadXml(text(xml), stXML, &loaded);
        ComPtr<IKWBSchema> schema;
        trove->createSchema(schema.put());
        schema->loadFile(text((fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList" /
                               "playlist_scheme.xml")
                                  .string()),
                         &loaded);
        ComPtr<IPlayListBook> fx;
        library->createBook(text("fx"), fx.put());
        append(this->books.get(), fx.get());
        ComPtr<IPlayListChapters> chapters;
        fx->get_chapters(chapters.put());
        ComPtr<IPlayListChapter> chapter;
        library->createChapter(schema.get(), connection.get(), text("parameter"), chapter.put());
        append(chapters.get(), chapter.get());
        ComPtr<IPlayListRows> rows;
        chapter->get_rows(rows.put());
        for (LONG r = 0; r < 3; ++r) {
            ComPtr<IPlayListRow> row;
            rows->get_item(r, row.put());
            row->put_tagName(text("r" + std::to_string(r)));
        }
        maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
        ComPtr<_VJPLNamedParameterMap> map;
        maps->add(text("RepeatEffect"), keys(trove.get(), RepeatEffectKeywords).get(), 2,
                  map.put());
    }

    ComPtr<IPlayListLibrary> library;
    ComPtr<ITrove> trove;
    ComPtr<IPlayListBooks> books;
    ComPtr<_VJPLNamedParameterMaps> maps;
};

Shelf &shelf(int books) {
    static std::map<int, std::unique_ptr<Shelf>> shelves;
    auto &slot = shelves[books];
    if (!slot)
        slot = std::make_unique<Shelf>(books);
    return *slot;
}

const char *const FiveKeys[] = {"RepeatEffect", "title", "fx", "parameter", "r1"};

void directLookups(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    Shelf &s = shelf(int(state.range(0)));
    std::vector<Bstr> names;
    for (const char *k : FiveKeys)
        names.push_back(text(k));
    for (auto _ : state) {
        ComPtr<IPlayListNode> node(static_cast<IPlayListNode *>(s.library.get()));
        for (const Bstr &name : names) {
            ComPtr<IPlayListNodeList> children;
            node->get_childNodes(children.put());
            ComPtr<IPlayListNamedNodeMap> map;
            s.library->createNamedNodeMap(children.get(), map.put());
            ComPtr<IPlayListNode> child;
            map->getNamedItem(name, child.put());
            node = child;
        }
        if (!node)
            return state.SkipWithError("row not found");
        benchmark::DoNotOptimize(node.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(directLookups)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void setEffect(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    Shelf &s = shelf(int(state.range(0)));
    auto effect = create<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect);
    effect->putref_NamedParameterMaps(s.maps.get());
    auto translator = effect.as<_kivVJMOPMethod>();
    std::string mop = "<mop><setEffect><targets>";
    for (const char *k : FiveKeys)
        mop += std::string("<target type=\"key\">") + k + "</target>";
    mop += "</targets><parameters><parameter>0</parameter></parameters></setEffect></mop>";
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL parsed = VARIANT_FALSE;
    parser->loadXML(text(mop), &parsed);
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    ComPtr<IDispatch> method;
    if (methods)
        methods->get_Item(0, method.put());
    if (!method)
        return state.SkipWithError("no setEffect method");
    for (auto _ : state) {
        Bstr moml;
        translator->analyzedMOPMethod(method.get(), s.library.get(), moml.put());
        if (moml.view() != u"<setEffect><effect1 target=\"0\" count=\"2\" >10</effect1></setEffect>")
            return state.SkipWithError(("unexpected MOML " + moml.utf8()).c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(setEffect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
