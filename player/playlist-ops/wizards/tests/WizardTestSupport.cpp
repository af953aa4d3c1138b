/*
 * Sets up the application for the test program and provides a small check tree, a recorder of its
 * notices and a reader of its states. A recorder's list lives inside the notifier handed to the
 * model.
 */
#include "WizardTestSupport.h"

#include "kivtest/qtapp.h"

#include <gtest/gtest.h>

#include <memory>

// Font lookups of the offscreen platform keep their caches to the end.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so";
}

namespace {

class WizardsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { kiv::test::makeApplication("LumoraWizards_tests"); }
};
// Registered during static initialization; googletest owns the environment and sets it up before
// the first test.
[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new WizardsEnvironment);

} // namespace

namespace wizardtest {

std::vector<Notice> &recordChanges(CCheckTreeModel &model) {
    auto notices = std::make_shared<std::vector<Notice>>();
    model.setNotifier(std::make_unique<
                      CheckTreeCtrl::CFunctionNotifier>([notices](
                                                            CheckTreeCtrl::CheckChange &change) {
        notices->push_back({change.tree->getText(change.item), change.newState, change.oldState});
    }));
    // The notifier keeps the list alive as long as the model keeps it.
    return *notices;
}

// Inserted in pre-order, the order in which states lists them.
SmallTree::SmallTree(CCheckTreeModel &model) {
    R = model.insertItem(CheckTreeCtrl::NullItem, "R");
    A = model.insertItem(R, "A");
    a1 = model.insertItem(A, "a1");
    a2 = model.insertItem(A, "a2");
    B = model.insertItem(R, "B");
}

std::vector<int> states(const CCheckTreeModel &model) {
    std::vector<int> result;
    model.forEach([&](CheckTreeCtrl::Item item, int) {
        // Stays -1 in the result if getCheck refuses the item.
        int state = -1;
        model.getCheck(item, state);
        result.push_back(state);
    });
    return result;
}

} // namespace wizardtest
