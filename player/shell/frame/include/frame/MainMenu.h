// The main window's resources: menu 128, tool bar 128 and the accelerators.
#pragma once

#include "pages/MenuTree.h"

#include <memory>
#include <string>
#include <vector>

class CFrameCommandTarget;
class CPageManager;
class CUIManager;

namespace mainframe {

CMenuTree mainMenu();
// The main menu's pruning, popup by popup: the pages the page manager does
// not offer, the parts the profile does not allow, what each target removes,
// and the add-in items no target owns; then the top-level popups left empty.
// A manager may be none.
void pruneMainMenu(CMenuTree &menu, const CPageManager *pages, const CUIManager *ui,
                   const std::vector<std::unique_ptr<CFrameCommandTarget>> &targets);
// Command ids of the tool-bar buttons in order; 0 is a separator.
const std::vector<int> &toolBarButtons();

struct Accelerator {
    const char *keys; // in QKeySequence's portable form
    int id;
};
const std::vector<Accelerator> &accelerators();

} // namespace mainframe
