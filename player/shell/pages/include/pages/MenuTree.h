// A menu as plain data: the main frame builds its menu bar from one of these
// after the page and UI managers have pruned it, so pruning is decided
// without a window. Captions are UTF-8; "&" marks the access key and a "\t"
// starts the accelerator text.
#pragma once

#include <string>
#include <vector>

struct CMenuItem;

class CMenuTree {
  public:
    // Adders answer this menu so that a menu is written as one expression;
    // popup answers the new submenu.
    CMenuTree &item(int id, std::string caption);
    CMenuTree &separator();
    CMenuTree &popup(std::string caption);

    int getMenuItemCount() const;
    CMenuItem &at(int position);
    const CMenuItem &at(int position) const;
    void removeAt(int position);
    // The item with the command id, searched depth first; none when absent.
    const CMenuItem *find(int id) const;
    // The popup of that caption on this level; none when absent.
    const CMenuItem *findPopup(const std::string &caption) const;

  private:
    std::vector<CMenuItem> m_items;
};

struct CMenuItem {
    enum Kind { Command, Separator, Popup };
    Kind kind = Command;
    int id = 0;
    std::string caption;
    // The items of a popup; empty for the other kinds.
    CMenuTree submenu;

    bool isPopup() const { return kind == Popup; }
};

// Defined once CMenuItem is complete: a vector's members need the whole
// element type, and clang instantiates them where an inline body stands.
inline int CMenuTree::getMenuItemCount() const {
    return int(m_items.size());
}
inline CMenuItem &CMenuTree::at(int position) {
    return m_items.at(std::size_t(position));
}
inline const CMenuItem &CMenuTree::at(int position) const {
    return m_items.at(std::size_t(position));
}
