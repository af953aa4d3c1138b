// Drops on the My List dialog against the library operations they come
// down to, on the same rows in the same run:
//   dropAlbumRows/N  - N selected album rows dragged onto a my list (the
//                      insert, the refill of the my lists and their rows, the
//                      selection of the new rows), N = 1,000 and 100
//   insertBefore/N   - CPlayListTool::insertBefore of the same rows alone
//   reorderRows/N    - 500 of N my-list rows (every N/500th) dragged before
//                      row 1 of their list (the move, the rows list's
//                      update, the selection), N = 10,000 and 1,000
//   moveRow/N        - playListUtility.moveRow of the same rows alone
//   moveAndRefill/N  - the same and a refill of the rows list (the drop
//                      moves the list's rows instead of reading them again)
// Each iteration undoes its work untimed. Five repetitions after an untimed
// warm-up; the medians are compared, and the growth with the rows.
#include <benchmark/benchmark.h>

#include "PlayerBenchSupport.h"
#include "RatioReporter.h"
#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "mylist/MyListDlg.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>
#include <QMouseEvent>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using kiv::com::check;
using namespace playlistui;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

// Takes the title first and defaults the type, while playListBook expects the type first.
std::string book(const std::string &title, int rows, const std::string &type = "PlayList") {
    return kiv::bench::playListBook(type, title, rows);
}

// Owns the files, the application object, the library and one dialog shared by the benchmarks.
// Members are destroyed in reverse order of declaration, so the dialog goes before the library and
// the application, and the registry's directory goes last. When ok is false the dialog may be
// null, so each benchmark tests ok before using it.
class Workspace {
  public:
    Workspace() {
        ::setenv("XDG_DATA_HOME", (registry.dir() / "home").c_str(), 1);
        CoInitialize(nullptr);
        const fs::path data = registry.dir() / "home/KIV/Lumora";
        // The albums that dropAlbumRows and insertBefore take their rows from. The row count is
        // part of the title, which is how a benchmark finds the book for its argument.
        for (int rows : {100, 1000})
            kiv::bench::writeFile(data / ("Movies/album " + std::to_string(rows) + ".fpl"),
                                  book("album " + std::to_string(rows), rows));
        // The my lists whose rows are reordered, one for each size used by reorderRows and
        // moveRow.
        for (int rows : {1000, 10000})
            kiv::bench::writeFile(data / ("MyLists/PlayList/big " + std::to_string(rows) + ".fpl"),
                                  book("big " + std::to_string(rows), rows));
        kiv::bench::writeFile(data / "MyLists/PlayList/target.fpl", book("target", 1));
        // The other list types have an album each, as a library needs.
        for (auto [type, file] : {std::pair{"LinkMovie", "LinkMovies/a.lm"},
                                  std::pair{"RepeatEffect", "RepeatEffect/a.re"},
                                  std::pair{"OnAirContents", "OnAirContents/a.fc"}})
            kiv::bench::writeFile(data / file, book("a", 1, type));
        kiv::bench::writeBenchProfile(data, "<MOVIE_PLAYLIST_PATH>MyLists/PlayList"
                                            "</MOVIE_PLAYLIST_PATH>");
        // The chain stops at the first step that fails, so a later step never runs on an
        // application that is only partly set up.
        ok = registry.ok() && app.createDataFolderObject(0) && app.loadSettings() &&
             app.createDatabase();
        if (!ok) {
            std::fprintf(stderr, "the settings or the record database are missing\n");
            return;
        }
        library = app.initLibrary();
        ok = bool(library);
        if (!ok) {
            std::fprintf(stderr, "the library was not built\n");
            return;
        }
        // Has to come before the dialog is made, because the dialog builds its own copy from the
        // application's library.
        app.setLibrary(library.get());
        dialog = std::make_unique<CMyListDlg>(app, nullptr, kiv::bench::plainPreview);
        // A fixed size, shown and laid out before any benchmark starts: drag() aims at the centres
        // of item rectangles, which depend on the layout.
        dialog->resize(1000, 900);
        dialog->show();
        QCoreApplication::processEvents();
    }

    kiv::bench::Registry registry{"kiv-mylist-drop-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                   "libkivSWF.so", "libkivLogging.so", "libkivFile.so",
                                   "libkivVJ.so"}};
    CLumoraPlayer2App app;
    ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CMyListDlg> dialog;
    bool ok = false;
};

// Built on the first call, which comes from a benchmark or from the end of main. Either way the
// QApplication already exists, as the dialog's widgets require.
Workspace &workspace() {
    static Workspace instance;
    return instance;
}

// Compares the whole text of the first column and returns the first match, or -1 when there is
// none.
int itemOf(const CPlayListCtrl *list, const QString &text) {
    for (int i = 0; i < list->getItemCount(); ++i)
        if (list->getItemText(i, 0) == text)
            return i;
    return -1;
}

