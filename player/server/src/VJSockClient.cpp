#include "server/VJSockClient.h"

#include "server/XMLMOPParser.h"

#include "kivtext/text.h"

using kiv::com::throwIfFailed;

int CVJSockClient::Send(const char *bytes, int count, int flags) {
    if (m_encoding == EncodingUtf8 || count <= 0)
        return CMOPSockClient::Send(bytes, count, flags);
    const std::string converted =
        kiv::text::utf8ToCp932(std::string_view(bytes, static_cast<std::size_t>(count)));
    return CMOPSockClient::Send(converted.data(), static_cast<int>(converted.size()), flags);
}

std::unique_ptr<CMOPParser> CVJSockClient::createDocument(std::string_view bytes) {
    if (m_encoding != EncodingUtf8)
        return std::make_unique<CXMLMOPParser>(kiv::text::cp932ToUtf16(bytes));
    // Invalid UTF-8 becomes U+FFFD and then the code page's default
    // character, like every character code page 932 lacks; the rest of the
    // text still counts.
    const std::string codePage = kiv::text::utf16ToCp932(kiv::text::utf8ToUtf16(bytes));
    return std::make_unique<CXMLMOPParser>(kiv::text::cp932ToUtf16(codePage));
}
