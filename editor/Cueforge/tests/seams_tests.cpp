// The Qt side of the seams: menu items over QAction.
#include "QtSeams.h"

#include "kivtest/qtapp.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Sets enabled, visible, checked and caption through a QActionMenuItem, then reads them from the
// QAction as well as from the item, so both sides have to agree.
TEST(Seams, MenuItemOverQAction) {
    kiv::test::makeApplication("Cueforge_tests");
    QAction action(QStringLiteral("開く(&O)"));
    cueforge::QActionMenuItem item(&action);
    item.setEnabled(false);
    item.setVisible(false);
    // Qt checks only checkable actions, and the test never makes this one checkable.
    item.setChecked(true);
    item.setCaption("/m/最近.re");
    EXPECT_FALSE(action.isEnabled());
    EXPECT_FALSE(action.isVisible());
    EXPECT_TRUE(action.isChecked());
    EXPECT_EQ(action.text(), QStringLiteral("/m/最近.re"));
    EXPECT_EQ(item.caption(), "/m/最近.re");
    EXPECT_TRUE(item.checked());
    EXPECT_FALSE(item.enabled());
    EXPECT_FALSE(item.visible());
}

} // namespace
