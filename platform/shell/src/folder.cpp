/*
 * Lists folders and finds entries in them without regard to case. Names are compared by a key,
 * their UTF-16 units upper-cased, and equal keys are told apart by the names' bytes, so the order
 * does not depend on how the folder is read. ASCII names take a shortcut that compares bytes in
 * place and must give the same order as the keys. Listing and lookup both walk the folder through
 * forEachFolderEntry, which hands a read failure back in errno.
 */
#include "kivshell/folder.h"

#include "folder_p.h"
#include "kivtext/text.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <dirent.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>

namespace kiv::shell {

namespace {

// Upper-casing follows the Unicode tables of the C.UTF-8 locale whatever the
// process's own locale is, so results do not depend on the user's settings.
locale_t upperCaseLocale() {
    // Made once and kept for the life of the process. If it cannot be made, units outside ASCII
    // keep their case and only ASCII letters are folded.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

char16_t upperUnit(char16_t unit) {
    // Surrogates stay as they are: the NTFS table maps single units only.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    if (unit < 0x80)
        return unit >= u'a' && unit <= u'z' ? char16_t(unit - 0x20) : unit;
    const locale_t locale = upperCaseLocale();
    if (!locale)
        return unit;
    const wint_t upper = towupper_l(wint_t(unit), locale);
    // A result beyond 0xFFFF does not fit one unit, so the unit stays; a key thus has as many
    // units as the name has in UTF-16.
    return upper <= 0xFFFF ? char16_t(upper) : unit;
}

bool isAscii(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 0x20) : c;
}

// fileNameLess for two ASCII names.
bool asciiNameLess(const std::string &a, const std::string &b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char upperA = asciiUpper(a[i]), upperB = asciiUpper(b[i]);
        if (upperA != upperB)
            return upperA < upperB;
    }
    // A name that begins another comes first. Names that differ only in case fall back to their
    // bytes: "A.txt" before "a.txt", as 0x41 is less than 0x61.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The key of `name` appended to `key`.
void appendFileNameKey(std::u16string &key, std::string_view name) {
    // Most names are ASCII: their units are their bytes.
    if (isAscii(name)) {
        const std::size_t from = key.size();
        key.resize(from + name.size());
        for (std::size_t i = 0; i < name.size(); ++i)
            key[from + i] = char16_t(asciiUpper(name[i]));
        return;
    }
    // Only the appended part is upper-cased: the u'v' that fileNameMatchKey puts in front must
    // stay as it is.
    const std::size_t from = key.size();
    key += kiv::text::utf8ToUtf16(name);
    for (std::size_t i = from; i < key.size(); ++i)
        key[i] = upperUnit(key[i]);
}

} // namespace

std::u16string fileNameKey(std::string_view name) {
    std::u16string key;
    appendFileNameKey(key, name);
    return key;
}

bool sameFileName(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Names that are not valid UTF-8 are the same only byte for byte, never by key.
    if (!kiv::text::isValidUtf8(a) || !kiv::text::isValidUtf8(b))
        return false;
    return fileNameKey(a) == fileNameKey(b);
}

std::u16string fileNameMatchKey(std::string_view name) {
    if (!kiv::text::isValidUtf8(name)) {
        // The leading x or v keeps the keys of invalid and valid names apart. An invalid name
        // keeps its bytes and their case, one unit per byte, so equal match keys mean the same as
        // sameFileName.
        std::u16string key(1, u'x');
        for (char c : name)
            key += char16_t(static_cast<unsigned char>(c));
        return key;
    }
    std::u16string key;
    key.reserve(name.size() + 1);
    key += u'v';
    appendFileNameKey(key, name);
    return key;
}

bool fileNameLess(std::string_view a, std::string_view b) {
    const std::u16string keyA = fileNameKey(a);
    const std::u16string keyB = fileNameKey(b);
    return keyA != keyB ? keyA < keyB : a < b;
}

namespace detail {

// A visit that returns false ends the walk early, which still counts as success; false comes back
// only when the folder could not be opened or read.
bool forEachFolderEntry(const std::string &folder, bool (*visit)(void *, std::string_view),
                        void *context) {
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool read = true;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells which. It is
        // cleared each round because the visit may have left it set.
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            read = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && !visit(context, name))
            break;
    }
    // closedir may change errno, which listFolder turns into its error code.
    const int readError = errno;
    closedir(dir);
    errno = readError;
    return read;
}

} // namespace detail

