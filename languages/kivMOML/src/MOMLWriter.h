// The MOML text of a display state (what buildMOML returns).
#pragma once

#include "MOMLLists.h"

#include <string>

namespace kiv::moml {

// Top-level operations first, then every category that holds operations,
// each wrapped in an element of its name. No declaration, no root element.
// `expectedLength` only sizes the buffer.
std::u16string writeState(const MOMLOperations &operations, const MOMLCategories &categories,
                          std::size_t expectedLength);

} // namespace kiv::moml
