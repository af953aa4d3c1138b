#include "kivshell/confine.h"

#include "folder_p.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kiv::shell {

namespace {

std::optional<std::string> realPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

// The real path of an existing folder, or nothing when `folder` names no
// folder. The folder is opened (links followed) and its path read back from
// the descriptor: three calls, where realpath reads each part of the path as
// a link and a stat is needed besides. A name that cannot be read back as a
// plain path (no /proc, a folder removed meanwhile, one beyond the process's
// root) is resolved part by part as before.
std::optional<std::string> realFolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char resolved[PATH_MAX];
    const ssize_t length = readlink(link, resolved, sizeof resolved);
    close(fd);
    constexpr std::string_view Removed = " (deleted)";
    if (length > 0 && std::size_t(length) < sizeof resolved && resolved[0] == '/') {
        const std::string_view name(resolved, std::size_t(length));
        if (!name.ends_with(Removed))
            return std::string(name);
    }
    const std::optional<std::string> root = realPath(folder);
    struct stat info {};
    if (!root || stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return root;
}

bool isStrictlyInside(const std::string &path, const std::string &folder) {
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool isInsideOrSame(const std::string &path, const std::string &folder) {
    return path == folder || isStrictlyInside(path, folder);
}

std::string child(const std::string &folder, std::string_view name) {
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

ConfinedPath failure(ConfineError error) {
    return {{}, error};
}

// The parts of a relative path, "." and empty ones left out; None, or why
// the path is refused before anything is looked at.
ConfineError splitRelative(std::string_view relative, std::vector<std::string_view> &parts) {
    if (!isRelative(relative))
        return ConfineError::NotRelative;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part == "..")
            return ConfineError::ParentStep;
        if (part.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
            return ConfineError::BadName;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts.empty() ? ConfineError::Empty : ConfineError::None;
}

// One part of a walk: the entry `name` of the folder `current` (a real path),
// a link resolved and checked against `root`.
struct Step {
    enum Kind { Found, Missing, Failed } kind = Failed;
    ConfineError error = ConfineError::None; // when Failed
    std::string path;                        // when Found: the real path
    bool link = false;                       // when Found: the entry is a link
    struct stat info {};                     // when Found: the entry itself
};

Step failedStep(ConfineError error) {
    Step step;
    step.error = error;
    return step;
}

template <typename FindName>
Step walkInto(const std::string &current, std::string_view name, NameMatch match,
              const std::string &root, FindName &&findName) {
    Step step;
    std::string candidate = child(current, name);
    if (lstat(candidate.c_str(), &step.info) != 0) {
        if (errno != ENOENT)
            return failedStep(ConfineError::Unreadable);
        std::optional<std::string> actual;
        if (match == NameMatch::IgnoreCase)
            actual = findName(current, name);
        if (!actual) {
            step.kind = Step::Missing;
            return step;
        }
        candidate = child(current, *actual);
        if (lstat(candidate.c_str(), &step.info) != 0)
            return failedStep(ConfineError::Unreadable);
    }
    if (S_ISLNK(step.info.st_mode)) {
        // A link that resolves to nothing would let a later write create
        // its target wherever it points: refuse it like a link out.
        const std::optional<std::string> target = realPath(candidate);
        if (!target)
            return failedStep(errno == ENOENT ? ConfineError::Escapes : ConfineError::Unreadable);
        if (!isInsideOrSame(*target, root))
            return failedStep(ConfineError::Escapes);
        candidate = *target;
        step.link = true;
    }
    step.kind = Step::Found;
    step.path = std::move(candidate);
    return step;
}

// The path from the parts not walked (taken as written), checked to lie
// strictly inside the root.
ConfinedPath finishPath(std::string current, const std::vector<std::string_view> &parts,
                        std::size_t from, const std::string &root) {
    for (std::size_t i = from; i < parts.size(); ++i)
        current = child(current, parts[i]);
    if (!isStrictlyInside(current, root))
        return failure(ConfineError::Escapes);
    return {std::move(current), ConfineError::None};
}

} // namespace

std::string_view describe(ConfineError error) {
    switch (error) {
    case ConfineError::None:
        return "inside the folder";
    case ConfineError::Empty:
        return "no file below the folder is named";
    case ConfineError::NotRelative:
        return "the path is not relative";
    case ConfineError::BadName:
        return "a part of the path is not a file name";
    case ConfineError::ParentStep:
        return "the path climbs to a parent folder";
    case ConfineError::FolderMissing:
        return "the folder does not exist";
    case ConfineError::Escapes:
        return "a symbolic link leads out of the folder or to nothing";
    case ConfineError::Unreadable:
        return "a part of the path cannot be examined";
    }
    return "unknown";
}

ConfinedPath confine(const std::string &folder, std::string_view relative, NameMatch match) {
    std::vector<std::string_view> parts;
    if (const ConfineError error = splitRelative(relative, parts); error != ConfineError::None)
        return failure(error);
    const std::optional<std::string> root = realFolder(folder);
    if (!root)
        return failure(ConfineError::FolderMissing);

    std::string current = *root;
    std::size_t i = 0;
    for (; i < parts.size(); ++i) {
        Step step = walkInto(current, parts[i], match, *root, findNameInFolder);
        if (step.kind == Step::Failed)
            return failure(step.error);
        if (step.kind == Step::Missing)
            break;
        current = std::move(step.path);
    }
    // Parts that do not exist yet are taken as written.
    return finishPath(std::move(current), parts, i, *root);
}

struct Confiner::Known {
    bool rootLooked = false;
    std::optional<std::string> root;
    // The steps through folders on the way to a last part, by the folder's
    // real path, the part's name and the match: "folder\0name\0m".
    struct KnownStep {
        Step::Kind kind = Step::Failed;
        ConfineError error = ConfineError::None;
        std::string path;
    };
    std::unordered_map<std::string, KnownStep> steps;
    // Each folder's valid UTF-8 names by their key, the first in listing
    // order (the smallest bytes) for each, and whether the whole folder was
    // read.
    struct Listing {
        std::unordered_map<std::u16string, std::string> names;
        bool whole = false;
    };
    std::unordered_map<std::string, Listing> listings;

    std::optional<std::string> findName(const std::string &folder, std::string_view name) {
        // The entry under its exact name is known missing already.
        if (!kiv::text::isValidUtf8(name))
            return std::nullopt;
        auto [listing, added] = listings.try_emplace(folder);
        if (added) {
            auto &names = listing->second.names;
            listing->second.whole = forEachFolderEntry(folder, [&](std::string_view entry) {
                if (!kiv::text::isValidUtf8(entry))
                    return true;
                auto [known, fresh] = names.try_emplace(fileNameKey(entry), entry);
                if (!fresh && entry < known->second)
                    known->second = entry;
                return true;
            });
        }
        const auto found = listing->second.names.find(fileNameKey(name));
        if (found == listing->second.names.end())
            return std::nullopt;
        return found->second;
    }
    // Whether the whole of `folder` has been read and holds no entry named
    // `name` in any case (nor under that name exactly, which a valid UTF-8
    // name would be listed under). A name too long to look up is left to the
    // disk, which refuses it.
    bool listedWithout(const std::string &folder, std::string_view name) const {
        if (name.size() > NAME_MAX || folder.size() + 1 + name.size() >= PATH_MAX ||
            !kiv::text::isValidUtf8(name))
            return false;
        const auto listing = listings.find(folder);
        return listing != listings.end() && listing->second.whole &&
               !listing->second.names.contains(fileNameKey(name));
    }
};

Confiner::Confiner(std::string folder, Entries entries)
    : m_folder(std::move(folder)), m_entries(entries), m_known(std::make_unique<Known>()) {}

Confiner::~Confiner() = default;

ConfinedPath Confiner::confine(std::string_view relative, NameMatch match, ConfinedFile *file) {
    if (file)
        *file = {};
    std::vector<std::string_view> parts;
    if (const ConfineError error = splitRelative(relative, parts); error != ConfineError::None)
        return failure(error);
    Known &known = *m_known;
    if (!known.rootLooked) {
        known.root = realFolder(m_folder);
        known.rootLooked = true;
    }
    if (!known.root)
        return failure(ConfineError::FolderMissing);
    const std::string &root = *known.root;
    const auto findName = [&known](const std::string &folder, std::string_view name) {
        return known.findName(folder, name);
    };

    std::string current = root;
    std::size_t i = 0;
    std::string key;
    for (; i + 1 < parts.size(); ++i) {
        key.assign(current).append(1, '\0').append(parts[i]).append(1, '\0');
        key += match == NameMatch::IgnoreCase ? 'i' : 'e';
        auto it = known.steps.find(key);
        if (it == known.steps.end()) {
            Step step = walkInto(current, parts[i], match, root, findName);
            it = known.steps
                     .emplace(std::move(key),
                              Known::KnownStep{step.kind, step.error, std::move(step.path)})
                     .first;
        }
        const Known::KnownStep &step = it->second;
        if (step.kind == Step::Failed)
            return failure(step.error);
        if (step.kind == Step::Missing)
            break;
        current = step.path;
    }
    Step last;
    if (i + 1 == parts.size() && m_entries == Entries::Stay &&
        known.listedWithout(current, parts[i])) {
        last.kind = Step::Missing;
    } else if (i + 1 == parts.size()) {
        last = walkInto(current, parts[i], match, root, findName);
        if (last.kind == Step::Failed)
            return failure(last.error);
        if (last.kind == Step::Found) {
            current = std::move(last.path);
            ++i;
        }
    }
    ConfinedPath confined = finishPath(std::move(current), parts, i, root);
    if (file && confined && last.kind == Step::Found) {
        struct stat info = last.info;
        file->link = last.link;
        // What a link leads to is looked at through its resolved path.
        file->exists = !last.link || ::stat(confined.path.c_str(), &info) == 0;
        if (file->exists) {
            file->modified = info.st_mtim;
            file->regular = S_ISREG(info.st_mode);
            file->size = file->regular ? std::uint64_t(info.st_size) : 0;
        }
    }
    return confined;
}

} // namespace kiv::shell
