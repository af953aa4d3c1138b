/*
 * Turns one list row into a list of paint operations, without touching a painter. Each row is laid
 * out from its column widths and settings, its colours and frame pattern are asked from the colour
 * manager by item, and the operations go into the caller's vector. Their order is the paint order:
 * fills first, then guide strips, the label's highlight, text and focus frame, so a later one
 * covers an earlier one.
 */
#include "playlistui/ListRowPainter.h"

#include <algorithm>
#include <cstdlib>

using namespace playlistui;

// A font height may be given as a negative number, so its size alone counts. A height of -13 with
// a border of 1 gives rows of 15 and an indent of 6.
ListRowMetrics computeRowMetrics(int fontHeight, int cyBorder) {
    const int height = std::abs(fontHeight);
    return {height + 2 * cyBorder, height / 2};
}

void planRow(const RowPaintInput &row, const RowPaintSettings &settings,
             CControlColorManager &colors, std::vector<RowPaintOp> &plan) {
    plan.clear();
    if (row.columnWidths.empty())
        return;
    const int cy = settings.cyBorder;
    const int indent = settings.textIndent;
    const ControlColorSet &set = colors.getColorSet(row.item);
    const FocusPatternPair &patterns = colors.getFocusPatterns(row.item);
    const CheckerPattern *framePattern =
        row.selected ? patterns.selected.get() : patterns.normal.get();
    const ListRect &r = row.rowRect;

    int left = r.left;
    // Negative widths count as 0 and cells are cut at the row's right edge: widths 100 and 80 in a
    // row from 0 to 150 give cells 0-100 and 100-150.
    for (std::size_t c = 0; c < row.columnWidths.size() && left < r.right; ++c) {
        const ListRect cell{left, r.top, std::min(left + std::max(row.columnWidths[c], 0), r.right),
                            r.bottom};
        left = cell.right;
        const bool firstColumn = c == 0;
        const COLORREF textColor =
            row.selected && (firstColumn || row.fullRow) ? set.highlightText : set.text;
        const std::string text = c < row.texts.size() ? row.texts[c] : std::string();
        // Only column 0's label is measured: other cells are filled whole.
        const bool labelDrawn = firstColumn && !row.fullRow && (row.selected || row.focused);
        const int extent =
            !labelDrawn || text.empty() || !settings.textWidth ? 0 : settings.textWidth(text);
        const ListRect measured{cell.left, cell.top, cell.left + extent, cell.bottom};

        COLORREF background =
            row.fullRow && row.selected ? set.highlightBackground : set.background;
        plan.push_back({RowPaintOp::Fill, cell, background, background, {}, nullptr});

        // A guide count of 10 marks item 9, the tenth. With a border of 1 and a bottom of 20, the
        // solid strip covers 18 to 20 and the hatch 16 to 18.
        if (settings.limitGuideCount == row.item + 1) {
            plan.push_back({RowPaintOp::SolidStrip,
                            {cell.left, cell.bottom - 2 * cy, cell.right, cell.bottom},
                            set.limitBorder,
                            background,
                            {},
                            nullptr});
            plan.push_back({RowPaintOp::HatchStrip,
                            {cell.left, cell.bottom - 4 * cy, cell.right, cell.bottom - 2 * cy},
                            set.limitBorder,
                            background,
                            {},
                            nullptr});
        }

        const bool labelHighlight = firstColumn && !row.fullRow && row.selected;
        // Text starts one indent into the cell, and the label leaves one indent after it: a 40
        // wide text with indent 8 in a cell at 0 gives a label from 8 to 56.
        const ListRect label{measured.left + indent, cell.top,
                             std::min(measured.right + 2 * indent, cell.right), cell.bottom};
        if (labelHighlight) {
            background = set.highlightBackground;
            plan.push_back({RowPaintOp::Fill, label, background, background, {}, nullptr});
        }

        plan.push_back({RowPaintOp::Text,
                        {cell.left + indent, cell.top + cy, cell.right - cy, cell.bottom - cy},
                        textColor,
                        background,
                        text,
                        nullptr});

        if (firstColumn && !row.fullRow && row.focused)
            plan.push_back({RowPaintOp::Frame, label, 0, background, {}, framePattern});
    }
    if (row.fullRow && row.focused)
        plan.push_back({RowPaintOp::Frame,
                        {r.left + 4 * cy, r.top, r.right, r.bottom},
                        0,
                        0,
                        {},
                        framePattern});
}
