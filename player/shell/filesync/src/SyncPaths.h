// Where a synchronisation may read and write. Rule values come from a
// settings file and the data folder may hold symbolic links: a path is used
// only when it stays inside its root. Sources may pass through links that
// stay inside the source root; a destination's folders may too, but its last
// name is taken as it stands, so a link there is replaced or deleted as a
// link and never followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace filesync {

struct SyncPath {
    std::string path;   // empty when refused
    std::string reason; // why it was refused
    explicit operator bool() const { return !path.empty(); }
};

// The real path of an existing folder; empty otherwise.
std::string realFolder(const std::string &folder);

// The path a rule value names below a root; "" and "." name the root itself.
// Either separator; ".." parts that stay below the root fold away.
SyncPath sourceBelow(const std::string &root, std::string_view value);
SyncPath targetBelow(const std::string &root, std::string_view value);

// Whether a real path lies inside a real root, or is the root itself.
bool isInsideOrSame(const std::string &path, const std::string &root);

} // namespace filesync
