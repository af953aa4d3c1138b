// The item property sheet's pages against the reads they are made of, in the
// same run, over a link-movie my list of 2,000 rows built by the application
// object from a data folder:
//   openPages/N  - the "全般", "サムネイル" and "リサイズ" pages opened on N
//                  selected rows: each page initialised (its field map) and
//                  its rows' values aggregated
//   readFields/N - the same fields of the same rows read through the record
//                  interface (rows, item, record, fields, item, value), as
//                  many reads as the pages make
// N is 1,000 and 2,000: the pages must grow with the rows as the reads do.
// Warm: one discarded warm-up, five repetitions, medians compared.
#include <benchmark/benchmark.h>

#include "PlayerBenchSupport.h"
#include "RatioReporter.h"
#include "app/LumoraPlayer2App.h"
#include "itemprops/ItemCommonModel.h"
#include "itemprops/ItemResizeModel.h"
#include "itemprops/ItemThumbnailModel.h"
#include "kivcom/com.h"
#include "playlistops/PlayListTool.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

constexpr int kRows = 2000;

std::string book(int rows) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                      "<attribute><key>type</key><value>LinkMovie</value></attribute>"
                      "<attribute><key>title</key><value>Big</value></attribute></attributes>"
                      "<rows>";
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        auto param = [&xml](const char *key, const std::string &value) {
            xml += std::string("<param><key>") + key + "</key><value>" + value + "</value></param>";
        };
        xml += "<row>";
        param("title", "row " + n);
        // No such files: the library keeps the sizes written here.
        param("movieName", "gone\\m" + n + ".swf");
        param("representationFrame", std::to_string(r % 5));
        param("movieWidth", std::to_string(320 + r % 7));
        param("movieHeight", "240");
        param("resizeWidth", "50");
        param("resizeHeight", std::to_string(50 + r % 3));
        xml += "</row>";
    }
    return xml + "</rows></playListBook>\n";
}

class Workspace {
  public:
    Workspace() {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        CoInitialize(nullptr);
        const fs::path data = registry.dir() / "home/KIV/Lumora";
        // Every list type's folder: the library is built over all four.
        for (const char *folder : {"Movies", "LinkMovies", "RepeatEffect", "OnAirContents"})
            fs::create_directories(data / folder);
        kiv::bench::writeFile(data / "MyLists/LinkMovie/Big.lm", book(kRows));
        kiv::bench::writeBenchProfile(data, "<LINKMOVIE_PLAYLIST_PATH>MyLists/LinkMovie"
                              "</LINKMOVIE_PLAYLIST_PATH>"
                              "<PLAYLIST_RESIZE_INFO_SCREEN_WIDTH>1024"
                              "</PLAYLIST_RESIZE_INFO_SCREEN_WIDTH>"
                              "<PLAYLIST_RESIZE_INFO_SCREEN_HEIGHT>768"
                              "</PLAYLIST_RESIZE_INFO_SCREEN_HEIGHT>");
        ok = registry.ok() && app.createDataFolderObject(0) && app.loadSettings() &&
             app.createDatabase();
        if (!ok)
            return;
        library = app.initLibrary();
        CPlayListTool tool(app);
        if (library)
            bigBook = tool.getBook(library.get(), "LinkMovie", "playlist", "Big");
        if (bigBook)
            chapter =
                tool.getChapter(library.get(), bigBook.get(), CPlayListTool::ParameterChapter);
        LONG count = 0;
        if (chapter) {
            ComPtr<IPlayListRows> rows;
            chapter->get_rows(rows.put());
            rows->get_count(&count);
        }
        ok = count == kRows;
        if (!ok)
            std::fprintf(stderr, "the my list was not built with %d rows\n", kRows);
    }

    kiv::bench::Registry registry{"kiv-itemprops-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    CLumoraPlayer2App app;
    ComPtr<IPlayListLibrary> library;
    ComPtr<IPlayListBook> bigBook;
    ComPtr<IPlayListChapter> chapter;
    bool ok = false;
};

Workspace &workspace() {
    static Workspace instance;
    return instance;
}

// Rows selected one after the other from the end, as an operator might.
std::vector<int> selection(int count) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(kRows - 1 - i);
    return rows;
}

void openPages(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    const std::vector<int> rows = selection(int(state.range(0)));
    auto open = [&w, &rows] {
        auto init = [&](CItemPropPage &page) {
            page.initialize("LinkMovie", "playlist", w.library.get(), w.bigBook.get(),
                            w.chapter.get(), rows, false);
        };
        CItemCommonModel common(w.app);
        init(common);
        common.load();
        // The parser is left out: reading a movie file is not the pages' work.
        CItemThumbnailModel thumbnail(w.app, [] { return ComPtr<ISWFParser>(); });
        init(thumbnail);
        thumbnail.load();
        CItemResizeModel resize(w.app);
        init(resize);
        resize.load();
        benchmark::DoNotOptimize(common.titleText);
        benchmark::DoNotOptimize(resize.largestMovieWidth);
    };
    for (auto _ : state)
        open();
}

void readFields(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    const std::vector<int> rows = selection(int(state.range(0)));
    // The positions the pages read, page by page: title and the four sizes;
    // movie and frame; the four sizes again.
    std::vector<int> positions;
    {
        ComPtr<_VJPLNamedParameterMap> map;
        w.app.getNamedParameterMaps()->getNamedItem(Bstr::fromUtf8("LinkMovie"), map.put());
        for (const char *key :
             {"title", "movieWidth", "movieHeight", "resizeWidth", "resizeHeight", "movieName",
              "representationFrame", "movieWidth", "movieHeight", "resizeWidth", "resizeHeight"}) {
            LONG position = -1;
            map->getNamedItem(Bstr::fromUtf8(key), &position);
            positions.push_back(int(position));
        }
    }
    for (auto _ : state) {
        std::size_t length = 0;
        for (int row : rows) {
            ComPtr<IPlayListRows> list;
            w.chapter->get_rows(list.put());
            ComPtr<IPlayListRow> item;
            list->get_item(row, item.put());
            ComPtr<IDispatch> object;
            item->get_record(object.put());
            ComPtr<IKWBFields> fields;
            object.as<IKWBRecord>()->get_fields(fields.put());
            for (int position : positions) {
                ComPtr<IKWBField> field;
                fields->get_item(position, field.put());
                Bstr value;
                field->get_value(value.put());
                length += value.utf8().size();
            }
        }
        benchmark::DoNotOptimize(length);
    }
}

BENCHMARK(openPages)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(readFields)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {
            {"item pages opened on 1000 rows / the same field reads", "openPages/1000",
             "readFields/1000", 2.0},
            {"item pages opened on 2000 rows / the same field reads", "openPages/2000",
             "readFields/2000", 2.0},
        },
        [](kiv::bench::RatioReporter &r) {
            // The record interface's own reads do not grow quite linearly
            // (memory); the pages must grow as they do.
            const auto pages1 = r.value("openPages/1000");
            const auto pages2 = r.value("openPages/2000");
            const auto reads1 = r.value("readFields/1000");
            const auto reads2 = r.value("readFields/2000");
            if (pages1 && pages2 && reads1 && reads2 && *pages1 > 0 && *reads1 > 0 && *reads2 > 0)
                kiv::bench::RatioReporter::print(
                    "item pages' growth 1000 -> 2000 rows / the field reads' growth",
                    (*pages2 / *pages1) / (*reads2 / *reads1), 1.25);
        });
}
