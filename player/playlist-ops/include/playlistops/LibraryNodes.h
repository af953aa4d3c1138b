// Walking a playlist library: its stacks, a stack's shelves by name, a
// shelf's books, and the tag names that name them.
#pragma once

#include "Trove2.h"
#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::playlistops {

std::string tagNameOf(IPlayListNode *node);
// How tagNameOf(node) compares with `name` (<0, 0, >0, bytes compared as
// std::string compares them); an ASCII tag is compared as it is, unconverted.
int compareTagName(IPlayListNode *node, std::string_view name);
std::vector<kiv::com::ComPtr<IPlayListStack>> stacksOf(IPlayListLibrary *library);
// The named shelf of a stack; none when the stack has no shelves or no such one.
kiv::com::ComPtr<IPlayListShelf> shelfOf(IPlayListLibrary *library, IPlayListStack *stack,
                                         std::string_view name);
std::vector<kiv::com::ComPtr<IPlayListBook>> booksOf(IPlayListShelf *shelf);
// The values of the fields at `positions` of each row of a chapter, row by
// row and in the order of `positions`; a missing field gives "". Given the
// record store, the values are read without a field object for each.
std::vector<std::string> fieldValues(IPlayListChapter *chapter, const std::vector<int> &positions,
                                     ITrove *database = nullptr);

} // namespace kiv::playlistops
