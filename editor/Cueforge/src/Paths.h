// Paths at the file edge. The editor builds its paths with "\" as stored data
// and its settings write them; they are turned into paths of this file
// system once, just before a file is opened or written. A name that does
// not exist as written is looked up without letter case, as Windows would
// find it.
#pragma once

#include <string>
#include <string_view>

namespace cueforge {

// The stored path in "/" form, normalised, with each part that does not
// exist as written replaced by the entry of its folder that has the same
// name without case. Parts found neither way stay as written (a file about
// to be made).
std::string fileEdge(std::string_view storedPath);

} // namespace cueforge
