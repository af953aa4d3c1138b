// Text conversion for the whole suite: UTF-16 is the interface encoding (BSTR),
// UTF-8 the internal one, and 8-bit texts of stored data are code page 932.
// Every module converts through here; nobody calls iconv on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::text {

// UTF-8 <-> UTF-16. Invalid input (bad UTF-8 sequences, lone surrogates) is
// replaced by U+FFFD; nothing is dropped silently.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
// True when the bytes are valid UTF-8 (no overlongs, no surrogates).
bool isValidUtf8(std::string_view bytes);

// How characters that code page 932 lacks are written when converting to it.
enum class Cp932Fallback {
    DefaultChar,       // '?', as WideCharToMultiByte does by default
    CharacterReference // "&#NNNN;" decimal numeric character reference, for XML files
};

// UTF-16 -> CP932 bytes. `usedDefault`, when given, is set when any character
// had to be replaced.
std::string utf16ToCp932(std::u16string_view utf16,
                         Cp932Fallback fallback = Cp932Fallback::DefaultChar,
                         bool *usedDefault = nullptr);
// CP932 bytes -> UTF-16. Undecodable bytes become U+30FB ("・") as
// MultiByteToWideChar does for unmapped lead/trail pairs; a lone trailing lead
// byte is dropped. The single bytes 0x80, 0xA0 and 0xFD..0xFF map to U+0080
// and U+F8F0..U+F8F3 and back, as in the Windows code page.
std::u16string cp932ToUtf16(std::string_view cp932);

// Convenience pairs through UTF-16.
std::string utf8ToCp932(std::string_view utf8, Cp932Fallback fallback = Cp932Fallback::DefaultChar,
                        bool *usedDefault = nullptr);
std::string cp932ToUtf8(std::string_view cp932);

// Multi-byte helpers for code page 932 text (the IsDBCSLeadByte family).
bool isCp932LeadByte(unsigned char byte);
// Length in bytes of the character that starts at `pos` (1 or 2; 1 at the end).
std::size_t cp932CharLength(std::string_view text, std::size_t pos);
// Position of the next character after `pos` (CharNext); text.size() at the end.
std::size_t cp932Next(std::string_view text, std::size_t pos);
// Position of the character before `pos` (CharPrev); 0 at the start.
std::size_t cp932Prev(std::string_view text, std::size_t pos);
// Finds a single-byte character, skipping trail bytes of double-byte ones
// (so '\\' inside a kanji such as "表" is not found). npos when absent.
std::size_t cp932Find(std::string_view text, char ch, std::size_t from = 0);
std::size_t cp932FindLast(std::string_view text, char ch);

// ASCII-only case folding used for Windows-style case-insensitive names.
std::string asciiLower(std::string_view s);
std::u16string asciiLower(std::u16string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);

// Encoding names that mean code page 932 ("Shift_JIS", "SJIS", "MS_Kanji",
// "x-sjis", "Windows-31J", "CP932", case-insensitive).
bool isCp932EncodingName(std::string_view name);

} // namespace kiv::text
