// Two small text rules shared by every module and by the player's server
// library: how a number is read from the start of a stored text, and how a
// text is put into XML markup that is built by concatenation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::text {

// ---- the number at the start of a text ----------------------------------------------

// The number a text starts with, as records store numbers: leading blanks
// (space, tab, CR, LF) skipped, then an optional sign, digits, and an
// optional fraction ("." and digits); everything after it is ignored. 0 when
// the text does not start with a number ("x", "", "-", "."). The value is
// made whole with halves to the even neighbour ("2.5" 2, "3.5" 4, "-2.5" -2),
// decided on the decimal digits themselves. No exponent is read ("1e3" is 1).
// Nothing (std::nullopt) when the whole number lies outside the 32-bit range
// ("99999999999", "2147483648").
std::optional<std::int32_t> numberAtStart(std::u16string_view text);
std::optional<std::int32_t> numberAtStart(std::string_view utf8);

// ---- XML escaping of inserted text ----------------------------------------------------

// Where an inserted text goes: element text escapes "&", "<" and ">";
// an attribute value (written in double quotes) escapes '"' as well. Nothing
// else is changed, so a text without these characters comes out as it went
// in. This is the rule of the DOM's `xml` for these characters.
enum class XmlPlace { Text, Attribute };

std::u16string escapeXml(std::u16string_view text, XmlPlace place = XmlPlace::Text);
std::string escapeXml(std::string_view utf8, XmlPlace place = XmlPlace::Text);
void appendEscapedXml(std::u16string &out, std::u16string_view text,
                      XmlPlace place = XmlPlace::Text);
void appendEscapedXml(std::string &out, std::string_view utf8, XmlPlace place = XmlPlace::Text);

// True when the text is an XML name without a colon (an NCName of
// Namespaces in XML 1.0 over the name characters of XML 1.0, fifth edition),
// so that it can stand as an element or attribute name that every parser
// reads. Surrogate pairs count as one character (U+10000 to U+EFFFF allowed).
bool isXmlName(std::u16string_view text);

} // namespace kiv::text
