// The pages of the item property sheet share one face and one state: which
// list type and shelf, where each field sits in a row record, the library,
// book and row chapter to work on, and the rows the operator selected, in
// the order they were selected. Pages tell the sheet's listener of every row
// they changed and of becoming the active page.
//
// Rows are reached as chapter rows, item, record, fields, item at a
// position. A failed call raises kiv::com::ComError out of the page
// operation; the sheet, the outermost caller, catches it.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CItemPropPage;
class CPlayListShellInterface;

class CItemPropPageListener {
  public:
    virtual ~CItemPropPageListener() = default;
    // A page changed that row.
    virtual void onItemUpdated(int row) = 0;
    // The page became the active one.
    virtual void onPageActivated(CItemPropPage *page) = 0;
};

class CItemPropPage {
  public:
    virtual ~CItemPropPage() = default;
    // The page's fixed name, by which the sheet remembers the page last shown:
    // "Common", "Thumbnail" or "Resize".
    virtual std::string getName() const = 0;
    // `rows` are the selected rows of the list, in selection order; the first
    // selected row is rows[0]. A type without a field map raises.
    virtual void initialize(const std::string &typeName, const std::string &shelfName,
                            IPlayListLibrary *library, IPlayListBook *book,
                            IPlayListChapter *chapter, std::vector<int> rows, bool readOnly) = 0;
    virtual void setListener(CItemPropPageListener *listener) = 0;
};

class CItemPropPageImpl : public CItemPropPage {
  public:
    explicit CItemPropPageImpl(CPlayListShellInterface &shell) : m_shell(shell) {}

    void initialize(const std::string &typeName, const std::string &shelfName,
                    IPlayListLibrary *library, IPlayListBook *book, IPlayListChapter *chapter,
                    std::vector<int> rows, bool readOnly) override;
    void setListener(CItemPropPageListener *listener) override { this->listener = listener; }
    // What every page does when it becomes active (OnSetActive).
    void notifyActivated();

    const std::vector<int> &selectedRows() const { return rows; }
    bool isReadOnly() const { return readOnly; }

  protected:
    // The record of a row; raises for a row or record that is missing.
    kiv::com::ComPtr<IKWBRecord> rowRecord(int row) const;
    // The text at a position of a record; nothing for position -1. A field
    // without value reads "".
    static std::optional<std::string> fieldText(IKWBRecord *record, int position);
    // Writes the text; nothing happens for position -1.
    static void setFieldText(IKWBRecord *record, int position, std::string_view text);
    void reportUpdated(int row) const;
    CPlayListShellInterface &shell() const { return m_shell; }

    bool readOnly = false;
    std::string typeName;
    std::string shelfName;
    int titleField = -1;
    int resizeWidthField = -1;
    int resizeHeightField = -1;
    int movieWidthField = -1;
    int movieHeightField = -1;
    int movieFileField = -1;
    int frameField = -1;
    kiv::com::ComPtr<IPlayListLibrary> library;
    kiv::com::ComPtr<IPlayListBook> book;
    kiv::com::ComPtr<IPlayListChapter> chapter;
    CItemPropPageListener *listener = nullptr;
    std::vector<int> rows;

  private:
    CPlayListShellInterface &m_shell;
};

// The integer a text starts with, as atol reads it: 0 for none.
long leadingLong(std::string_view text);
