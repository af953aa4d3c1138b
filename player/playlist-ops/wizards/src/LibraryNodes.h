// Walking a playlist library's stacks, shelves and books for the wizards.
#pragma once

#include "playlistops/LibraryNodes.h"

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::wizards {

using kiv::playlistops::booksOf;
using kiv::playlistops::stacksOf;
using kiv::playlistops::tagNameOf;

// The shelf of a stack by its tag name; a stack without it raises E_POINTER,
// as a call on the missing shelf would.
kiv::com::ComPtr<IPlayListShelf> shelfOf(IPlayListLibrary *library, IPlayListStack *stack,
                                         std::string_view name);

} // namespace kiv::wizards
