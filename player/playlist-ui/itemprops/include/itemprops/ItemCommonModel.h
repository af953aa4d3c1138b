// The "全般" page's state without its window: the texts the selected rows
// share, the marks of what the operator changed, the write-back, and the
// MOML target text of the first selected row.
#pragma once

#include "itemprops/ItemPropPage.h"

#include <optional>
#include <string>

class CItemCommonModel : public CItemPropPageImpl {
  public:
    using CItemPropPageImpl::CItemPropPageImpl;

    std::string getName() const override { return "Common"; }

    // Fills the texts from the selected rows (the page's opening): each text
    // the rows do not share is empty, a numeric one the type lacks "0".
    void load();
    // The operator's edits; each sets its change mark.
    void setTitle(std::string text);
    void setResizeWidth(std::string text);
    void setResizeHeight(std::string text);
    // Writes the changed texts into every selected row and reports the rows
    // written; clears the marks. A resize text whose number is 0 is written
    // empty (the movie's own size). Nothing without a chapter.
    void apply();
    // `<targets>...</targets>` naming the first selected row for a MOML
    // command; nothing without a selected row. The inserted names are
    // escaped so that any title gives well-formed markup.
    std::optional<std::string> targetText() const;

    std::string typeText;
    std::string titleText;
    std::string resizeHeightText;
    std::string resizeWidthText;
    std::string movieWidthText;
    std::string movieHeightText;

    // What the window shows.
    bool titleEnabled() const { return !titleText.empty(); }
    bool targetEnabled() const { return rows.size() < 2; }
    bool hasTitle() const { return titleField >= 0; }
    bool hasMovieWidth() const { return movieWidthField >= 0; }
    bool hasMovieHeight() const { return movieHeightField >= 0; }
    bool hasResizeWidth() const { return resizeWidthField >= 0; }
    bool hasResizeHeight() const { return resizeHeightField >= 0; }
    bool isModified() const { return titleChanged || resizeWidthChanged || resizeHeightChanged; }

  private:
    bool titleChanged = false;
    bool resizeWidthChanged = false;
    bool resizeHeightChanged = false;
};
