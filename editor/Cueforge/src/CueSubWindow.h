// A tool window of the editor that follows the active document (the output
// window, the MOML client window). The main window makes its sub-windows at
// start in a fixed order and tells them of every change of the active
// document or its row selection through the application object.
#pragma once

namespace cueforge {

class ICueforgeWindow;

class CueSubWindow {
  public:
    virtual ~CueSubWindow() = default;
    // Once, after the main window made it.
    virtual void initialize() {}
    // When the main window is about to close: keeps the placement.
    virtual void saveProfile() {}
    // The active document window changed; null when none is left.
    virtual void invalidateDocumentSelection(ICueforgeWindow *frm) {}
    // The row selection of a document window changed.
    virtual void invalidateRowSelection(ICueforgeWindow *frm) {}
};

} // namespace cueforge

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace cueforge::SubWindows {

using Factory = std::function<std::unique_ptr<CueSubWindow>()>;

// The kinds of sub-window, in the order the main window makes them.
inline constexpr const char *Kinds[] = {"CueWndOutput", "CueWndMOMLClient"};

// Makes `kind` come from `factory` (none when empty); returns the one it had.
Factory setFactory(std::string_view kind, Factory factory);
// A new sub-window of each kind that has a factory, in the order of Kinds.
std::vector<std::unique_ptr<CueSubWindow>> createAll();

// The main window's sub-windows; none while there is no main window.
std::vector<CueSubWindow *> ofMainWindow();

// The main window's sub-window of type W; null when it has none.
template <class W> W *find() {
    for (CueSubWindow *window : ofMainWindow())
        if (auto *found = dynamic_cast<W *>(window))
            return found;
    return nullptr;
}

} // namespace cueforge::SubWindows
