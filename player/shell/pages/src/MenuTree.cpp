/*
 * Builds, searches and trims a menu held as nested vectors, where each popup owns its submenu.
 */
#include "pages/MenuTree.h"

CMenuTree &CMenuTree::item(int id, std::string caption) {
    m_items.push_back(CMenuItem{CMenuItem::Command, id, std::move(caption), {}});
    return *this;
}

CMenuTree &CMenuTree::separator() {
    m_items.push_back(CMenuItem{CMenuItem::Separator, 0, {}, {}});
    return *this;
}

// The answered reference points into this menu's vector, so adding another entry here may
// invalidate it; fill the submenu first.
CMenuTree &CMenuTree::popup(std::string caption) {
    m_items.push_back(CMenuItem{CMenuItem::Popup, 0, std::move(caption), {}});
    return m_items.back().submenu;
}

// A position outside the menu is ignored, whereas at() throws.
void CMenuTree::removeAt(int position) {
    if (position >= 0 && position < getMenuItemCount())
        m_items.erase(m_items.begin() + position);
}

const CMenuItem *CMenuTree::find(int id) const {
    for (const CMenuItem &entry : m_items) {
        // Separators and popups carry id 0, so the kind is checked too.
        if (entry.kind == CMenuItem::Command && entry.id == id)
            return &entry;
        if (entry.isPopup()) {
            if (const CMenuItem *inner = entry.submenu.find(id))
                return inner;
        }
    }
    return nullptr;
}

const CMenuItem *CMenuTree::findPopup(const std::string &caption) const {
    for (const CMenuItem &entry : m_items) {
        if (entry.isPopup() && entry.caption == caption)
            return &entry;
    }
    return nullptr;
}
