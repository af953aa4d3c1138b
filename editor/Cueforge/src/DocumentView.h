// The controls of a document window as its model sees them. The Qt window
// implements this over its widgets and forwards their events to the model;
// tests implement it with plain values. Setting a box's text raises the
// box's change event, as typing does: the model installs its quiet tool
// around its own writes instead of blocking the events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cueforge {

class IMenuItem;
class ITextBox;

class IDocumentView {
  public:
    virtual ~IDocumentView() = default;

    // The focused field or attribute box; null when the focus is elsewhere.
    virtual ITextBox *activeTextBox() { return nullptr; }

    // Field boxes "editInformation(i)" and their labels "labelInformation(i)".
    virtual std::string fieldText(int box) const = 0;
    virtual void setFieldText(int box, const std::string &text) = 0;
    virtual bool isFieldEnabled(int box) const = 0;
    virtual void setFieldEnabled(int box, bool enabled) = 0;
    virtual bool isFieldVisible(int box) const = 0;
    virtual void setFieldVisible(int box, bool visible) = 0;
    virtual void focusField(int box) = 0;
    virtual void setLabel(int box, const std::string &caption, bool visible) = 0;

    // Attribute boxes "editAttribute(i)".
    virtual std::string attributeText(int box) const = 0;
    virtual void setAttributeText(int box, const std::string &text) = 0;

    // The row list "listRecord".
    virtual void clearRecords() = 0;
    virtual void appendRecord(const std::string &text) = 0;
    virtual int recordCount() const = 0;
    virtual std::string recordText(int row) const = 0;
    virtual void setRecordText(int row, const std::string &text) = 0;
    virtual bool isRecordSelected(int row) const = 0;
    // Sets the selected flag of every row in one change.
    virtual void selectRecords(const std::vector<bool> &selected) = 0;
    // The focused row, -1 for none.
    virtual int focusedRecord() const = 0;
    virtual bool isRecordListEnabled() const = 0;
    virtual void setRecordListEnabled(bool enabled) = 0;

    // "TabStrip1": 1 for the rows and fields, 2 for the attributes.
    virtual int selectedTab() const = 0;
    // Shows the row list and the field panel, or the attribute panel.
    virtual void showParameterPanels(bool parameters) = 0;

    // Replaces the whole text of the focused text box as typing would;
    // false when no text box has the focus.
    virtual bool replaceFocusedText(const std::string &text) = 0;

    // A menu item of the window by name; null when there is none.
    virtual IMenuItem *menuItem(std::string_view name) = 0;
    virtual void setCaption(const std::string &caption) = 0;
    virtual void showWindow() = 0;
    // Closes the window, which asks the model's close question first.
    virtual void closeWindow() = 0;
};

} // namespace cueforge
