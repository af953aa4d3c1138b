/*
 * Walks a menu table once, in order, and makes a QMenu or QAction for each menu, separator and
 * item, recording them by name in BuiltMenus. Choosing an item calls the given callback with its
 * table entry.
 */
#include "MenuBuilder.h"

#include "QtSeams.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace cueforge {

BuiltMenus buildMenus(QWidget *owner, std::span<const MenuEntry> table,
                      std::function<void(const MenuEntry &)> triggered) {
    BuiltMenus built;
    for (const MenuEntry &entry : table) {
        // An empty parent name means the menu bar. A parent has to stand earlier in the table than
        // its children, as at() throws for a name not yet built. Separators and items need a
        // parent, because they use parentMenu unchecked.
        QMenu *parentMenu = *entry.parent ? built.menus.at(entry.parent) : nullptr;
        const QString name = QString::fromUtf8(entry.name);
        switch (entry.kind) {
        case MenuKind::Menu: {
            auto *menu = new QMenu(QString::fromUtf8(entry.caption), owner);
            menu->setObjectName(name);
            menu->menuAction()->setObjectName(name);
            // A menu is shown or hidden in its parent through its action, not through the QMenu
            // widget, whose own visibility means being popped up.
            menu->menuAction()->setVisible(!entry.hidden);
            built.menus[entry.name] = menu;
            if (parentMenu)
                parentMenu->addMenu(menu);
            else
                built.menuBar.push_back(menu);
            break;
        }
        case MenuKind::Separator: {
            QAction *separator = parentMenu->addSeparator();
            separator->setObjectName(name);
            separator->setVisible(!entry.hidden);
            built.items[entry.name] = std::make_unique<QActionMenuItem>(separator);
            break;
        }
        case MenuKind::Item: {
            auto *action = new QAction(QString::fromUtf8(entry.caption), owner);
            action->setObjectName(name);
            if (*entry.shortcut)
                action->setShortcut(QKeySequence(QString::fromUtf8(entry.shortcut)));
            action->setVisible(!entry.hidden);
            parentMenu->addAction(action);
            built.items[entry.name] = std::make_unique<QActionMenuItem>(action);
            // The lambda keeps a reference to the table entry, so the table must outlive the
            // actions; the callback is copied into each connection. With owner as context the
            // connection ends when the owner is destroyed.
            QObject::connect(action, &QAction::triggered, owner,
                             [&entry, triggered] { triggered(entry); });
            break;
        }
        // Creates nothing here, so neither map gets an entry for this name.
        case MenuKind::WindowList:
            break;
        }
    }
    return built;
}

} // namespace cueforge
