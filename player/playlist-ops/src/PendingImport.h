// An import between its two halves: the book file read, its resource
// files brought into the import folder, the book not made yet.
#pragma once

#include "PlayListToolImpl.h"

#include "kivshell/confine.h"
#include "kivshell/filecopy.h"
#include "kivshell/journal.h"
#include "kivshell/path.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::playlistops {

// The levels of an import folder below the type's folder, made one by one
// and remembered so that a failed import can take them away again. Nothing
// above the type's folder is ever made.
class ImportFolder {
  public:
    // False when the name leaves the type's folder or a level cannot be made.
    // The folder that got the first new level is flushed at once, or, given
    // `flushes`, added there for the caller to flush (a restore flushes it
    // while the books are made, and before any book is replaced). `known`,
    // when given, holds the folders an operation of many imports has made or
    // found in place already: one of them is taken as it is, without looking
    // at it again.
    bool create(const std::string &typeFolder, std::string_view name,
                std::set<std::string> *flushes = nullptr, std::set<std::string> *known = nullptr) {
        std::string whole;
        if (known) {
            whole = typeFolder + '\0' + std::string(name);
            if (known->count(whole))
                return true;
        }
        if (!createLevels(typeFolder, name, flushes))
            return false;
        if (known)
            known->insert(std::move(whole));
        return true;
    }
    // Removes the levels this import made, when they are empty again. A
    // level that still holds files (of another import of the same
    // operation) is kept for a later call, once those have gone.
    void remove() {
        std::vector<std::string> kept;
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
            if (::rmdir(it->c_str()) != 0 && errno != ENOENT)
                kept.insert(kept.begin(), *it);
        if (kept.size() < m_made.size())
            kiv::shell::syncFolder(kiv::shell::folderOf(m_made.front()));
        m_made = std::move(kept);
    }

    // remove(), with whatever is still in the innermost level when this
    // import made it: for a caller that has taken every book of the
    // operation out again, so that nothing names a file there any more (the
    // thumbnails the books' updates drew go with it).
    void removeWithContents() {
        if (!m_made.empty()) {
            std::error_code ignored;
            for (const auto &entry : std::filesystem::directory_iterator(m_made.back(), ignored))
                std::filesystem::remove_all(entry.path(), ignored);
        }
        remove();
    }

  private:
    bool createLevels(const std::string &typeFolder, std::string_view name,
                      std::set<std::string> *flushes) {
        struct stat folder {};
        if (::stat(typeFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            return false;
        if (!kiv::shell::confine(typeFolder, name, kiv::shell::NameMatch::Exact))
            return false;
        const std::string relative = kiv::shell::normalize(kiv::shell::toSlashes(name));
        std::string current = typeFolder;
        std::size_t start = 0;
        while (start < relative.size()) {
            std::size_t end = relative.find('/', start);
            if (end == std::string::npos)
                end = relative.size();
            current += "/" + relative.substr(start, end - start);
            start = end + 1;
            struct stat info {};
            if (::lstat(current.c_str(), &info) == 0) {
                if (!S_ISDIR(info.st_mode)) {
                    remove();
                    return false;
                }
                continue;
            }
            if (::mkdir(current.c_str(), 0777) != 0) {
                remove();
                return false;
            }
            kiv::shell::recordMade(current);
            m_made.push_back(current);
        }
        if (!m_made.empty()) {
            const std::string parent = kiv::shell::folderOf(m_made.front());
            if (flushes)
                flushes->insert(parent);
            else
                kiv::shell::syncFolder(parent);
        }
        return true;
    }

    std::vector<std::string> m_made;
};

} // namespace kiv::playlistops

struct CPlayListToolImpl::PendingImport {
    std::string file;
    kiv::com::ComPtr<IPlayListLibrary> library;
    kiv::com::ComPtr<IPlayListShelf> shelf;
    std::string newTitle;
    bool myList = false;
    kiv::com::ComPtr<IPlayListBook> temporary;
    kiv::com::ComPtr<_VJPLReplacementResources> replacements;
    ResourceMergeJournal journal;
    kiv::playlistops::ImportFolder importFolder;
};
