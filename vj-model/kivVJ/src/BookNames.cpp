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

std::u16string toFileNameText(std::u16string_view text) {
    static constexpr std::u16string_view refused = u"\\/:,*?\"<>|";
    std::u16string name(text);
    for (char16_t &c : name) {
        if (c < 0x20 || c == 0x7F || refused.find(c) != std::u16string_view::npos)
            c = u' ';
    }
    return name;
}

namespace {

std::size_t utf8Size(std::u16string_view text) {
    return kiv::text::utf16ToUtf8(text).size();
}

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

std::u16string fitFileName(std::u16string_view base, std::u16string_view rest) {
    const std::size_t restSize = utf8Size(rest);
    const std::size_t budget =
        restSize < MaxMadeFileNameBytes ? MaxMadeFileNameBytes - restSize : 0;
    std::size_t used = 0;
    std::size_t end = 0;
    while (end < base.size()) {
        const bool pair = end + 1 < base.size() && base[end] >= 0xD800 && base[end] <= 0xDBFF &&
                          base[end + 1] >= 0xDC00 && base[end + 1] <= 0xDFFF;
        const std::size_t units = pair ? 2 : 1;
        const std::size_t bytes = utf8Size(base.substr(end, units));
        if (used + bytes > budget)
            break;
        used += bytes;
        end += units;
    }
    return std::u16string(base.substr(0, end));
}

std::u16string fileNameBase(std::u16string_view title, std::u16string_view rest) {
    std::u16string base = toFileNameText(title);
    while (!base.empty() && (base.back() == u' ' || base.back() == u'.'))
        base.pop_back();
    if (base.empty())
        base = u"untitled";
    base = fitFileName(base, rest);
    // A cut can leave a blank or a dot at the end again.
    while (!base.empty() && (base.back() == u' ' || base.back() == u'.'))
        base.pop_back();
    return base;
}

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
        m_asked = true;
        bool found = false;
        m_read = kiv::shell::forEachFolderEntry(m_folder, [&](std::string_view entry) {
            found = found || sameKey(entry, key);
            m_asciiOnly = m_asciiOnly && isAsciiName(entry);
            m_entries.append(entry);
            m_entries.push_back('\0');
            return true;
        });
        if (!found)
            return false;
    }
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
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (exists(name) && std::chrono::steady_clock::now() < deadline) {
        std::u16string next = head + timeName(clock);
        if (next == name)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        name = std::move(next);
    }
    const std::u16string stamped = name;
    for (int n = 1; exists(name); ++n)
        name = stamped + u"-" + toUtf16(std::to_string(n));
    return name;
}

} // namespace kiv::vj
