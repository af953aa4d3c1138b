// The check tree: what a check does to the items around it, what the
// notifier hears, and the control's mouse handling offscreen.
#include "WizardTestSupport.h"

#include "wizards/CheckTreeCtrl.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace wizardtest;
using CheckTreeCtrl::NullItem;

namespace {

// The members depend on their order: the tree fills the model, then the recorder is attached to
// it. The notices reference is valid only while the model keeps that notifier.
class CheckTree : public ::testing::Test {
  protected:
    CCheckTreeModel model;
    SmallTree tree{model};
    std::vector<Notice> &notices = recordChanges(model);

    // Images 6 and 7 are the normal and selected pictures of state 3, the disabled one.
    void disable(CheckTreeCtrl::Item item) { ASSERT_TRUE(model.setItemImage(item, 6, 7)); }
    std::pair<int, int> images(CheckTreeCtrl::Item item) const {
        int image = -1, selected = -1;
        model.getItemImage(item, image, selected);
        return {image, selected};
    }
};

// The states in these tests are 0 unchecked, 1 checked, 2 partly checked and 3 disabled; a notice
// holds the text, the new state and the old one.
TEST_F(CheckTree, CheckingSpreadsDownAndUncheckingOneChildMakesTheAncestorsPartly) {
    ASSERT_TRUE(model.setCheck(tree.R, 1));
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {"R", 1, 0}, {"A", 1, 0}, {"a1", 1, 0}, {"a2", 1, 0}, {"B", 1, 0}}));
    EXPECT_EQ(states(model), (std::vector<int>{1, 1, 1, 1, 1}));

    notices.clear();
    ASSERT_TRUE(model.setCheck(tree.a1, 0));
    // The changed item reports first, then its ancestors upward. A is partly checked because a2 is
    // still checked, and R because A is.
    EXPECT_EQ(notices, (std::vector<Notice>{{"a1", 0, 1}, {"A", 2, 1}, {"R", 2, 1}}));
    // Images go in pairs, normal then selected: 4 and 5 for partly checked, 2 and 3 for checked.
    EXPECT_EQ(images(tree.A), std::make_pair(4, 5));

    notices.clear();
    ASSERT_TRUE(model.setCheck(tree.a1, 1));
    EXPECT_EQ(notices, (std::vector<Notice>{{"a1", 1, 0}, {"A", 1, 2}, {"R", 1, 2}}));
    EXPECT_EQ(states(model), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(images(tree.R), std::make_pair(2, 3));
}

TEST_F(CheckTree, TogglingAPartlyCheckedItemClearsItsSubtree) {
    model.setCheck(tree.R, 1);
    model.setCheck(tree.a1, 0);
    notices.clear();
    // A toggle takes state 2 to 0, not to 1. a1 was cleared before and so sends no notice; only A
    // and a2 change.
    ASSERT_TRUE(model.toggleCheck(tree.A));
    // R was partly checked and stays so: A unchecked, B checked.
    EXPECT_EQ(notices, (std::vector<Notice>{{"A", 0, 2}, {"a2", 0, 1}}));
    EXPECT_EQ(states(model), (std::vector<int>{2, 0, 0, 0, 1}));
}

TEST_F(CheckTree, ADisabledItemNeitherChangesNorPassesDown) {
    disable(tree.A);
    // The call succeeds although A keeps state 3 and its children stay unchecked. R becomes partly
    // checked because its children, 3 and 0, differ.
    ASSERT_TRUE(model.toggleCheck(tree.A));
    EXPECT_EQ(images(tree.A), std::make_pair(6, 7));
    EXPECT_EQ(states(model), (std::vector<int>{2, 3, 0, 0, 0}));
    // Only the parent above it is worked out again.
    EXPECT_EQ(notices, (std::vector<Notice>{{"R", 2, 0}}));
}

TEST_F(CheckTree, ADisabledParentKeepsItsImagesWhileItsChildChanges) {
    disable(tree.A);
    ASSERT_TRUE(model.setCheck(tree.a1, 1));
    EXPECT_EQ(images(tree.A), std::make_pair(6, 7));
    // The disabled A is passed over without a notice, but the walk upward does not stop there and
    // still reaches R.
    EXPECT_EQ(notices, (std::vector<Notice>{{"a1", 1, 0}, {"R", 2, 0}}));
    EXPECT_EQ(states(model), (std::vector<int>{2, 3, 1, 0, 0}));
}