// Clears the old selection before setting the new one. Each search continues after the item just
// cleared, so changing its state does not lose the place in the walk.
void selectOnly(CPlayListCtrl *list, const std::vector<int> &items) {
    for (int i = list->getNextSelectedItem(-1); i >= 0; i = list->getNextSelectedItem(i))
        list->setItemState(i, 0, LVIS_SELECTED);
    for (int item : items)
        list->setItemState(item, LVIS_SELECTED, LVIS_SELECTED);
}

// Delivers the event synchronously: its handlers have finished when this returns, so a timed drag
// includes the work of the drop. button is the one that changed and is NoButton for a move;
// buttons are those held after the event.
void mouse(QWidget *viewport, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
           const QPoint &at) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// A mouse drag from item `from` of `source` to item `to` of `target`.
void drag(CPlayListCtrl *source, int from, CPlayListCtrl *target, int to) {
    // All four events go to the source's viewport, even those over the target, as Qt delivers a
    // real drag to the widget where the button went down.
    QWidget *viewport = source->viewport();
    const QPoint start = source->visualRect(source->model()->index(from, 0)).center();
    // The end point is converted through global coordinates into those of the source: if the
    // target's viewport lies 400 pixels to the right at the same height, its point (50, 30)
    // becomes (450, 30).
    const QPoint end = viewport->mapFromGlobal(target->viewport()->mapToGlobal(
        target->visualRect(target->model()->index(to, 0)).center()));
    mouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
    // A first move of 12 pixels, more than Qt's default drag distance of 10, so that the press can
    // turn into a drag before the pointer jumps to the target.
    mouse(viewport, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(0, 12));
    mouse(viewport, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, end);
    mouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, end);
}

// Looks in the dialog's library, not in workspace().library, so the library operations measured
// alone work on the same books as the drops.
ComPtr<IPlayListBook> myList(const std::string &title) {
    CPlayListTool tool(workspace().app);
    return tool.getBook(workspace().dialog->getLibrary().get(), "PlayList", "playlist", title);
}

// Empties the my list "target" again.
void emptyTarget() {
    CPlayListTool tool(workspace().app);
    ComPtr<IPlayListBook> target = myList("target");
    LONG count = 0;
    tool.getRowCount(target.get(), count);
    std::vector<int> rows;
    for (int r = 0; r < count; ++r)
        rows.push_back(r);
    // All row indexes go into one call, so none of them shifts while rows are being removed. Only
    // the book changes here; the dialog's lists have to be refilled separately.
    if (!rows.empty())
        tool.removeRows(workspace().dialog->getLibrary().get(), target.get(), rows, nullptr);
}

// Times the whole drop, from the mouse press to the selection of the new rows. The first prepare
// and drop are the untimed warm-up.
void dropAlbumRows(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    CMyListDlg &dlg = *w.dialog;
    const int rows = int(state.range(0));
    // The order matters: the target is emptied before the my lists are refilled, and the album's
    // rows are shown before selectAll, which can select only rows already in the list.
    const auto prepare = [&] {
        emptyTarget();
        dlg.loadBookList(dlg.myListList(), "PlayList", "playlist");
        selectOnly(dlg.albumList(), {itemOf(dlg.albumList(), "album " + QString::number(rows))});
        dlg.showAlbumRows();
        dlg.albumRowList()->selectAll();
    };
    // Drags from item 0, which is part of the selection. The drop selects the rows it inserted, so
    // the count returned should equal the number dragged: 1,000 for the larger album.
    const auto dropped = [&] {
        drag(dlg.albumRowList(), 0, dlg.myListList(), itemOf(dlg.myListList(), "target"));
        return dlg.myListRowList()->getSelectedCount();
    };
    prepare();
    dropped();
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        if (dropped() != rows)
            state.SkipWithError("the rows did not arrive");
    }
}

// The baseline for dropAlbumRows: the same album rows go into the same book without the dialog's
// refills and selection. The books, the row list and the file resource are fetched before the loop
// and stay out of the time.
void insertBefore(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    const int count = int(state.range(0));
    CPlayListTool tool(w.app);
    ComPtr<IPlayListLibrary> library = w.dialog->getLibrary();
    ComPtr<IPlayListBook> album =
        tool.getBook(library.get(), "PlayList", "title", "album " + std::to_string(count));
    ComPtr<IPlayListBook> target = myList("target");
    std::vector<int> rows;
    for (int r = 0; r < count; ++r)
        rows.push_back(r);
    ComPtr<_kivVJFileResource> resource = w.app.getFileResource("PlayList");
    emptyTarget();
    tool.insertBefore(library.get(), target.get(), -1, album.get(), rows, resource.get());
    for (auto _ : state) {
        state.PauseTiming();
        emptyTarget();
        state.ResumeTiming();
        if (!tool.insertBefore(library.get(), target.get(), -1, album.get(), rows, resource.get()))
            state.SkipWithError("the insert failed");
    }
}

