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
//   parseStoredTexts     - the 30 stored MOP texts of a playlist row's target
//                          chapters (10 LinkMovie loads, 10 setEffects, 10
//                          selectEffects) parsed into MOP method objects
//                          alone: each loaded into a DOM document and made a
//                          method by its kivMOP factory
//   playListLoad         - kivVJMOPLoad.analyzedMOPMethod of a PlayList load
//                          of that row, on shelves of 1,000 books in the
//                          PlayList, LinkMovie and RepeatEffect stacks: the
//                          row's load, the slot state rebuilt from the 30
//                          texts (21 target resolutions), the link element,
//                          the effect and select-effect state; goal: within
//                          3x of parseStoredTexts
// Items per second are shelf books (setEffect, directLookups), so a step that
// is linear in the shelf shows one rate for every size.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "Trove2.h"
#include "kivMOP.h"
#include "kivPlayList2.h"
#include "kivVJ.h"
#include "kivcom/com.h"
#include "msxml/msxml.h"

namespace {

using kiv::bench::append;
using kiv::bench::create;
using kiv::bench::text;
using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

// Serves twice: Shelf and LoadWorld write these keys as the params of each effect row, and the
// same list is registered under "RepeatEffect" in the parameter maps. A key added or renamed here
// therefore changes the stored rows and the maps together.
const std::vector<std::string> RepeatEffectKeywords{
    "title", "name", "value", "count", "author", "genre", "creationDate", "type", "path"};

// A function-local static, so the modules are registered once, at the first call, and stay
// registered for all the benchmarks of this program. Each benchmark asks ok() before it creates
// its first object and skips with an error otherwise.
kiv::bench::ComRegistry &workspace() {
    static kiv::bench::ComRegistry w{"kiv-vjtranslator-bench",
                                     {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so",
                                      "libkivPlayList2.so", "libkivMOP.so", "libkivVJ.so"}};
    return w;
}

// Makes one record map key per text through the trove and collects them in a new list, in the
// order given. Callers pass the result as a temporary; it lives until the end of the statement, so
// the raw pointer from get() stays valid during the call to add.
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
    // Builds top down: library, stacks, shelves, books, then the "fx" book with its chapter, and
    // the parameter maps at the end. The trove has to come early, as the connection, the schema
    // and the map keys are all made through it.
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
                // Keeps the book collection of just this one of the 24 shelves (4 stacks of 6) for
                // the appends further down. The member needs this-> because the constructor's
                // parameter has the same name.
                if (std::string(type) == "RepeatEffect" && std::string(tag) == "title")
                    shelf->get_books(this->books.put());
            }
        }
        // Leaves one place for "fx": with books = 1000 this makes book0 to book998, and "fx"
        // becomes the thousandth. With 1 or less no filler is made and "fx" is still added.
        for (int b = 0; b + 1 < books; ++b) {
            ComPtr<IPlayListBook> book;
            library->createBook(text("book" + std::to_string(b)), book.put());
            append(this->books.get(), book.get());
        }
        // The three rows are written as XML text first; the chapter below is created over a
        // connection holding that text, so the rows are not appended one by one.
        std::string xml = "<playListBook><rows>";
        for (int r = 0; r < 3; ++r) {
            xml += "<row>";
            for (const std::string &k : RepeatEffectKeywords) {
                // Row r gets the name "effect<r>", the value 10 * r and the count 2; the other
                // keys are written with an empty value. Row 1 thus holds effect1, 10 and 2, the
                // numbers in the MOML that setEffect compares against, so the two have to change
                // together.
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
        // The chapter joins the two halves: the schema from the settings folder says how to read
        // rows, the connection holds the XML. Its tag "parameter" is the fourth of FiveKeys.
        library->createChapter(schema.get(), connection.get(), text("parameter"), chapter.put());
        append(chapters.get(), chapter.get());
        ComPtr<IPlayListRows> rows;
        chapter->get_rows(rows.put());
        // Gives the rows the tags r0, r1 and r2, so that one can be looked up by name; the last of
        // FiveKeys, "r1", depends on this.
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

    // Members are destroyed in reverse order, so the references to the maps, the books and the
    // trove are given up before the one to the library they were made with.
    ComPtr<IPlayListLibrary> library;
    ComPtr<ITrove> trove;
    ComPtr<IPlayListBooks> books;
    ComPtr<_VJPLNamedParameterMaps> maps;
};

// Builds a Shelf at the first request for a size and returns the same one afterwards.
// directLookups/1000 and setEffect/1000 therefore run on the same objects, and the building stays
// outside the timed loops. The unique_ptr keeps each Shelf at a fixed address, so a returned
// reference stays valid when other sizes are added.
Shelf &shelf(int books) {
    static std::map<int, std::unique_ptr<Shelf>> shelves;
    auto &slot = shelves[books];
    if (!slot)
        slot = std::make_unique<Shelf>(books);
    return *slot;
}

// One name per level from the library down: stack, shelf, book, chapter, row. The order is the
// path itself, since directLookups looks for each name among the children of the node found
// before. setEffect writes the same names as its key targets, so both benchmarks reach the same
// row.
const char *const FiveKeys[] = {"RepeatEffect", "title", "fx", "parameter", "r1"};

// Walks from the library to the row r1 in five steps. The names are converted to Bstr before the
// loop, so that only the node calls are timed.
void directLookups(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    Shelf &s = shelf(int(state.range(0)));
    std::vector<Bstr> names;
    for (const char *k : FiveKeys)
        names.push_back(text(k));
    for (auto _ : state) {
        // Each pass starts again at the library, which is itself a node of the tree.
        ComPtr<IPlayListNode> node(static_cast<IPlayListNode *>(s.library.get()));
        for (const Bstr &name : names) {
            ComPtr<IPlayListNodeList> children;
            node->get_childNodes(children.put());
            ComPtr<IPlayListNamedNodeMap> map;
            // A new map is made at every level and in every pass, so its building is part of the
            // measured floor. As Shelf is built, the levels hold 4 stacks, 6 shelves, B books, 1
            // chapter and 3 rows, so only the third step grows with B.
            s.library->createNamedNodeMap(children.get(), map.put());
            ComPtr<IPlayListNode> child;
            map->getNamedItem(name, child.put());
            // The child becomes the parent of the next lookup. The node has its own reference, so
            // it outlives the map and the list, which are released at the end of the pass.
            node = child;
        }
        if (!node)
            return state.SkipWithError("row not found");
        benchmark::DoNotOptimize(node.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The arguments become part of the benchmark names, directLookups/1000 and directLookups/10000.
// The ratios in main find their values by these names, so a changed size has to be changed there
// too.
BENCHMARK(directLookups)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Parses the MOP text once, before the loop, and then translates the same method object over and
// over, so neither the parsing nor the creation of the translator is timed.
void setEffect(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    Shelf &s = shelf(int(state.range(0)));
    auto effect = create<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect);
    // The maps are set before the first translation; they come from the same Shelf as the library
    // that is passed to each call.
    effect->putref_NamedParameterMaps(s.maps.get());
    // The same object seen through a second interface: the maps are set through _kivVJMOPEffect,
    // the translation is called through _kivVJMOPMethod.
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
    // The list may be null after parsing, so it is tested before use. Either way a missing method
    // ends in the skip below instead of a call through a null pointer.
    if (methods)
        methods->get_Item(0, method.put());
    if (!method)
        return state.SkipWithError("no setEffect method");
    for (auto _ : state) {
        Bstr moml;
        translator->analyzedMOPMethod(method.get(), s.library.get(), moml.put());
        // The whole text is compared in every pass, so a wrong result stops the benchmark instead
        // of counting as a fast one. effect1, 10 and 2 are the name, value and count of row r1,
        // and target 0 is the parameter in the MOP text. The comparison is timed too, on a short
        // string.
        if (moml.view() !=
            u"<setEffect><effect1 target=\"0\" count=\"2\" >10</effect1></setEffect>")
            return state.SkipWithError(("unexpected MOML " + moml.utf8()).c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(setEffect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- the load translator ------------------------------------------------------------

const std::vector<std::string> PlayListKeywords(std::begin(kiv::bench::PlayListKeywords),
                                                std::end(kiv::bench::PlayListKeywords));
// As with the effect keywords, this one list gives both the params of the "links" rows and the
// keys registered for "LinkMovie". All 18 are written in each row, although only movieName,
// movieOffsetX and resizeWidth get a value.
const std::vector<std::string> LinkMovieKeywords{
    "title",        "movieName",    "gatherX",          "gatherY",
    "author",       "genre",        "creationDate",     "representationFrame",
    "type",         "path",         "movieWidth",       "movieHeight",
    "movieOffsetX", "movieOffsetY", "thumbnailJPGPath", "thumbnailDIBPath",
    "resizeWidth",  "resizeHeight"};

// Lets a MOP text be stored as the character data of an XML element: "<load>" becomes
// "&lt;load&gt;", and reading the element gives the original text back. Each input character is
// replaced once and the output is not scanned again, so the "&" of an inserted entity is not
// escaped a second time.
std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text)
        out += c == '&'   ? "&amp;"
               : c == '<' ? "&lt;"
               : c == '>' ? "&gt;"
               : c == '"' ? "&quot;"
                          : std::string(1, c);
    return out;
}

// Writes the names as key targets and closes with the row as an index target, so here the row is
// found by position and not by its tag as in FiveKeys. The names are inserted without escaping, so
// they must be free of XML special characters, as those used here are.
std::string keyTargets(const std::vector<std::string> &keys, int row) {
    std::string xml = "<targets>";
    for (const std::string &k : keys)
        xml += "<target type=\"key\">" + k + "</target>";
    return xml + "<target type=\"index\">" + std::to_string(row) + "</target></targets>";
}

// The 30 stored texts of the row: LinkMovie loads, setEffects, selectEffects.
std::vector<std::string> storedTexts(const char *kind) {
    // Text i names row i and has the parameter i, so the ten texts of a kind use ten different
    // rows and slots. Only the loads and setEffects have targets: these 20 and the PlayList row
    // itself make up the 21 resolutions of playListLoad.
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) {
        // Comparing as std::string compares the characters; comparing the two pointers would not
        // be reliable. A kind other than the first two falls through to the selectEffect text.
        // There the effect number runs backwards: i = 0 gives effect 9 and i = 9 gives effect 0,
        // so a mix-up of number and parameter would show in the result.
        if (std::string(kind) == "LinkMovie")
            texts.push_back("<load>" + keyTargets({"LinkMovie", "title", "links", "parameter"}, i) +
                            "<parameters><parameter>" + std::to_string(i) +
                            "</parameter></parameters></load>");
        else if (std::string(kind) == "RepeatEffect")
            texts.push_back("<setEffect>" +
                            keyTargets({"RepeatEffect", "title", "fx", "parameter"}, i) +
                            "<parameters><parameter>" + std::to_string(i) +
                            "</parameter></parameters></setEffect>");
        else
            texts.push_back("<selectEffect effectNumber=\"" + std::to_string(9 - i) +
                            "\"><parameters><parameter>" + std::to_string(i) +
                            "</parameter></parameters></selectEffect>");
    }
    return texts;
}

// A library whose PlayList, LinkMovie and RepeatEffect stacks each have the
// shelf "title" of `books` books: the last of each is the one used ("show"
// with its target chapters, "links" and "fx" with ten rows each).
struct LoadWorld {
    // The trove and the schema have to be ready before the loop over the stacks, because addShow
    // and addRows call book(), which uses both members.
    explicit LoadWorld(int books) {
        library = create<IPlayListLibrary>(kivPlayList2::ProgIdPlayListLibrary);
        ComPtr<IDispatch> factory;
        library->get_dataObjectFactory(factory.put());
        trove = factory.as<ITrove>();
        ComPtr<IPlayListStacks> stacks;
        library->get_stacks(stacks.put());
        schema = scheme(
            (fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList" / "playlist_scheme.xml")
                .string(),
            false);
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
                // Only the "title" shelves of the first three stacks get books. All other shelves
                // stay empty, and so does the whole OnAirContents stack.
                if (std::string(tag) != "title" || std::string(type) == "OnAirContents")
                    continue;
                ComPtr<IPlayListBooks> list;
                shelf->get_books(list.put());
                // With books = 1000 each of the three shelves gets 999 empty books before the one
                // that is used, 3,000 books in all.
                for (int b = 0; b + 1 < books; ++b) {
                    ComPtr<IPlayListBook> book;
                    library->createBook(text("book" + std::to_string(b)), book.put());
                    append(list.get(), book.get());
                }
                const std::string t = type;
                if (t == "PlayList")
                    addShow(list.get());
                else if (t == "LinkMovie")
                    addRows(list.get(), "links", LinkMovieKeywords,
                            [](int r, const std::string &k) {
                                // Row 3, for example, gets clip3.swf, the offset 9 and the width
                                // 50. The literals are wrapped in std::string because the branches
                                // of a conditional need a common type.
                                return k == "movieName"      ? "clip" + std::to_string(r) + ".swf"
                                       : k == "movieOffsetX" ? std::to_string(r * 3)
                                       : k == "resizeWidth"  ? std::string("50")
                                                             : std::string();
                            });
                else
                    addRows(list.get(), "fx", RepeatEffectKeywords,
                            [](int r, const std::string &k) {
                                // Row 9 gets the name effect9, which playListLoad looks for in its
                                // result as the sign that the last of the ten effects was reached.
                                return k == "name"    ? "effect" + std::to_string(r)
                                       : k == "value" ? std::to_string(r)
                                       : k == "count" ? std::string("1")
                                                      : std::string();
                            });
            }
        }
        // One object holds the maps of all three types. playListLoad gives it to the load
        // translator and to the effect translator alike.
        maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
        ComPtr<_VJPLNamedParameterMap> map;
        maps->add(text("PlayList"), keys(trove.get(), PlayListKeywords).get(), 2, map.put());
        maps->add(text("LinkMovie"), keys(trove.get(), LinkMovieKeywords).get(), 2, map.put());
        maps->add(text("RepeatEffect"), keys(trove.get(), RepeatEffectKeywords).get(), 2,
                  map.put());
    }

    // Makes a schema from a file when isText is false, or from XML text when it is true. The trove
    // must already be set.
    ComPtr<IKWBSchema> scheme(const std::string &source, bool isText) {
        ComPtr<IKWBSchema> s;
        trove->createSchema(s.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (isText)
            s->loadXml(text(source), stXML, &ok);
        else
            s->loadFile(text(source), &ok);
        return s;
    }

    // Adds one filled book to the list. The value callback is asked for each row and keyword, and
    // is a template parameter so that every lambda can be passed as it is. All chapters share one
    // connection over the same XML and differ only in their schema: "parameter" uses the common
    // one, each extra chapter brings its own.
    template <class Value>
    ComPtr<IPlayListBook>
    book(IPlayListBooks *list, const std::string &tag, const std::vector<std::string> &keywords,
         int rows, Value value, const std::string &extraXml,
         const std::vector<std::pair<std::string, ComPtr<IKWBSchema>>> &extra) {
        std::string xml = "<playListBook><rows>";
        for (int r = 0; r < rows; ++r) {
            xml += "<row>";
            for (const std::string &k : keywords)
                xml += "<param><key>" + k + "</key><value>" + value(r, k) + "</value></param>";
            xml += "</row>";
        }
        // extraXml comes after the rows as their sibling, so the schemas of the extra chapters
        // reach their elements from the root without passing through the rows.
        xml += "</rows>" + extraXml + "</playListBook>";
        ComPtr<IKWBConnection> connection;
        trove->createConnection(connection.put());
        VARIANT_BOOL loaded = VARIANT_FALSE;
        connection->loadXml(text(xml), stXML, &loaded);
        ComPtr<IPlayListBook> book;
        library->createBook(text(tag), book.put());
        append(list, book.get());
        ComPtr<IPlayListChapters> chapters;
        book->get_chapters(chapters.put());
        // The "parameter" chapter comes first, then the extra ones in the order given. Without
        // extras, as from addRows, the book has this one chapter.
        std::vector<std::pair<std::string, ComPtr<IKWBSchema>>> all{{"parameter", schema}};
        all.insert(all.end(), extra.begin(), extra.end());
        for (const auto &[chapterTag, chapterSchema] : all) {
            ComPtr<IPlayListChapter> chapter;
            library->createChapter(chapterSchema.get(), connection.get(), text(chapterTag),
                                   chapter.put());
            append(chapters.get(), chapter.get());
        }
        return book;
    }

    // The ten rows match the row indexes 0 to 9 that storedTexts writes. With fewer rows, some of
    // the stored targets would point past the end.
    template <class Value>
    void addRows(IPlayListBooks *list, const std::string &tag,
                 const std::vector<std::string> &keywords, Value value) {
        book(list, tag, keywords, 10, value, "", {});
    }

    // Builds the "show" book with one target chapter for each kind of stored text. For LinkMovie
    // the chapter is linkmovie_target, its texts are ten LinkMovie elements in
    // linkmovie_targets/target, and its schema scans that same path.
    void addShow(IPlayListBooks *list) {
        std::string extraXml;
        std::vector<std::pair<std::string, ComPtr<IKWBSchema>>> extra;
        for (const char *kind : {"LinkMovie", "RepeatEffect", "SelectEffect"}) {
            std::string chapter = kind;
            // The cast matters for std::tolower, whose behaviour is undefined for negative values,
            // which a plain char can have.
            for (char &c : chapter)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            chapter += "_target";
            extraXml += "<" + chapter + "s><target>";
            for (const std::string &t : storedTexts(kind))
                extraXml += std::string("<") + kind + ">" + escaped(t) + "</" + kind + ">";
            extraXml += "</target></" + chapter + "s>";
            // The scan path and the value name have to match the element names written into
            // extraXml just above, or the chapter would not find its texts. The Length of 10
            // equals the number of texts per kind.
            extra.emplace_back(chapter,
                               scheme("<s><KWB_Target><KWB_Scan>" + chapter +
                                          "s</KWB_Scan><KWB_Scan>target</KWB_Scan></KWB_Target>"
                                          "<KWB_Mapping><KWB_Value Name=\"" +
                                          kind + "\" Length=\"10\"/></KWB_Mapping></s>",
                                      true));
        }
        // The only row, number 0, is the one that playListLoad addresses by index. Its filename,
        // show.swf, has to open the MOML checked there.
        book(
            list, "show", PlayListKeywords, 1,
            [](int, const std::string &k) {
                return k == "filename"     ? std::string("show.swf")
                       : k == "frameLabel" ? std::string("start")
                                           : std::string();
            },
            extraXml, extra);
    }

    ComPtr<IPlayListLibrary> library;
    ComPtr<ITrove> trove;
    ComPtr<IKWBSchema> schema;
    ComPtr<_VJPLNamedParameterMaps> maps;
};

// Measures the floor for playListLoad: the same 30 texts made into methods without a library,
// targets or slots. The texts are unescaped here, as they are not stored in a book first.
void parseStoredTexts(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    std::vector<std::pair<Bstr, ComPtr<_MOPMethodFactory>>> texts;
    // Pairs each kind with the factory that fits its root element: load, setEffect or
    // selectEffect. The factory is created once per kind and shared by its ten texts, outside the
    // timed loop.
    for (auto [kind, factory] : {std::pair{"LinkMovie", "kivMOP.MOPLoadMethodFactory"},
                                 std::pair{"RepeatEffect", "kivMOP.MOPSetEffectMethodFactory"},
                                 std::pair{"SelectEffect", "kivMOP.MOPSltEffMethodFactory"}}) {
        auto made = create<_MOPMethodFactory>(factory);
        for (const std::string &t : storedTexts(kind))
            texts.emplace_back(text(t), made);
    }
    // A pass makes one DOM document and loads all 30 texts into it in turn, each load replacing
    // the content before. The creation of the document is thus timed once per 30 texts.
    for (auto _ : state) {
        ComPtr<IXMLDOMDocument> document;
        kiv::com::createInstance(kDOMDocumentProgId, &document);
        for (const auto &[source, factory] : texts) {
            VARIANT_BOOL loaded = VARIANT_FALSE;
            document->loadXML(source.get(), &loaded);
            ComPtr<IXMLDOMElement> element;
            document->get_documentElement(element.put());
            ComPtr<IDispatch> method;
            factory->createMethod(element.get(), method.put());
            if (!method)
                return state.SkipWithError("no method");
        }
    }
    state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(parseStoredTexts)->Unit(benchmark::kMicrosecond);

void playListLoad(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    // A static local is built only once, with the size of the first call, and is not kept per size
    // as in shelf(). That suits the single Arg registered below.
    static LoadWorld world(int(state.range(0)));
    auto effect = create<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect);
    auto select = create<_kivVJMOPSelectEffect>(kivVJ::ProgIdkivVJMOPSelectEffect);
    auto link = create<_kivVJMOPSelectLink>(kivVJ::ProgIdkivVJMOPSelectLink);
    auto load = create<_kivVJMOPLoad>(kivVJ::ProgIdkivVJMOPLoad);
    effect->putref_NamedParameterMaps(world.maps.get());
    // Registers the names "0" to "9" under the same numbers, one for each effect number that the
    // stored selectEffect texts use.
    for (LONG i = 0; i < 10; ++i) {
        LONG answer = 0;
        select->addEffectName(text(std::to_string(i)), i, &answer);
    }
    load->putref_NamedParameterMaps(world.maps.get());
    load->put_linkMoviePath(text("L/"));
    load->put_emptyLinkMovie(text("off.swf"));
    // The load translator is given the three other translators as its helpers, so all of them have
    // to be set up before the first translation.
    load->putref_effect(effect.get());
    load->putref_selectEffect(select.get());
    load->putref_selectLink(link.get());
    auto translator = load.as<_kivVJMOPMethod>();
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // Addresses the row of "show" by index 0. The stored texts are not part of this MOP text; they
    // are reached through the row's book.
    parser->loadXML(text("<mop><load>" + keyTargets({"PlayList", "title", "show", "parameter"}, 0) +
                         "</load></mop>"),
                    &parsed);
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    ComPtr<IDispatch> method;
    if (methods)
        methods->get_Item(0, method.put());
    if (!method)
        return state.SkipWithError("no load method");
    for (auto _ : state) {
        Bstr moml;
        if (FAILED(translator->analyzedMOPMethod(method.get(), world.library.get(), moml.put())))
            return state.SkipWithError("load failed");
        const std::string out = moml.utf8();
        // The result has to begin with the row's own load; the other parts may stand anywhere.
        // effect9 shows that the last setEffect was resolved, and target 9 with effect 0 comes
        // from the stored text i = 9, whose effect number is 9 - 9 = 0.
        if (out.find("<load>show.swf</load>") != 0 || out.find("<link ") == std::string::npos ||
            out.find("effect9") == std::string::npos ||
            out.find("<selectEffect target=\"9\" >0</selectEffect>") == std::string::npos)
            return state.SkipWithError(("unexpected MOML " + out).c_str());
    }
    // Counts the 30 stored texts and not the books, as parseStoredTexts does, so the two rates can
    // be read against each other.
    state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(playListLoad)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

// Each entry has a label, the measured benchmark, the one it is divided by and the goal for the
// ratio. The names must be those that the library forms from function and Arg; parseStoredTexts
// has no Arg and so no suffix.
int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"setEffect / direct lookups on 1000 books", "setEffect/1000", "directLookups/1000", 2},
         {"setEffect / direct lookups on 10000 books", "setEffect/10000", "directLookups/10000", 2},
         {"PlayList load / parse of its 30 stored texts", "playListLoad/1000", "parseStoredTexts",
          3}});
}
