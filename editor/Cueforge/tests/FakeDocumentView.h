// The controls of a document window as plain values. Like the real
// controls it reports changes to the model: setting a box's text is a change
// of that box, and a change of the list's selection is a click in the list.
#pragma once

#include "DocumentView.h"
#include "DocumentWindowModel.h"
#include "TestSupport.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace cftest {

class FakeDocumentView : public cueforge::IDocumentView {
  public:
    static constexpr int Fields = cueforge::ICueforgeWindow::FieldBoxCount;

    struct Box {
        std::string text;
        bool enabled = true;
        bool visible = false;
    };
    struct Label {
        std::string caption;
        bool visible = false;
    };

    // Null until the owner sets it; changes made before that are stored but reported to no one.
    cueforge::DocumentWindowModel *model = nullptr;
    std::array<Box, Fields> fields;
    std::array<Label, Fields> labels;
    std::array<std::string, 4> attributes;
    std::vector<std::string> records;
    // Runs parallel to `records`: appending, clearing and selecting keep both the same length.
    std::vector<bool> selected;
    int focusedRow = -1;
    bool listEnabled = true;
    int tab = 1;
    bool parameterPanels = true;
    int focusedBox = -1; // a field box; attribute boxes are 100 + i
    std::vector<int> focusMoves;
    std::string caption;
    bool shown = false;
    int closeRequests = 0;
    std::map<std::string, FakeMenuItem, std::less<>> items;

    // The user types into field box `box`: one change per character.
    void type(int box, const std::string &characters) {
        // The box is read again for each step, so typing "ab" after "x" reports "xa" and then
        // "xab", and goes on from whatever the model has put into the box in between.
        for (char c : characters)
            setFieldText(box, fields[std::size_t(box)].text + c);
    }
    // The user clicks in the list, leaving exactly these rows selected.
    void click(const std::vector<bool> &rows) { selectRecords(rows); }

    std::string fieldText(int box) const override { return fields.at(std::size_t(box)).text; }
    void setFieldText(int box, const std::string &text) override {
        // Stored before the model is told, so that its handler already reads the new text. There
        // is no comparison with the old text: setting the same text again is reported too.
        fields.at(std::size_t(box)).text = text;
        if (model)
            model->fieldChanged(box);
    }
    bool isFieldEnabled(int box) const override { return fields.at(std::size_t(box)).enabled; }
    void setFieldEnabled(int box, bool enabled) override {
        fields.at(std::size_t(box)).enabled = enabled;
    }
    bool isFieldVisible(int box) const override { return fields.at(std::size_t(box)).visible; }
    void setFieldVisible(int box, bool visible) override {
        fields.at(std::size_t(box)).visible = visible;
    }
    void focusField(int box) override {
        focusedBox = box;
        // Keeps the whole sequence of moves, while focusedBox holds just the latest.
        focusMoves.push_back(box);
    }
    void setLabel(int box, const std::string &caption, bool visible) override {
        labels.at(std::size_t(box)) = {caption, visible};
    }
    std::string attributeText(int box) const override { return attributes.at(std::size_t(box)); }
    void setAttributeText(int box, const std::string &text) override {
        attributes.at(std::size_t(box)) = text;
        if (model)
            model->attributeChanged(box);
    }
    // Emptying the list is not reported as a click, unlike selectRecords; the focused row goes
    // back to none.
    void clearRecords() override {
        records.clear();
        selected.clear();
        focusedRow = -1;
    }
    void appendRecord(const std::string &text) override {
        records.push_back(text);
        // A new row starts unselected, and the flag keeps both vectors in step.
        selected.push_back(false);
    }
    int recordCount() const override { return int(records.size()); }
    std::string recordText(int row) const override { return records.at(std::size_t(row)); }
    void setRecordText(int row, const std::string &text) override {
        records.at(std::size_t(row)) = text;
    }
    bool isRecordSelected(int row) const override { return selected.at(std::size_t(row)); }
    void selectRecords(const std::vector<bool> &rows) override {
        selected = rows;
        // Fits the flags to the rows there are: {true} over three records becomes {true, false,
        // false}, and surplus flags are cut off. The model is told afterwards, so it sees the
        // final selection.
        selected.resize(records.size(), false);
        if (model)
            model->recordListClicked();
    }
    int focusedRecord() const override { return focusedRow; }
    bool isRecordListEnabled() const override { return listEnabled; }
    void setRecordListEnabled(bool enabled) override { listEnabled = enabled; }
    int selectedTab() const override { return tab; }
    void showParameterPanels(bool parameters) override { parameterPanels = parameters; }
    // Replaces the whole text of the focused box and reports it through the ordinary setter.
    // focusedBox 3 is field box 3, 102 is attribute box 2, and -1 means no focus, which returns
    // false and changes nothing.
    bool replaceFocusedText(const std::string &text) override {
        if (focusedBox < 0)
            return false;
        if (focusedBox >= 100)
            setAttributeText(focusedBox - 100, text);
        else
            setFieldText(focusedBox, text);
        return true;
    }
    cueforge::IMenuItem *menuItem(std::string_view name) override {
        // Items come into being when first asked for, so an unknown name never gives null. Map
        // nodes stay where they are, which keeps returned pointers valid while further items are
        // added.
        auto it = items.find(name);
        if (it == items.end())
            it = items.emplace(std::string(name), FakeMenuItem()).first;
        return &it->second;
    }
    void setCaption(const std::string &text) override { caption = text; }
    void showWindow() override { shown = true; }
    void closeWindow() override {
        // Counts the request and lets the model run its unload query; the view itself stays
        // usable, and `shown` is not reset.
        ++closeRequests;
        if (model)
            model->queryUnload();
    }
};

// A document window model over a fake view, loaded as a new window is.
struct ModelWindow {
    FakeDocumentView view;
    // Declared after the view because it is built on a reference to it; it is also destroyed
    // first.
    cueforge::DocumentWindowModel model{view};
    ModelWindow() {
        // Linked before load(), so that changes load() makes to the boxes or the selection are
        // reported back as they would be by real controls.
        view.model = &model;
        model.load();
    }
};

} // namespace cftest