// Every (count / 500)th row, 500 rows.
std::vector<int> spread(int count) {
    // For 1,000 rows the step is 2 and gives 0, 2 up to 998; for 10,000 it is 20 and gives 0, 20
    // up to 9,980: 500 rows each time. count must be a multiple of 500 for exactly 500 rows, and
    // below 500 the step would be 0 and the loop would not end.
    std::vector<int> rows;
    for (int r = 0; r < count; r += count / 500)
        rows.push_back(r);
    return rows;
}

// The book keeps its new order from one drop to the next. prepare selects the same positions
// again, so each drop still moves 500 rows.
void reorderRows(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    CMyListDlg &dlg = *w.dialog;
    const int count = int(state.range(0));
    const QString title = "big " + QString::number(count);
    const std::vector<int> rows = spread(count);
    // Showing the rows comes before selecting them, since it fills the list anew. Scrolling to the
    // top brings items 0 and 1 into view, where the drag starts and ends; item 0 is in the
    // selection and item 1 is not, because the step of spread() is at least 2.
    const auto prepare = [&] {
        selectOnly(dlg.myListList(), {itemOf(dlg.myListList(), title)});
        dlg.showMyListRows();
        dlg.myListRowList()->scrollToTop();
        selectOnly(dlg.myListRowList(), rows);
    };
    prepare();
    drag(dlg.myListRowList(), 0, dlg.myListRowList(), 1);
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        drag(dlg.myListRowList(), 0, dlg.myListRowList(), 1);
        if (dlg.myListRowList()->getSelectedCount() != int(rows.size()))
            state.SkipWithError("the rows did not move");
    }
}

// The baselines for reorderRows. The first argument is the size of the list; the second, when not
// 0, adds a refill of the rows list to each timed move.
void moveRow(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.ok) {
        state.SkipWithError("the set-up failed");
        return;
    }
    const int count = int(state.range(0));
    ComPtr<IPlayListBook> target = myList("big " + std::to_string(count));
    ComPtr<_playListUtility> utility;
    kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &utility);
    // Builds a new parameter for every move, so creating it and adding the 500 rows count in the
    // time. The destination is 1, the same row that reorderRows drops on.
    const auto move = [&] {
        ComPtr<_VJPLRowMoveParameter> parameter;
        kiv::com::createInstance(kivVJ::ProgIdVJPLRowMoveParameter, &parameter);
        for (int r : spread(count)) {
            LONG added = 0;
            check(parameter->add(r, &added));
        }
        VARIANT_BOOL moved = VARIANT_FALSE;
        check(utility->moveRow(target.get(), parameter.get(), 1, &moved));
        return moved != VARIANT_FALSE;
    };
    move();
    const bool refill = state.range(1) != 0;
    CMyListDlg &dlg = *w.dialog;
    const int index =
        itemOf(dlg.myListList(), QString::fromStdString("big " + std::to_string(count)));
    for (auto _ : state) {
        if (!move())
            state.SkipWithError("the move failed");
        // The book is identified by the data stored with the list item, not by the item's
        // position, which was looked up once before the loop.
        if (refill)
            dlg.loadRowList(dlg.myListRowList(), "PlayList", "playlist",
                            int(dlg.myListList()->getItemData(index)));
    }
}

// One iteration per repetition, so each time is that of a single drop. The function is entered
// anew for each repetition and does its warm-up again before the timed drop.
BENCHMARK(dropAlbumRows)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(insertBefore)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(reorderRows)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Both arguments become part of the reported name, such as moveRow/10000/1, and main refers to the
// runs by these names.
BENCHMARK(moveRow)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    // Must be set before the QApplication is constructed, which is when Qt chooses its platform
    // plugin. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each row divides the first benchmark by the second and gives a limit. In the last two the
    // rows grow tenfold, so linear work gives about 10 and passes the limit of 12, while quadratic
    // work would give about 100.
    kiv::bench::RatioReporter reporter({
        {"drop of 1000 album rows on a my list / insertBefore", "dropAlbumRows/1000",
         "insertBefore/1000", 2.0},
        {"drop reordering 500 of 10000 rows / moveRow", "reorderRows/10000", "moveRow/10000/0",
         2.0},
        {"drop reordering 500 of 10000 rows / moveRow and the rows' refill", "reorderRows/10000",
         "moveRow/10000/1", 2.0},
        {"drop of 1000 album rows / 100 rows (linear: 10)", "dropAlbumRows/1000",
         "dropAlbumRows/100", 12.0},
        {"reorder drop in 10000 rows / 1000 rows (linear: 10)", "reorderRows/10000",
         "reorderRows/1000", 12.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The dialog is a window: it goes while the application object is still
    // there, not among the statics after it.
    workspace().dialog.reset();
    return 0;
}
