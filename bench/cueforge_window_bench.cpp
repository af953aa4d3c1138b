// The document window's two refills over a 32,767-row RepeatEffect book:
// UpdateData filling the field boxes with every row selected (each box
// compares its field across all rows) and UpdateRecordTable refilling the
// row list, each against reading the same field values straight from the
// row records in the same run. The ratios are printed at the end; the goal
// is at most 3.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ComSupport.h"
#include "CueforgeBenchSupport.h"
#include "DocumentView.h"
#include "DocumentWindowModel.h"
#include "PlayList.h"
#include "PlayListDocument.h"
#include "RatioReporter.h"

namespace {

namespace fs = std::filesystem;
using cueforge::ComPtr;

constexpr int kRows = 32767;

// The window's controls as plain values, as cheap as controls can be, so
// that what is measured is the model's own work.
class PlainView final : public cueforge::IDocumentView {
  public:
    std::string fieldText(int box) const override { return m_fields[std::size_t(box)]; }
    void setFieldText(int box, const std::string &text) override {
        m_fields[std::size_t(box)] = text;
    }
    bool isFieldEnabled(int) const override { return true; }
    void setFieldEnabled(int, bool) override {}
    bool isFieldVisible(int) const override { return true; }
    void setFieldVisible(int, bool) override {}
    void focusField(int) override {}
    void setLabel(int, const std::string &, bool) override {}
    std::string attributeText(int box) const override { return m_attributes[std::size_t(box)]; }
    void setAttributeText(int box, const std::string &text) override {
        m_attributes[std::size_t(box)] = text;
    }
    void clearRecords() override {
        m_records.clear();
        m_selected.clear();
    }
    void appendRecord(const std::string &text) override {
        m_records.push_back(text);
        m_selected.push_back(false);
    }
    int recordCount() const override { return int(m_records.size()); }
    std::string recordText(int row) const override { return m_records[std::size_t(row)]; }
    void setRecordText(int row, const std::string &text) override {
        m_records[std::size_t(row)] = text;
    }
    bool isRecordSelected(int row) const override { return m_selected[std::size_t(row)]; }
    void selectRecords(const std::vector<bool> &selected) override { m_selected = selected; }
    int focusedRecord() const override { return -1; }
    bool isRecordListEnabled() const override { return true; }
    void setRecordListEnabled(bool) override {}
    int selectedTab() const override { return 1; }
    void showParameterPanels(bool) override {}
    bool replaceFocusedText(const std::string &) override { return false; }
    cueforge::IMenuItem *menuItem(std::string_view) override { return nullptr; }
    void setCaption(const std::string &) override {}
    void showWindow() override {}
    void closeWindow() override {}

    const std::string &field(int box) const { return m_fields[std::size_t(box)]; }

  private:
    std::array<std::string, cueforge::ICueforgeWindow::FieldBoxCount> m_fields;
    std::array<std::string, cueforge::ICueforgeWindow::AttributeBoxCount> m_attributes;
    std::vector<std::string> m_records;
    std::vector<bool> m_selected;
};

// A registry with the modules the editor creates, an application folder with
// the tree's settings, a data home, the book, and a window holding it with
// every row selected.
class Fixture {
  public:
    Fixture() {
        kiv::bench::prepareEditorFolders(m_registry.dir());
        writeBook();
        m_model.load();
        m_loaded = m_model.openMRU(book().string());
        cueforge::Selection all(kRows);
        for (int i = 0; i < kRows; ++i)
            all[std::size_t(i)] = i;
        m_model.setSelection(std::move(all));
    }
    ~Fixture() { cueforge::PlayList::release(); }

    fs::path book() const { return m_registry.dir() / "Big.re"; }
    bool loaded() const { return m_loaded && m_view.recordCount() == kRows; }
    cueforge::DocumentWindowModel &model() { return m_model; }
    const PlainView &view() const { return m_view; }

  private:
    // Every row differs from the others in its title and value and agrees
    // in the rest, so that both outcomes of the comparison occur.
    void writeBook() {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                          "<attribute><key>type</key><value>RepeatEffect</value></attribute>"
                          "<attribute><key>title</key><value>Big</value></attribute>"
                          "</attributes><rows>\n";
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            xml += "<row><param><key>title</key><value>effect " + n +
                   "</value></param><param><key>name</key><value>pulse</value></param>"
                   "<param><key>value</key><value>" +
                   n +
                   "</value></param><param><key>count</key><value>4</value></param>"
                   "<param><key>author</key><value>Kai</value></param>"
                   "<param><key>genre</key><value>Beat</value></param></row>\n";
        }
        kiv::bench::writeFile(book(), xml + "</rows></playListBook>\n");
    }

    kiv::bench::ComRegistry m_registry{"kiv-cueforge-window-bench",
                                       {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                        "libkivFile.so", "libkivLogging.so", "libkivSWF.so",
                                        "libkivVJ.so"}};
    PlainView m_view;
    cueforge::DocumentWindowModel m_model{m_view};
    bool m_loaded = false;
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_UpdateDataFill(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.loaded())
        state.SkipWithError("the book did not load");
    for (auto _ : state)
        f.model().UpdateData(false);
    if (f.view().field(0) != " " || f.view().field(1) != "pulse")
        state.SkipWithError("the boxes show the wrong values");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_UpdateDataFill)->Unit(benchmark::kMillisecond);

// What the fill reads: each box's field in every row, found row by row.
void BM_DirectFieldValues(benchmark::State &state) {
    Fixture &f = fixture();
    const int boxes = f.model().fieldBoxCount();
    ComPtr<IPlayListRows> rows = cueforge::rowsOf(f.model().getDocument()->parameters().get());
    for (auto _ : state) {
        std::vector<ComPtr<IKWBRecord>> records;
        records.reserve(kRows);
        for (LONG i = 0; i < kRows; ++i) {
            ComPtr<IPlayListRow> row;
            rows->get_item(i, row.put());
            records.push_back(cueforge::recordOf(row.get()));
        }
        std::size_t length = 0;
        for (int box = 0; box < boxes; ++box)
            for (const ComPtr<IKWBRecord> &record : records)
                length += cueforge::valueAt(record.get(), 2 * box + 1).size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_DirectFieldValues)->Unit(benchmark::kMillisecond);

void BM_UpdateRecordTable(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state)
        f.model().UpdateRecordTable();
    if (f.view().recordCount() != kRows || f.view().recordText(7) != "effect 7")
        state.SkipWithError("the list is wrong");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_UpdateRecordTable)->Unit(benchmark::kMillisecond);

// What the list shows: the first field of every row.
void BM_DirectFirstFields(benchmark::State &state) {
    Fixture &f = fixture();
    ComPtr<IPlayListRows> rows = cueforge::rowsOf(f.model().getDocument()->parameters().get());
    for (auto _ : state) {
        std::vector<std::string> texts;
        texts.reserve(kRows);
        for (LONG i = 0; i < kRows; ++i) {
            ComPtr<IPlayListRow> row;
            rows->get_item(i, row.put());
            texts.push_back(cueforge::valueAt(cueforge::recordOf(row.get()).get(), 1));
        }
        benchmark::DoNotOptimize(texts.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_DirectFirstFields)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (!kiv::bench::initializeWarm(argc, argv))
        return 1;
    fixture();
    kiv::bench::RatioReporter reporter(
        {{"UpdateData (fill, all rows selected) / direct field values", "BM_UpdateDataFill",
          "BM_DirectFieldValues", 3},
         {"UpdateRecordTable / direct first fields", "BM_UpdateRecordTable", "BM_DirectFirstFields",
          3}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
