/*
 * Holds the texts that a set of selected rows have in common, takes edits to them and writes them
 * back. load merges the rows into one text for each property, the setters store a new text and
 * mark it as changed, and apply writes the marked texts into the rows and reports the rows it
 * wrote. A negative field position means that the list type lacks the field. targetText works
 * apart from the edits and describes the first row as an XML string.
 */
#include "itemprops/ItemCommonModel.h"

#include "kivcom/com.h"
#include "kivtext/values.h"

using kiv::com::Bstr;
using kiv::com::check;

void CItemCommonModel::load() {
    typeText = typeName;
    titleText.clear();
    resizeHeightText.clear();
    resizeWidthText.clear();
    movieWidthText.clear();
    movieHeightText.clear();
    if (rows.empty())
        return;

    struct Numeric {
        std::string &text;
        int field;
        // Tells a text emptied because rows disagree from one that was empty to begin with; the
        // latter becomes "0" at the end of load.
        bool mixed = false;
    };
    Numeric numeric[] = {{movieWidthText, movieWidthField},
                         {movieHeightText, movieHeightField},
                         {resizeWidthText, resizeWidthField},
                         {resizeHeightText, resizeHeightField}};

    kiv::com::ComPtr<IKWBRecord> first = rowRecord(rows.front());
    titleText = fieldText(first.get(), titleField).value_or("");
    for (Numeric &n : numeric)
        n.text = fieldText(first.get(), n.field).value_or("0");

    // A text stays only while every row that has a value agrees with it.
    auto compare = [](std::string &text, const std::optional<std::string> &value) {
        // Returns true just for the disagreement that clears the text. Widths "50", "" and "50"
        // keep "50", while "50" and "80" leave an empty text. A cleared text stays empty, since
        // this test ends the comparison for later rows.
        if (text.empty() || !value || value->empty() || *value == text)
            return false;
        text.clear();
        return true;
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        kiv::com::ComPtr<IKWBRecord> record = rowRecord(rows[i]);
        compare(titleText, fieldText(record.get(), titleField));
        for (Numeric &n : numeric)
            if (compare(n.text, fieldText(record.get(), n.field)))
                n.mixed = true;
    }
    for (Numeric &n : numeric)
        if (n.text.empty() && !n.mixed)
            n.text.assign(1, '0');
}

void CItemCommonModel::setTitle(std::string text) {
    titleText = std::move(text);
    titleChanged = true;
}

void CItemCommonModel::setResizeWidth(std::string text) {
    resizeWidthText = std::move(text);
    resizeWidthChanged = true;
}

void CItemCommonModel::setResizeHeight(std::string text) {
    resizeHeightText = std::move(text);
    resizeHeightChanged = true;
}

void CItemCommonModel::apply() {
    if (chapter && !readOnly) {
        // A percentage that reads as zero is stored as an empty field: "0" and "abc" both become
        // "", while "50" is stored as typed.
        const std::string width = leadingLong(resizeWidthText) != 0 ? resizeWidthText : "";
        const std::string height = leadingLong(resizeHeightText) != 0 ? resizeHeightText : "";
        for (int row : rows) {
            kiv::com::ComPtr<IKWBRecord> record = rowRecord(row);
            bool written = false;
            if (titleChanged && titleField >= 0) {
                setFieldText(record.get(), titleField, titleText);
                written = true;
            }
            if (resizeWidthChanged && resizeWidthField >= 0) {
                setFieldText(record.get(), resizeWidthField, width);
                written = true;
            }
            if (resizeHeightChanged && resizeHeightField >= 0) {
                setFieldText(record.get(), resizeHeightField, height);
                written = true;
            }
            // One report for the row, however many of its fields were written.
            if (written)
                reportUpdated(row);
        }
    }
    // Not reached when a row raises an error, so the marks survive and the next apply writes the
    // edits again.
    titleChanged = resizeWidthChanged = resizeHeightChanged = false;
}

std::optional<std::string> CItemCommonModel::targetText() const {
    if (rows.empty())
        return std::nullopt;
    kiv::com::ComPtr<IKWBRecord> record = rowRecord(rows.front());
    // The title comes from the stored record and not from titleText, so an edit that has not been
    // applied is not part of the target.
    const std::string title = fieldText(record.get(), titleField).value_or("");
    std::string tag;
    if (book) {
        Bstr name;
        check(book->get_tagName(name.put()));
        tag = name.utf8();
    }
    using kiv::text::escapeXml;
    using kiv::text::XmlPlace;
    std::string text = "<targets>";
    auto target = [&text](std::string_view value) {
        text += "<target type=\"key\">";
        text += escapeXml(value, XmlPlace::Attribute);
        text += "</target>";
    };
    // The keys form a fixed sequence: list type, shelf, tag name of the book, the word
    // "parameter", title of the row. Without a book the tag key is still there, but empty, so the
    // positions do not shift.
    target(typeName);
    target(shelfName);
    target(tag);
    target("parameter");
    target(title);
    return text + "</targets>";
}