std::vector<std::string> listFolder(const std::string &folder, FolderEntries which,
                                    std::error_code *error) {
    if (error)
        error->clear();
    std::vector<std::string> names;
    bool ascii = true;
    const bool read = forEachFolderEntry(folder, [&](std::string_view name) {
        if (which != FolderEntries::All) {
            struct stat info {};
            const std::string path = folder + '/' + std::string(name);
            // Links are followed, so a link to a file counts as a file. An entry that cannot be
            // examined, such as a dangling link, is left out here but listed under All.
            if (stat(path.c_str(), &info) != 0)
                return true;
            const bool wanted =
                which == FolderEntries::Files ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
            if (!wanted)
                return true;
        }
        ascii = ascii && isAscii(name);
        names.emplace_back(name);
        return true;
    });
    // The names read before the failure are still sorted and returned.
    if (!read && error)
        *error = std::error_code(errno, std::generic_category());
    if (ascii) {
        // ASCII keys are the upper-cased bytes: compared in place.
        std::sort(names.begin(), names.end(), asciiNameLess);
        return names;
    }
    // Sort on keys made once per name rather than once per comparison.
    std::vector<std::pair<std::u16string, std::string>> entries;
    entries.reserve(names.size());
    for (std::string &name : names)
        entries.emplace_back(fileNameKey(name), std::move(name));
    // Pairs compare by key, then by name, which is the order of fileNameLess.
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i < entries.size(); ++i)
        names[i] = std::move(entries[i].second);
    return names;
}

std::optional<std::string> findNameInFolder(const std::string &folder, std::string_view name) {
    // The length 3 makes the NUL part of the set; a name holding one would be cut short by c_str()
    // below.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::nullopt;
    struct stat info {};
    const std::string exact = folder + '/' + std::string(name);
    if (lstat(exact.c_str(), &info) == 0)
        return std::string(name);
    // Only a missing exact spelling leads to the search without case; another error, such as a
    // folder that may not be searched, ends the lookup.
    if (errno != ENOENT || !kiv::text::isValidUtf8(name))
        return std::nullopt;
    // The first match in listing order: every match has the name's key, so
    // that is the match with the smallest bytes. The key is made once, and
    // an ASCII entry against an ASCII name is compared in place.
    const bool asciiName = isAscii(name);
    const std::u16string key = fileNameKey(name);
    std::optional<std::string> found;
    forEachFolderEntry(folder, [&](std::string_view candidate) {
        // With "Readme" found, "README" is still examined and replaces it, as its bytes are
        // smaller; a larger candidate is skipped before any key is made.
        if (found && candidate >= *found)
            return true;
        bool same = false;
        // An ASCII name can match a non-ASCII entry too, as the dotless ı upper-cases to I, so
        // mixed pairs go by key.
        if (asciiName && isAscii(candidate))
            same = candidate.size() == name.size() &&
                   std::equal(candidate.begin(), candidate.end(), name.begin(),
                              [](char a, char b) { return asciiUpper(a) == asciiUpper(b); });
        else
            same = kiv::text::isValidUtf8(candidate) && fileNameKey(candidate) == key;
        if (same)
            found = std::string(candidate);
        return true;
    });
    return found;
}

std::optional<std::string> findInFolder(const std::string &folder, std::string_view name) {
    std::optional<std::string> found = findNameInFolder(folder, name);
    if (!found)
        return std::nullopt;
    return folder + '/' + *found;
}

} // namespace kiv::shell
