#include "server/VJSockClient.h"

#include "server/XMLMOPParser.h"

#include "kivtext/text.h"

#include <algorithm>
#include <limits>

using kiv::com::throwIfFailed;

int CVJSockClient::Send(const char *bytes, int count, int flags) {
    if (m_encoding == EncodingUtf8 || count <= 0)
        return CMOPSockClient::Send(bytes, count, flags);
    const std::string converted =
        kiv::text::utf8ToCp932(std::string_view(bytes, static_cast<std::size_t>(count)),
                               m_keepsEveryCharacter ? kiv::text::Cp932Fallback::CharacterReference
                                                     : kiv::text::Cp932Fallback::DefaultChar);
    return CMOPSockClient::Send(converted.data(), static_cast<int>(converted.size()), flags);
}

int CVJSockClient::sendMessage(const COutgoingText &message) {
    const std::string &bytes = m_encoding == EncodingUtf8 ? message.utf8()
                               : m_keepsEveryCharacter    ? message.codePage932WithReferences()
                                                          : message.codePage932();
    return CMOPSockClient::Send(bytes.data(), static_cast<int>(bytes.size()), 0);
}

namespace {

// The received code page 932 bytes as the parser's text. ASCII, what clients
// mostly send, is widened straight into the string handed to the parser: a
// document near the receive cap would otherwise be written once more, at
// twice its size.
kiv::com::Bstr parserText(std::string_view cp932) {
    const bool ascii = std::all_of(cp932.begin(), cp932.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    BSTR text = ascii && cp932.size() <= std::numeric_limits<UINT>::max()
                    ? SysAllocStringLen(nullptr, UINT(cp932.size()))
                    : nullptr;
    if (!text)
        return kiv::com::Bstr(kiv::text::cp932ToUtf16(cp932));
    std::transform(cp932.begin(), cp932.end(), text,
                   [](char c) { return char16_t(static_cast<unsigned char>(c)); });
    return kiv::com::Bstr::adopt(text);
}

} // namespace

std::unique_ptr<CMOPParser> CVJSockClient::createDocument(std::string_view bytes) {
    if (m_encoding != EncodingUtf8)
        return std::make_unique<CXMLMOPParser>(parserText(bytes));
    // Read as it is, so that a UTF-8 display gets every character a UTF-8
    // controller sent; the 8-bit clients get the code page's form when it
    // goes out. Invalid UTF-8 becomes U+FFFD; the rest of the text counts.
    return std::make_unique<CXMLMOPParser>(kiv::text::utf8ToUtf16(bytes));
}
