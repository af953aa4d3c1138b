// Points, rectangles and the list view's hit and state flags as the list
// controls' headless core sees them: client coordinates of the list (the
// item area; the header lies above it at negative y), right and bottom edges
// exclusive.
#pragma once

#include <algorithm>
#include <cstdint>

namespace playlistui {

struct ListPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ListPoint &, const ListPoint &) = default;
};

struct ListRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(ListPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    friend bool operator==(const ListRect &, const ListRect &) = default;
};

// What a hit test found besides the item index.
enum ListHitFlag : unsigned {
    LVHT_NOWHERE = 0x0001, // inside the list, on no item (the empty area or the header)
    LVHT_ONITEMICON = 0x0002,
    LVHT_ONITEMLABEL = 0x0004,
    LVHT_ONITEMSTATEICON = 0x0008,
    LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON,
    LVHT_ABOVE = 0x0100, // outside the list
    LVHT_BELOW = 0x0200,
    LVHT_TORIGHT = 0x0400,
    LVHT_TOLEFT = 0x0800,
};

// Item states and the member mask of an item change.
enum ListItemState : unsigned {
    LVIS_FOCUSED = 0x0001,
    LVIS_SELECTED = 0x0002,
};
enum ListItemMask : unsigned {
    LVIF_TEXT = 0x0001,
    LVIF_STATE = 0x0008,
};

// A Windows colour value: red in the low byte, blue in the third.
using COLORREF = std::uint32_t;
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | COLORREF(g & 0xFF) << 8 | COLORREF(b & 0xFF) << 16;
}
constexpr int GetRValue(COLORREF c) {
    return int(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return int(c >> 8 & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return int(c >> 16 & 0xFF);
}

} // namespace playlistui
