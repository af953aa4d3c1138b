// The list translator of kivVJ beside the record reads it stands on,
// measured in the same run.
//   directFields/N - the five value fields (title, filename, author, genre,
//                    type) of every row of a playlist chapter of N rows,
//                    read directly through kivPlayList2 and Trove2 (row,
//                    record, fields, field values): the floor under any
//                    listing of those columns
//   getList/N      - kivVJMOPList.getListString of a parsed getList whose
//                    targets are that chapter and whose parameters are the
//                    same five keywords (resolution, column positions, the
//                    same reads, and the list element with one items
//                    element per row); goal: within 2x of directFields,
//                    growing linearly with N
// Items per second are rows, so a step that is linear in the chapter shows
// one rate for every size.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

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

namespace {

using kiv::bench::append;
using kiv::bench::create;
using kiv::bench::PlayListKeywords;
using kiv::bench::text;
using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

const char *const Columns[] = {"title", "filename", "author", "genre", "type"};

kiv::bench::ComRegistry &workspace() {
    static kiv::bench::ComRegistry w{"kiv-vjlist-bench",
                                     {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so",
                                      "libkivPlayList2.so", "libkivMOP.so", "libkivVJ.so"}};
    return w;
}

// The field of keyword i of a row: the value of pair i of the playlist scheme.
LONG fieldOf(const char *keyword) {
    for (LONG i = 0; i < LONG(std::size(PlayListKeywords)); ++i)
        if (std::string(PlayListKeywords[i]) == keyword)
            return 2 * i + 1;
    return -1;
}

// A library whose PlayList stack has the shelf "title" holding the book "B":
// its "parameter" chapter has `rows` rows with every keyword filled.
struct Chapter {
    explicit Chapter(int rows) {
        library = create<IPlayListLibrary>(kivPlayList2::ProgIdPlayListLibrary);
        ComPtr<IDispatch> factory;
        library->get_dataObjectFactory(factory.put());
        trove = factory.as<ITrove>();
        ComPtr<IPlayListStacks> stacks;
        library->get_stacks(stacks.put());
        ComPtr<IPlayListBooks> books;
        for (const char *type : {"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"}) {
            ComPtr<IPlayListStack> stack;
            library->createStack(text(type), stack.put());
            append(stacks.get(), stack.get());
            ComPtr<IPlayListShelves> shelves;
            stack->get_shelves(shelves.put());
            for (const char *tag : {"path", "title"}) {
                ComPtr<IPlayListShelf> shelf;
                library->createShelf(text(tag), shelf.put());
                append(shelves.get(), shelf.get());
                if (std::string(type) == "PlayList" && std::string(tag) == "title")
                    shelf->get_books(books.put());
            }
        }
        std::string xml = "<playListBook><rows>";
        for (int r = 0; r < rows; ++r) {
            xml += "<row>";
            for (const char *k : PlayListKeywords)
                xml += std::string("<param><key>") + k + "</key><value>" + k + "-" +
                       std::to_string(r) + "</value></param>";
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
        ComPtr<IPlayListBook> book;
        library->createBook(text("B"), book.put());
        append(books.get(), book.get());
        ComPtr<IPlayListChapters> chapters;
        book->get_chapters(chapters.put());
        library->createChapter(schema.get(), connection.get(), text("parameter"), chapter.put());
        append(chapters.get(), chapter.get());

        auto keywords = create<IKWBRecordMapKeys>(Trove2::ProgIdKWBRecordMapKeys);
        for (const char *k : PlayListKeywords) {
            ComPtr<IKWBRecordMapKey> key, added;
            trove->createRecordMapKey(text(k), key.put());
            keywords->add(key.get(), added.put());
        }
        maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
        ComPtr<_VJPLNamedParameterMap> map;
        maps->add(text("PlayList"), keywords.get(), 2, map.put());
    }

    ComPtr<IPlayListLibrary> library;
    ComPtr<ITrove> trove;
    ComPtr<IPlayListChapter> chapter;
    ComPtr<_VJPLNamedParameterMaps> maps;
};

Chapter &chapter(int rows) {
    static std::map<int, std::unique_ptr<Chapter>> chapters;
    auto &slot = chapters[rows];
    if (!slot)
        slot = std::make_unique<Chapter>(rows);
    return *slot;
}

void directFields(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    Chapter &c = chapter(int(state.range(0)));
    std::vector<LONG> positions;
    for (const char *k : Columns)
        positions.push_back(fieldOf(k));
    std::size_t bytes = 0;
    for (auto _ : state) {
        ComPtr<IPlayListRows> rows;
        c.chapter->get_rows(rows.put());
        LONG count = 0;
        rows->get_count(&count);
        for (LONG r = 0; r < count; ++r) {
            ComPtr<IPlayListRow> row;
            rows->get_item(r, row.put());
            ComPtr<IDispatch> object;
            row->get_record(object.put());
            ComPtr<IKWBRecord> record = object.as<IKWBRecord>();
            ComPtr<IKWBFields> fields;
            record->get_fields(fields.put());
            for (LONG at : positions) {
                ComPtr<IKWBField> field;
                fields->get_item(at, field.put());
                Bstr value;
                field->get_value(value.put());
                bytes += value.length();
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(directFields)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void getList(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    Chapter &c = chapter(int(state.range(0)));
    std::string request =
        "<mop><getList tagID=\"bench\"><targets>"
        "<target type=\"key\">PlayList</target><target type=\"key\">title</target>"
        "<target type=\"key\">B</target><target type=\"key\">parameter</target>"
        "</targets><parameters>";
    for (const char *k : Columns)
        request += std::string("<parameter>") + k + "</parameter>";
    request += "</parameters></getList></mop>";
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL parsed = VARIANT_FALSE;
    parser->loadXML(text(request), &parsed);
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    ComPtr<IDispatch> method;
    if (methods)
        methods->get_Item(0, method.put());
    auto list = create<_kivVJMOPList>(kivVJ::ProgIdkivVJMOPList);
    if (!method || !list)
        return state.SkipWithError("no getList method or translator");
    list->putref_NamedParameterMaps(c.maps.get());
    {
        Bstr first;
        list->getListString(method.get(), c.library.get(), first.put());
        if (first.utf8().rfind("<list tagID=\"bench\" ><items><item>title-0</item>", 0) != 0)
            return state.SkipWithError("the list does not hold the rows");
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        Bstr answer;
        list->getListString(method.get(), c.library.get(), answer.put());
        bytes += answer.length();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(getList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"getList / direct field reads at 1000 rows", "getList/1000", "directFields/1000", 2},
         {"getList / direct field reads at 10000 rows", "getList/10000", "directFields/10000", 2}});
}
