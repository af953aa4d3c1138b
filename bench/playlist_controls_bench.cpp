// The playlist list control's owner drawing against a plain QListView over
// the same model, in the same run: one viewport paint, and 1,000 one-row
// scrolls each painted, of a 32,767-row list with two colour sets, a limit
// guide and two columns. A paint of the same control holding 1,000 rows
// shows that a paint costs what the visible rows cost, and the heap taken
// by 1,000 and by 32,767 filled rows that memory grows linearly. Each side
// is warmed up, then runs five times; the ratios of the medians are printed
// at the end.
#include <benchmark/benchmark.h>

#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 32767;
constexpr int kFewRows = 1000;
constexpr int kScrolls = 1000;
const QSize kSize(300, 400);

ControlColorSet colorSet(CPlayListCtrl &list, playlistui::COLORREF background) {
    ControlColorSet set = list.getDefaultColorSet();
    set.background = background;
    set.limitBorder = playlistui::RGB(0xC0, 0, 0);
    return set;
}

std::unique_ptr<CPlayListCtrlEx> makeControl(int rows) {
    auto list = std::make_unique<CPlayListCtrlEx>();
    QFont font = list->font();
    font.setPixelSize(12);
    list->setFont(font);
    list->resize(kSize);
    list->insertColumn(0, "title", 150);
    list->insertColumn(1, "author", 150);
    list->addColorSet(colorSet(*list, playlistui::RGB(0xFF, 0xF8, 0xE0)));
    list->addColorSet(colorSet(*list, playlistui::RGB(0xE0, 0xF0, 0xFF)));
    list->modifyStyle(0, CPlayListCtrl::LVS_OWNERDRAWFIXED);
    list->setLimitGuide(12);
    for (int r = 0; r < rows; ++r) {
        list->insertItem(r, QString("Row %1").arg(r));
        list->setItemText(r, 1, "author");
    }
    list->setItemState(3, playlistui::LVIS_SELECTED, playlistui::LVIS_SELECTED);
    list->show();
    QCoreApplication::processEvents();
    return list;
}

struct Lists {
    std::unique_ptr<CPlayListCtrlEx> control = makeControl(kRows);
    std::unique_ptr<CPlayListCtrlEx> fewRows = makeControl(kFewRows);
    std::unique_ptr<QListView> plain = [this] {
        auto view = std::make_unique<QListView>();
        view->setFont(control->font());
        view->setModel(control->model());
        view->setUniformItemSizes(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        view->resize(kSize);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }();
    QImage canvas{kSize, QImage::Format_ARGB32_Premultiplied};
};

// Made in main and gone before the application is.
Lists *theLists = nullptr;

Lists &lists() {
    return *theLists;
}

void paint(QAbstractItemView &view, QImage &canvas) {
    QPainter painter(&canvas);
    view.viewport()->render(&painter);
}

void BM_ControlPaint(benchmark::State &state) {
    Lists &l = lists();
    for (auto _ : state)
        paint(*l.control, l.canvas);
}

void BM_ControlPaintFewRows(benchmark::State &state) {
    Lists &l = lists();
    for (auto _ : state)
        paint(*l.fewRows, l.canvas);
}

void BM_PlainPaint(benchmark::State &state) {
    Lists &l = lists();
    for (auto _ : state)
        paint(*l.plain, l.canvas);
}

// Down and back up, one row at a time, each scroll painted.
void BM_ControlScroll(benchmark::State &state) {
    Lists &l = lists();
    for (auto _ : state) {
        for (int i = 0; i < kScrolls; ++i) {
            l.control->scrollOneRow(i >= kScrolls / 2);
            paint(*l.control, l.canvas);
        }
    }
}

void BM_PlainScroll(benchmark::State &state) {
    Lists &l = lists();
    QScrollBar *bar = l.plain->verticalScrollBar();
    for (auto _ : state) {
        for (int i = 0; i < kScrolls; ++i) {
            bar->setValue(bar->value() + (i >= kScrolls / 2 ? -1 : 1));
            paint(*l.plain, l.canvas);
        }
    }
}

// The heap a control takes.
double heapOf(int rows) {
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    auto list = makeControl(rows);
    const std::size_t after = mallinfo2().uordblks;
    if (list->getSelectionManager().getEntryCount() != rows)
        std::fprintf(stderr, "selection entries do not follow the rows\n");
    return double(after) - double(before);
}

// What each row adds to the heap of an empty control.
double heapPerRow(int rows) {
    const double empty = heapOf(0);
    return (heapOf(rows) - empty) / rows;
}

void BM_HeapPerRow(benchmark::State &state) {
    double perRow = 0;
    for (auto _ : state)
        perRow = heapPerRow(int(state.range(0)));
    state.counters["bytes_per_row"] = perRow;
}

void configure(benchmark::internal::Benchmark *b) {
    b->MinWarmUpTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMicrosecond);
}

BENCHMARK(BM_ControlPaint)->Apply(configure);
BENCHMARK(BM_ControlPaintFewRows)->Apply(configure);
BENCHMARK(BM_PlainPaint)->Apply(configure);
BENCHMARK(BM_ControlScroll)->Apply(configure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScroll)->Apply(configure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapPerRow)
    ->Arg(kFewRows)
    ->Arg(kRows)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints the ratios of the medians after the runs.
class MedianRatios : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.aggregate_name != "median")
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            m_times[name] = run.GetAdjustedRealTime();
            if (auto found = run.counters.find("bytes_per_row"); found != run.counters.end())
                m_times[name + "/bytes"] = found->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("paint owner-drawn / QListView", "BM_ControlPaint", "BM_PlainPaint", 1.5);
        ratio("1,000 scrolls owner-drawn / QListView", "BM_ControlScroll", "BM_PlainScroll", 1.5);
        ratio("paint 32,767 rows / 1,000 rows", "BM_ControlPaint", "BM_ControlPaintFewRows", 1.2);
        ratio("heap per row 32,767 rows / 1,000 rows", "BM_HeapPerRow/32767/bytes",
              "BM_HeapPerRow/1000/bytes", 1.2);
    }

  private:
    void ratio(const char *label, const std::string &measured, const std::string &baseline,
               double goal) {
        const auto a = m_times.find(measured);
        const auto b = m_times.find(baseline);
        if (a != m_times.end() && b != m_times.end() && b->second > 0)
            std::printf("ratio %s: %.3f (goal <= %g)\n", label, a->second / b->second, goal);
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto made = std::make_unique<Lists>();
    theLists = made.get();
    MedianRatios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    theLists = nullptr;
    return 0;
}
