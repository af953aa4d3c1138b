// The one check for paths built from outside data (book files, archives,
// settings, the network): such a path must name something strictly inside
// the folder it belongs to. Anything that would leave the folder is refused
// with a reason; the path is never quietly repaired.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::shell {

enum class ConfineError {
    None,
    Empty,         // nothing below the folder is named ("", ".", "./")
    NotRelative,   // a rooted, drive-letter or network path
    BadName,       // a part holds ":" or a NUL (drive, stream or URL forms; no Windows name does)
    ParentStep,    // a ".." part, even one that would stay inside
    FolderMissing, // the folder itself does not exist or is not a folder
    Escapes,       // a symbolic link leads out of the folder, onto the folder, or nowhere
    Unreadable,    // a part could not be examined (no permission, a file used as a folder, ...)
};

// Text for logs, e.g. "a symbolic link leads out of the folder".
std::string_view describe(ConfineError error);

enum class NameMatch {
    Exact,
    // A part missing under its exact name is looked up without case, as
    // Windows would find it.
    IgnoreCase,
};

struct ConfinedPath {
    // The resolved path: the folder's real path followed by the real names of
    // the parts that exist and the given names of those that do not yet.
    // Empty unless error is None.
    std::string path;
    ConfineError error = ConfineError::None;
    explicit operator bool() const { return error == ConfineError::None; }
};

// Resolves `relative` (either separator) below `folder`. Existing parts are
// examined one by one without following links blindly: a link is resolved
// and must land inside the folder. What does not exist yet is taken as
// written, since nothing can lead out through it.
ConfinedPath confine(const std::string &folder, std::string_view relative,
                     NameMatch match = NameMatch::IgnoreCase);

// What confining a path saw of the file it names, so that the caller need not
// look at it again.
struct ConfinedFile {
    bool exists = false;    // something is there (links followed)
    bool regular = false;   // a regular file (links followed)
    std::uint64_t size = 0; // of a regular file
    bool link = false;      // the last part is a symbolic link
    timespec modified{};    // of what is there (links followed)
};

// Many paths confined below one folder in one operation, each exactly as
// confine() would: the folder is resolved once, each existing subfolder on
// the way once and each folder listed at most once (for names looked up
// without case). The last part of each path is examined afresh every time,
// unless the files below the folder are said to stay (Entries::Stay).
// What it learnt of the folders is kept for its life, so it lives for one
// operation only.
class Confiner {
  public:
    // Whether the files below the folder may come and go while the Confiner
    // lives. Where they stay, the last part of a path in a folder listed
    // already is looked up in that listing: a name it does not hold is
    // missing without a look at the disk.
    enum class Entries { MayChange, Stay };
    explicit Confiner(std::string folder, Entries entries = Entries::MayChange);
    ~Confiner();
    Confiner(const Confiner &) = delete;
    Confiner &operator=(const Confiner &) = delete;

    const std::string &folder() const { return m_folder; }
    // `file`, when given, is filled for a path confined without error.
    ConfinedPath confine(std::string_view relative, NameMatch match = NameMatch::IgnoreCase,
                         ConfinedFile *file = nullptr);

  private:
    struct Known;
    std::string m_folder;
    Entries m_entries;
    std::unique_ptr<Known> m_known;
};

} // namespace kiv::shell
