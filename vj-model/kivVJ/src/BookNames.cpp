/*
 * Checks and makes the names under which books and import folders reach the disk. FolderNames
 * reads its folder at the first question and answers later ones from memory, so entries made after
 * that read go unseen. freeOfOtherCases judges by that same read and therefore has to be asked
 * after contains. newResourceFolderName asks the file system anew at each try, and creates nothing
 * itself.
 */
#include "BookNames.h"

#include "Common.h"

#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace kiv::vj {

namespace {

std::size_t utf8Size(std::u16string_view text) {
    return kiv::text::utf16ToUtf8(text).size();
}

// Fixed widths with leading zeros make the names sort by time: 5 March 2011, 7:08:09 gives
// "20110305070809".
std::u16string timeName(const kiv::shell::Clock &clock) {
    const kiv::shell::LocalDateTime t = kiv::shell::localDateTime(clock.now());
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return toUtf16(text);
}

bool isAsciiName(std::string_view entry) {
    return std::all_of(entry.begin(), entry.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// foldKey(toUtf16(entry)) == key, with an ASCII entry compared in place (its
// UTF-16 units are its bytes, and foldKey upper-cases only a to z of them).
bool sameKey(std::string_view entry, std::u16string_view key) {
    // The key must already be folded. An entry with a byte of 0x80 or above needs the full
    // conversion, as its bytes are not its UTF-16 units.
    if (!isAsciiName(entry))
        return foldKey(toUtf16(entry)) == key;
    if (entry.size() != key.size())
        return false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != key[i])
            return false;
    }
    return true;
}

bool folderExists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// The length 3 given to the view keeps the NUL in the set of refused characters; without it the
// literal would end before the NUL. The limit counts UTF-8 bytes, so a kana character costs three.
bool isBareFileName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos &&
           utf8Size(name) <= MaxFileNameBytes;
}

FolderNames::FolderNames(std::string folder) : m_folder(std::move(folder)) {}

bool FolderNames::contains(std::u16string_view name) {
    const std::u16string key = foldKey(name);
    if (m_keys)
        return m_keys->count(key) != 0;
    if (!m_asked) {
        // Set before the read, so a folder that cannot be read is not tried again; m_read then
        // stays false and freeOfOtherCases answers false.
        m_asked = true;
        bool found = false;
        m_read = kiv::shell::forEachFolderEntry(m_folder, [&](std::string_view entry) {
            // After a match the pass still goes on, since the set for later tries needs every
            // entry.
            found = found || sameKey(entry, key);
            m_asciiOnly = m_asciiOnly && isAsciiName(entry);
            m_entries.append(entry);
            m_entries.push_back('\0');
            return true;
        });
        if (!found)
            return false;
    }
    // Reached when the first name was taken, or at the second question whatever the first answer
    // was.
    m_keys.emplace();
    forEachKept([&](std::string_view entry) {
        m_keys->insert(foldKey(toUtf16(entry)));
        return true;
    });
    m_entries.clear();
    m_entries.shrink_to_fit();
    return m_keys->count(key) != 0;
}

bool FolderNames::freeOfOtherCases(std::u16string_view name) {
    if (!m_asked || !m_read || !m_asciiOnly ||
        !std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; }))
        return false;
    const std::u16string key = foldKey(name);
    if (m_keys)
        return m_keys->count(key) == 0;
    // The entries kept from the pass, compared as that pass compared them.
    return forEachKept([&](std::string_view entry) { return !sameKey(entry, key); });
}

bool FolderNames::forEachKept(const std::function<bool(std::string_view)> &visit) const {
    for (std::size_t start = 0; start < m_entries.size();) {
        const std::size_t end = m_entries.find('\0', start);
        if (!visit(std::string_view(m_entries).substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

std::u16string newResourceFolderName(const std::string &base, std::u16string_view prefix,
                                     const kiv::shell::Clock &clock,
                                     std::chrono::milliseconds wait) {
    std::u16string head(prefix);
    if (!head.empty() && head.back() != u'\\')
        head += u'\\';
    auto exists = [&](const std::u16string &name) {
        return folderExists(base + "/" + kiv::shell::toSlashes(toUtf8(name)));
    };
    std::u16string name = head + timeName(clock);
    // The limit runs on the steady clock, not on `clock`: a fixed clock repeats the same name
    // until `wait` is over, and the counter below then takes over.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (exists(name) && std::chrono::steady_clock::now() < deadline) {
        std::u16string next = head + timeName(clock);
        if (next == name)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        name = std::move(next);
    }
    // The counter is added to the stamped name, so the tries run "-1", "-2" and not "-1-2".
    const std::u16string stamped = name;
    for (int n = 1; exists(name); ++n)
        name = stamped + u"-" + toUtf16(std::to_string(n));
    return name;
}

} // namespace kiv::vj
