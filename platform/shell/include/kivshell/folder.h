// Folder contents the way Windows gave them: names compare without letter
// case, and listings come sorted by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kiv::shell {

// Two file names that Windows takes for the same name: equal after each
// UTF-16 unit is upper-cased, as NTFS compares them. Names that are not valid
// UTF-8 only equal themselves.
bool sameFileName(std::string_view a, std::string_view b);
// A key that two names share exactly when sameFileName takes them for one,
// for sets and maps of names.
std::u16string fileNameMatchKey(std::string_view name);
// The order of a Windows folder listing: by upper-cased UTF-16 units, then by
// the exact bytes so that names differing only in case still have one order.
bool fileNameLess(std::string_view a, std::string_view b);

namespace detail {
bool forEachFolderEntry(const std::string &folder, bool (*visit)(void *, std::string_view),
                        void *context);
} // namespace detail

// Calls `visit` with the name of each entry of `folder` but "." and "..", in
// the order the folder gives them, until it answers false. False when the
// folder cannot be opened or reading it fails part way (errno says why; the
// entries read before were visited); true otherwise, also when `visit`
// stopped the walk.
template <typename Visit> bool forEachFolderEntry(const std::string &folder, Visit &&visit) {
    using Callable = std::remove_reference_t<Visit>;
    return detail::forEachFolderEntry(
        folder,
        [](void *context, std::string_view name) -> bool {
            return (*static_cast<Callable *>(context))(name);
        },
        const_cast<void *>(static_cast<const void *>(&visit)));
}

enum class FolderEntries {
    All,     // every entry
    Files,   // regular files, following symbolic links
    Folders, // folders, following symbolic links
};

// The names of a folder's entries in fileNameLess order, without "." and "..".
// A folder that cannot be read gives no names; `error`, when given, says why
// (and is cleared on success).
std::vector<std::string> listFolder(const std::string &folder,
                                    FolderEntries which = FolderEntries::All,
                                    std::error_code *error = nullptr);

// The path of the entry called `name` in `folder`: the exact name when it
// exists, else the first entry in listing order whose name is the same
// without case. `name` is one name: a separator, "." or ".." never matches.
// Use confine() for paths that come from outside data.
std::optional<std::string> findInFolder(const std::string &folder, std::string_view name);

} // namespace kiv::shell
