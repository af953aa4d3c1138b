// The menus and the toolbar of the editor as tables: each entry names its
// item, where it hangs, its caption and shortcut, and the command class that
// runs it and brings it up to date (see CommandRegistry.h). The windows build
// their menus from these tables and dispatch through them; an entry without a
// command is handled by the window itself, or does nothing.
#pragma once

#include <span>
#include <string_view>

namespace cueforge {

enum class MenuKind {
    Menu,      // a menu (on the menu bar, or a submenu of its parent)
    Item,      // a command item
    Separator, // a line
    WindowList // where the Window menu lists the open child windows
};

// What the command of an item receives.
enum class CommandWindow {
    Document, // the document window that carries the item
    None      // no window
};

struct MenuEntry {
    const char *name;
    const char *parent; // "" for the menu bar
    MenuKind kind;
    const char *caption;
    const char *shortcut; // in Qt's portable key text, "" for none
    const char *command;  // "" when the window handles the item itself
    CommandWindow window = CommandWindow::Document;
    bool hidden = false;
};

struct ToolbarEntry {
    const char *key;
    const char *caption;
    const char *toolTip;
    const char *command;
};

// The main window's menu bar, shown while no document window is active.
std::span<const MenuEntry> mainWindowMenu();
// The menu bar of every document window.
std::span<const MenuEntry> documentWindowMenu();
// The toolbar buttons, left to right.
std::span<const ToolbarEntry> toolbarButtons();

// The command class of an item of a table, "" when it has none.
std::string_view commandOf(std::span<const MenuEntry> menu, std::string_view name);
std::string_view toolbarCommandOf(std::string_view key);

// The six toolbar buttons that follow the active document window, each with
// the document window's item whose enabled state it takes.
struct DocumentButton {
    const char *key;
    const char *item;
};
std::span<const DocumentButton> documentButtons();

} // namespace cueforge
