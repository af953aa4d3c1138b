// How an owner-drawn row is painted, as a plan of fills, strips, texts and
// frames in the order they are drawn. The plan needs no window: the Qt control
// runs it on a painter, the tests read it.
#pragma once

#include "playlistui/ControlColorManager.h"
#include "playlistui/ListGeometry.h"

#include <functional>
#include <string>
#include <vector>

// Row height and text indent from the font height (its absolute value: a
// negative height names the character height) and the border width.
struct ListRowMetrics {
    int rowHeight = 0;
    int textIndent = 0;
};
ListRowMetrics computeRowMetrics(int fontHeight, int cyBorder);

struct RowPaintOp {
    enum Kind {
        Fill,       // rect in color
        SolidStrip, // the limit guide's solid strip, in color
        HatchStrip, // the limit guide's hatched strip: color lines (back-diagonal) over backColor
        Text,       // text in color, left-aligned, centred vertically, cut with an ellipsis
        Frame,      // a one-pixel frame around rect with a checker pattern
    };
    Kind kind = Fill;
    playlistui::ListRect rect;
    playlistui::COLORREF color = 0;
    playlistui::COLORREF backColor = 0;
    std::string text;
    const CheckerPattern *pattern = nullptr;
};

struct RowPaintInput {
    int item = 0;
    playlistui::ListRect rowRect;
    // Widths and texts of the columns in header order.
    std::vector<int> columnWidths;
    std::vector<std::string> texts;
    bool selected = false;
    bool focused = false;
    bool fullRow = false;
};

struct RowPaintSettings {
    int limitGuideCount = 0;
    int textIndent = 0;
    int cyBorder = 1;
    // The width of a text in the list's font.
    std::function<int(const std::string &)> textWidth;
};

// Appends the ops of one row to plan (cleared first). Nothing for a list
// without columns.
void planRow(const RowPaintInput &row, const RowPaintSettings &settings,
             CControlColorManager &colors, std::vector<RowPaintOp> &plan);
