// Menus made from a menu table (MenuTables.h): QMenus and QActions named as
// the table's items, so that the windows find them by name, owned by the
// window that carries them.
#pragma once

#include "MenuTables.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace cueforge {

class QActionMenuItem;

struct BuiltMenus {
    // The menus on the menu bar, in order (hidden ones included).
    std::vector<QMenu *> menuBar;
    // Every menu by name.
    std::map<std::string, QMenu *, std::less<>> menus;
    // Every item and separator by name.
    std::map<std::string, std::unique_ptr<QActionMenuItem>, std::less<>> items;
};

// `triggered` runs with the entry of the item the user chose.
BuiltMenus buildMenus(QWidget *owner, std::span<const MenuEntry> table,
                      std::function<void(const MenuEntry &)> triggered);

} // namespace cueforge
