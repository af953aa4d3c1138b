// The recycle bin: the freedesktop.org trash, as desktop file managers read
// it. A file or folder on the home volume goes to ${XDG_DATA_HOME}/Trash;
// one on another volume goes to that volume's own trash, so nothing is
// copied across file systems. Whatever cannot be trashed stays where it is:
// there is no fall-back to deleting it.
#pragma once

#include "kivshell/clock.h"

#include <string>
#include <string_view>

namespace kiv::shell {

struct TrashResult {
    bool trashed = false;
    // Where the item now lies, and its info file. Empty on failure.
    std::string trashedPath;
    std::string infoPath;
    // On failure: the errno and the step that failed, for the log.
    int error = 0;
    std::string failedStep;
    explicit operator bool() const { return trashed; }
};

// Moves the file, folder (with all it holds) or symbolic link at `path` into
// the trash. The info file is made first, under a name no other item holds,
// and records the original absolute path and the deletion time taken from
// `clock` in local time.
TrashResult moveToTrash(const std::string &path, const Clock &clock = systemClock());

} // namespace kiv::shell
