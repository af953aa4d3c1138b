// Walking a playlist library's stacks, shelves and books for the wizards.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::wizards {

std::string tagNameOf(IPlayListNode *node);
std::vector<kiv::com::ComPtr<IPlayListStack>> stacksOf(IPlayListLibrary *library);
// The shelf of a stack by its tag name; a stack without it raises E_POINTER,
// as a call on the missing shelf would.
kiv::com::ComPtr<IPlayListShelf> shelfOf(IPlayListLibrary *library, IPlayListStack *stack,
                                         std::string_view name);
std::vector<kiv::com::ComPtr<IPlayListBook>> booksOf(IPlayListShelf *shelf);

} // namespace kiv::wizards
