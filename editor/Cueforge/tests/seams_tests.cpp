// The Qt side of the seams: filter texts in Qt's form and menu items over
// QAction.
#include "FileDialogs.h"
#include "QtSeams.h"

#include "kivtest/qtapp.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

using cueforge::qtNameFilters;

TEST(Seams, FilterTextInQtForm) {
    struct Case {
        std::string filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"全てのファイル種類 (*.a;*.b;*.c)|*.a;*.b;*.c|Alpha (*.a)|*.a",
         {"全てのファイル種類 (*.a *.b *.c)", "Alpha (*.a)"}},
        {"Text|*.txt", {"Text (*.txt)"}},
        {"Pictures (*.jpg)|*.jpg;*.jpeg", {"Pictures (*.jpg *.jpeg)"}},
        {"Everything", {"Everything (*)"}},
        {"|*.x", {"*.x"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(Seams, MenuItemOverQAction) {
    kiv::test::makeApplication("Cueforge_tests");
    QAction action(QStringLiteral("開く(&O)"));
    cueforge::QActionMenuItem item(&action);
    item.setEnabled(false);
    item.setVisible(false);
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
