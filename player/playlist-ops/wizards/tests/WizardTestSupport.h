// Shared parts of the wizards' tests: the one application, a notifier that
// records, and the check tree R{A{a1,a2},B}.
#pragma once

#include "wizards/CheckTreeModel.h"

#include <string>
#include <vector>

namespace wizardtest {

struct Notice {
    std::string text;
    int newState;
    int oldState;
    bool operator==(const Notice &) const = default;
};

// Records every change of the model it is given to.
std::vector<Notice> &recordChanges(CCheckTreeModel &model);

// R{A{a1,a2},B}, all unchecked.
struct SmallTree {
    explicit SmallTree(CCheckTreeModel &model);
    CheckTreeCtrl::Item R, A, a1, a2, B;
};

// The check state of every item in pre-order.
std::vector<int> states(const CCheckTreeModel &model);

} // namespace wizardtest
