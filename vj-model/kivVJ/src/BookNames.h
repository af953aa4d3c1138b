// The names of book files. Titles and outside file names become file names
// here, and names read back from books are checked before they reach the
// file system.
#pragma once

#include "kivshell/clock.h"
#include "kivshell/confine.h"
#include "kivshell/filename.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kiv::vj {

// The rule that makes file names of titles, shared with the programs that
// propose book-file names.
using kiv::shell::fileNameBase;
using kiv::shell::MaxFileNameBytes;
using kiv::shell::MaxMadeFileNameBytes;
using kiv::shell::toFileNameText;

// A file name and nothing else: not empty, not "." or "..", no separator, no
// NUL, no longer than MaxFileNameBytes. Book attributes and callers that name
// a file in a folder must give one.
bool isBareFileName(std::u16string_view name);

// Whether a folder has an entry of a name as Windows compares names (without
// letter case), for a search for a free name. The folder is read once: the
// first name asked for is compared with each entry as it is read, the entries
// kept as they are in one block of text; only once a name is taken are their
// keys made, into a set for the tries after it.
class FolderNames {
  public:
    explicit FolderNames(std::string folder);
    bool contains(std::u16string_view name);
    // Whether `name`, which contains() answered free, is free as any lookup
    // of it without case would find: the folder was read whole, the name and
    // every entry read are ASCII (whose keys every lookup makes alike), and no
    // entry has the name's key. A path below the folder under that name then
    // needs no lookup without case (kiv::shell::NameMatch::Exact finds what
    // IgnoreCase would).
    bool freeOfOtherCases(std::u16string_view name);
    // How a path below the folder under `name` is to be looked up: Exact
    // where freeOfOtherCases, else IgnoreCase.
    kiv::shell::NameMatch nameMatch(std::u16string_view name) {
        return freeOfOtherCases(name) ? kiv::shell::NameMatch::Exact
                                      : kiv::shell::NameMatch::IgnoreCase;
    }

  private:
    // Each entry kept from the pass in turn, while `visit` answers true;
    // false when it stopped.
    bool forEachKept(const std::function<bool(std::string_view)> &visit) const;

    std::string m_folder;
    bool m_asked = false;
    bool m_read = false;
    bool m_asciiOnly = true;
    // Each entry read, followed by a NUL (no name holds one).
    std::string m_entries;
    std::optional<std::unordered_set<std::u16string>> m_keys;
};

// The name of a new import resource folder, relative to `base`: `prefix`
// (a "\" appended when it lacks one) and the local date and time as 14
// digits, "_Import\20101231235959". When a folder of that name exists the
// clock is read again, for at most `wait`, since the next second frees the
// name; after that a counter suffix ("-1", "-2", ...) makes it free. The
// name may hold a sub-folder that does not exist yet: the caller creates the
// missing folders.
std::u16string newResourceFolderName(const std::string &base, std::u16string_view prefix,
                                     const kiv::shell::Clock &clock,
                                     std::chrono::milliseconds wait);

// The tags of a node list, compared exactly as a named node map does.
using TagSet = std::unordered_set<std::u16string>;

} // namespace kiv::vj