TEST_F(CheckTree, ADisabledChildTakesItsParentsImages) {
    disable(tree.a2);
    ASSERT_TRUE(model.setCheck(tree.A, 1));
    EXPECT_EQ(images(tree.a2), std::make_pair(2, 3));
    // This shows the full order: the item, its ancestors, then its descendants. A disabled child
    // is overwritten from above, 3 to 1, whereas a disabled item that is itself the target keeps
    // its state.
    EXPECT_EQ(notices, (std::vector<Notice>{{"A", 1, 0}, {"R", 2, 0}, {"a1", 1, 0}, {"a2", 1, 3}}));
}

TEST_F(CheckTree, RefusedCallsAreSilent) {
    struct Case {
        CheckTreeCtrl::Item item;
        int state;
    };
    // Refused are the state the item already has, the states 2 and 3 that cannot be set directly,
    // a negative state, the null item and an unknown item.
    for (const Case &each : {Case{tree.R, 0}, Case{tree.R, 2}, Case{tree.R, 3}, Case{tree.R, -1},
                             Case{NullItem, 1}, Case{99, 1}}) {
        SCOPED_TRACE(each.state);
        EXPECT_FALSE(model.setCheck(each.item, each.state));
    }
    int state = -1;
    EXPECT_FALSE(model.getCheck(NullItem, state));
    EXPECT_FALSE(model.toggleCheck(NullItem));
    // A refused getCheck leaves its output argument untouched.
    EXPECT_EQ(state, -1);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(states(model), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(CheckTreeImages, StatesComeFromTheImageAlone) {
    // Only the normal images 2, 4 and 6 carry a state. Selected images, at odd numbers, and
    // numbers past the end count as unchecked.
    const int expected[] = {0, 0, 1, 0, 2, 0, 3, 0, 0};
    for (int image = 0; image < 9; ++image)
        EXPECT_EQ(CheckTreeCtrl::stateOfImage(image), expected[image]) << image;
    for (const QPixmap &each : CCheckTreeCtrl::itemImages())
        EXPECT_EQ(each.size(), QSize(32, 16));
}

// The control offscreen, over the same tree with R expanded.
class CheckTreeControl : public CheckTree {
  protected:
    // R is expanded before binding, so the fill must take that over and A is visible with a box to
    // click. The control is shown and exposed before any test asks for positions.
    void SetUp() override {
        model.expand(tree.R);
        control.bindModel(&model);
        control.resize(300, 200);
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    }
    // What the window system delivers for a double click: a press and a
    // release, then the double click in place of the second press.
    void doubleClick(QPoint point) {
        QTest::mousePress(control.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(control.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(control.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(control.viewport(), Qt::LeftButton, {}, point);
    }
    bool expanded(CheckTreeCtrl::Item item) const { return control.widgetItem(item)->isExpanded(); }

    // Belongs to the derived fixture, so it is destroyed before the model it is bound to.
    CCheckTreeCtrl control;
};

TEST_F(CheckTreeControl, AClickOnTheBoxTogglesAndOnTheFolderOrTextNot) {
    ASSERT_EQ(control.topLevelItemCount(), 1);
    EXPECT_TRUE(expanded(tree.R));
    EXPECT_FALSE(expanded(tree.A));
    const QRect box = control.checkBoxRect(tree.A);
    ASSERT_TRUE(box.isValid());
    EXPECT_EQ(control.hitTestCheck(box.center()), tree.A);

    QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, box.center());
    // Checking A checks a1 and a2 and makes R partly checked, while B stays at 0.
    EXPECT_EQ(states(model), (std::vector<int>{2, 1, 1, 1, 0}));
    EXPECT_FALSE(expanded(tree.A));

    // Each image is 32 wide with the box in its left half. From the centre of the box, 16 to the
    // right is the folder and 48 is beyond the image, on the text.
    const QPoint folder = box.center() + QPoint(16, 0);
    const QPoint text = box.center() + QPoint(48, 0);
    for (QPoint point : {folder, text}) {
        EXPECT_EQ(control.hitTestCheck(point), NullItem);
        QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, point);
    }
    EXPECT_EQ(states(model), (std::vector<int>{2, 1, 1, 1, 0}));
}

TEST_F(CheckTreeControl, ADoubleClickOnTheBoxTogglesTwiceAndNeverExpands) {
    const QPoint box = control.checkBoxRect(tree.A).center();
    doubleClick(box);
    EXPECT_EQ(states(model), (std::vector<int>{0, 0, 0, 0, 0}));
    // Each toggle of A sends four notices, for A, R, a1 and a2, so two toggles send eight.
    EXPECT_EQ(notices.size(), 8u);
    EXPECT_FALSE(expanded(tree.A));
    const QPoint rootBox = control.checkBoxRect(tree.R).center();
    doubleClick(rootBox);
    // R starts expanded, so a double click that reached the view's own handling would show up as a
    // collapse.
    EXPECT_TRUE(expanded(tree.R));
}

TEST_F(CheckTreeControl, AFillShowsEveryItemInPlaceWithItsTextAndImages) {
    const CheckTreeCtrl::Item second = model.insertItem(NullItem, "second & root");
    model.insertItem(second, "leaf");
    disable(tree.a2);
    model.setCheck(tree.B, 1);
    // Binding again rebuilds the control from the model, so what is checked below comes from a
    // fill and not from single updates.
    control.bindModel(&model);
    ASSERT_EQ(control.topLevelItemCount(), 2);
    std::size_t shown = 0;
    model.forEach([&](CheckTreeCtrl::Item item, int) {
        ++shown;
        QTreeWidgetItem *widget = control.widgetItem(item);
        // A failed assertion leaves only this call of the lambda; the walk goes on with the next
        // item.
        ASSERT_NE(widget, nullptr) << model.getText(item);
        EXPECT_EQ(control.itemOf(widget), item);
        EXPECT_EQ(widget->text(0), QString::fromStdString(model.getText(item)));
        const auto [image, selected] = images(item);
        // Equal cache keys mean that the widget holds the very icon itemIcon gives for this pair
        // of images, with no need to compare pixels.
        EXPECT_EQ(widget->icon(0).cacheKey(), CCheckTreeCtrl::itemIcon(image, selected).cacheKey())
            << model.getText(item);
        const CheckTreeCtrl::Item parent = model.getParent(item);
        const auto &siblings = model.getChildren(parent);
        // The item's place among its siblings in the model must be its place in the control, at
        // the top level and below a parent alike.
        const int index = int(std::find(siblings.begin(), siblings.end(), item) - siblings.begin());
        if (parent == NullItem)
            EXPECT_EQ(control.topLevelItem(index), widget);
        else
            EXPECT_EQ(control.widgetItem(parent)->child(index), widget);
        EXPECT_EQ(widget->isExpanded(), model.isExpanded(item));
    });
    EXPECT_EQ(shown, model.size());
    // An item that was never put into the control, like a null pointer, maps to NullItem.
    QTreeWidgetItem stranger;
    EXPECT_EQ(control.itemOf(&stranger), NullItem);
    EXPECT_EQ(control.itemOf(nullptr), NullItem);
}

TEST_F(CheckTreeControl, TheControlFollowsTheModel) {
    const qint64 before = control.widgetItem(tree.B)->icon(0).cacheKey();
    std::vector<QString> changed;
    // This is Qt's item model inside the control, not the check tree's model.
    QObject::connect(control.model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) {
                         changed.push_back(from.data().toString());
                     });
    model.setCheck(tree.B, 1);
    EXPECT_NE(control.widgetItem(tree.B)->icon(0).cacheKey(), before);
    // The view hears of the new image, so that it repaints the item.
    EXPECT_EQ(std::count(changed.begin(), changed.end(), QStringLiteral("B")), 1);
    // An insertion after binding appears without another fill, and the ampersand stays plain text.
    const CheckTreeCtrl::Item c = model.insertItem(tree.B, "a & b");
    ASSERT_NE(control.widgetItem(c), nullptr);
    EXPECT_EQ(control.widgetItem(c)->text(0), QStringLiteral("a & b"));
    model.deleteAllItems();
    EXPECT_EQ(control.topLevelItemCount(), 0);
}

} // namespace
