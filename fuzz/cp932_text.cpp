// The text layer on bytes from any client: CP932 -> UTF-16 -> UTF-8 and
// back, and the multi-byte walkers over the same bytes.
//
// Code page 932 is not one-to-one: the NEC and IBM extension rows map some
// characters twice (0x8790 and 0x81E0 are both U+2252), undecodable pairs
// all become U+30FB, and a lone trailing lead byte is dropped. So the bytes
// themselves need not come back; what must hold is that the decoded text,
// once encoded without replacements, decodes to itself, and that UTF-16 and
// UTF-8 carry it unchanged.
#include "kivtext/text.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace kiv::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);

    std::u16string decoded = cp932ToUtf16(bytes);
    std::string utf8 = utf16ToUtf8(decoded);
    if (!isValidUtf8(utf8) || utf8ToUtf16(utf8) != decoded)
        __builtin_trap();
    if (cp932ToUtf8(bytes) != utf8)
        __builtin_trap();
    bool usedDefault = false;
    std::string encoded = utf16ToCp932(decoded, Cp932Fallback::DefaultChar, &usedDefault);
    if (!usedDefault && cp932ToUtf16(encoded) != decoded)
        __builtin_trap();
    if (utf8ToCp932(utf8) != encoded)
        __builtin_trap();
    // With character references nothing is replaced, and the text must
    // still decode from the markup when references are expanded; here only
    // that characters the code page has are written as themselves.
    std::string referenced = utf16ToCp932(decoded, Cp932Fallback::CharacterReference);
    if (!usedDefault && referenced != encoded)
        __builtin_trap();

    // The same bytes taken as UTF-8 (from a client that sends it).
    if (isValidUtf8(bytes)) {
        std::u16string wide = utf8ToUtf16(bytes);
        if (utf16ToUtf8(wide) != bytes)
            __builtin_trap();
        bool replaced = false;
        std::string narrow = utf8ToCp932(bytes, Cp932Fallback::DefaultChar, &replaced);
        if (!replaced && cp932ToUtf8(narrow) != bytes) {
            // Only a character with a second code point for the same bytes
            // may come back as another one; it must then encode the same.
            if (utf8ToCp932(cp932ToUtf8(narrow)) != narrow)
                __builtin_trap();
        }
    } else {
        std::u16string wide = utf8ToUtf16(bytes);
        if (!isValidUtf8(utf16ToUtf8(wide)))
            __builtin_trap();
    }

    // The walkers never leave the text and always move.
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t next = cp932Next(bytes, pos);
        if (next <= pos || next > bytes.size() || cp932Prev(bytes, next) > pos)
            __builtin_trap();
        pos = next;
    }
    std::size_t found = cp932Find(bytes, '\\');
    if (found != std::string_view::npos && (found >= bytes.size() || bytes[found] != '\\'))
        __builtin_trap();
    std::size_t last = cp932FindLast(bytes, '\\');
    if ((found == std::string_view::npos) != (last == std::string_view::npos))
        __builtin_trap();
    return 0;
}
