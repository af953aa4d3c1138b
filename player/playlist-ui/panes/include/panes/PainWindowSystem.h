// What the pane layout library asks of the window system: window rectangles
// in screen coordinates, placing and showing windows in their parent's client
// coordinates, the controls of a dialog by id, the pointer, its capture and
// its cursor. A Qt adapter places widgets; the tests give a fake.
#pragma once

#include <algorithm>

namespace panes {

// A window of the window system; the adapter knows what it points to.
using PainWindow = void *;

struct PainPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PainPoint &, const PainPoint &) = default;
};

// Right and bottom exclusive.
struct PainRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(PainPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    PainRect normalized() const {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
    }
    PainRect translated(int dx, int dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    PainRect united(const PainRect &other) const {
        if (other.isEmpty())
            return *this;
        if (isEmpty())
            return other;
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }
    friend bool operator==(const PainRect &, const PainRect &) = default;
};

// Placement flags as the window system's SetWindowPos takes them.
enum PainPlacement : unsigned {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
};
// Show commands.
enum PainShow : int { SW_HIDE = 0, SW_SHOW = 5 };
// The hit-test code of a client area.
constexpr int HTCLIENT = 1;

enum class PainCursor { SizeNS, SizeWE };

class PainWindowSystem {
  public:
    virtual ~PainWindowSystem() = default;

    virtual bool isWindowVisible(PainWindow window) const = 0;
    virtual bool showWindow(PainWindow window, int command) = 0;
    // The window's rectangle in screen coordinates; false for no window.
    virtual bool getWindowRect(PainWindow window, PainRect &rect) const = 0;
    // x and y in the client coordinates of the window's parent.
    virtual bool setWindowPos(PainWindow window, int x, int y, int cx, int cy, unsigned flags) = 0;
    virtual PainPoint screenToClient(PainWindow window, PainPoint point) const = 0;
    // The control of a dialog with the id; null when there is none.
    virtual PainWindow getDlgItem(PainWindow dialog, int id) const = 0;
    // The pointer in screen coordinates.
    virtual PainPoint getCursorPos() const = 0;
    virtual void setCapture(PainWindow window) = 0;
    virtual void releaseCapture() = 0;
    virtual void setCursor(PainWindow window, PainCursor cursor) = 0;

    PainRect screenToClient(PainWindow window, const PainRect &rect) const {
        const PainPoint topLeft = screenToClient(window, PainPoint{rect.left, rect.top});
        return rect.translated(topLeft.x - rect.left, topLeft.y - rect.top);
    }
};

} // namespace panes
