#include "Names.h"

#include "kivtext/text.h"

#include <array>

namespace KIVArchiver::detail {

std::optional<std::string> toArchiveName(std::string_view utf8) {
    if (!kiv::text::isValidUtf8(utf8) || utf8.find('\\') != std::string_view::npos)
        return std::nullopt;
    bool replaced = false;
    std::string cp932 =
        kiv::text::utf8ToCp932(utf8, kiv::text::Cp932Fallback::DefaultChar, &replaced);
    // 0xFF stands for "\" inside a name header, so a name holding it would
    // come back changed.
    if (replaced || cp932.find('\xFF') != std::string::npos ||
        cp932.find('\0') != std::string::npos)
        return std::nullopt;
    // Some characters share a code page 932 form with others ("\u301C" comes
    // back as "\uFF5E", "\u2016" as "\u2225"): such a name would be extracted
    // under another name, and two files could become one entry.
    if (kiv::text::cp932ToUtf8(cp932) != utf8)
        return std::nullopt;
    return cp932;
}

std::optional<std::string> fromArchiveName(std::string_view cp932) {
    std::string utf8 = kiv::text::cp932ToUtf8(cp932);
    bool replaced = false;
    if (kiv::text::utf8ToCp932(utf8, kiv::text::Cp932Fallback::DefaultChar, &replaced) != cp932 ||
        replaced)
        return std::nullopt;
    return utf8;
}

std::vector<std::string_view> splitFolder(std::string_view folder) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t end = kiv::text::cp932Find(folder, '\\', start);
        if (end == std::string_view::npos)
            end = folder.size();
        parts.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isSafeComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return false;
    // A drive ("C:") or a stream would mean something else on Windows.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    // Device names stay devices on Windows whatever the extension.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    const std::string lower = kiv::text::asciiLower(stem);
    static constexpr std::array<std::string_view, 4> devices{"con", "prn", "aux", "nul"};
    for (std::string_view device : devices)
        if (lower == device)
            return false;
    if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
        lower[3] >= '1' && lower[3] <= '9')
        return false;
    return true;
}

} // namespace KIVArchiver::detail
