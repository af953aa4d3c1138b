/*
 * Turns an XML template element into a finished page on disk. A MultiTextRun owns one MultiText
 * component; connect hooks an event sink to it and must succeed before expand, which hands in an
 * element and reads back its text. writePageText then converts such text to code page 932 with
 * CRLF line ends and saves it only if the file would change. COM failures are thrown by connect,
 * but returned as an HRESULT by expand and as null by createDocument.
 */
#include "templates/TemplateText.h"

#include "TemplateExpansion.h"

#include "kivshell/atomicfile.h"
#include "kivtext/text.h"

#include <algorithm>
#include <fstream>

namespace {

constexpr const char *MultiTextProgId = "kivXML.MultiText";
constexpr const char *DocumentProgId = "MSXML.DOMDocument";

// Fixed ranges rather than std::isalnum, so the locale has no say in what gets escaped.
bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void appendEscape(std::string &out, unsigned char c) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += '%';
    out += Hex[c >> 4];
    out += Hex[c & 0xF];
}

// Whether the file at `path` holds exactly `bytes`.
bool sameContents(const std::string &path, std::string_view bytes) {
    // Opening at the end makes tellg the file size, so a page of another length is settled without
    // reading it.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() != std::streamoff(bytes.size()))
        return false;
    in.seekg(0);
    std::string existing(bytes.size(), '\0');
    return in.read(existing.data(), std::streamsize(existing.size())) && existing == bytes;
}

} // namespace

void throwIfFailed(HRESULT result, const char *message) {
    if (FAILED(result))
        throw kiv::com::ComError(result, message);
}

std::string escapeURI(std::string_view value) {
    std::string out;
    out.reserve(value.size() * 3);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // The byte after a high byte is escaped along with it, whatever it is: E8 A1 A8 followed
        // by "a" gives "%E8%A1%A8%61".
        if (c >= 0x80) {
            appendEscape(out, c);
            if (i + 1 < value.size())
                appendEscape(out, static_cast<unsigned char>(value[++i]));
        } else if (isAsciiAlnum(c)) {
            out += char(c);
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

// ---- MultiTextRun ----

MultiTextRun::MultiTextRun() {
    // A component that can't be created is not reported here; connect turns the null pointer into
    // E_POINTER and throws.
    if (FAILED(kiv::com::createInstance(MultiTextProgId, &m_multiText)))
        m_multiText = nullptr;
}

MultiTextRun::~MultiTextRun() {
    // The point may be found and Advise still fail; then there is no cookie and nothing to undo.
    if (m_point && m_cookie)
        m_point->Unadvise(m_cookie);
}

void MultiTextRun::connect(HRESULT created, IDispatch *sink) {
    // The result of making the sink comes in as an argument and is checked first, so that failure
    // keeps its own message.
    throwIfFailed(created, "CCI Event sink failed");
    HRESULT hr = sink && m_multiText ? S_OK : E_POINTER;
    kiv::com::ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(hr))
        hr = m_multiText.queryInterface(&container);
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(DIID___MultiText, m_point.put());
    if (SUCCEEDED(hr))
        hr = m_point->Advise(sink, &m_cookie);
    throwIfFailed(hr, "DispEventAdvise failed");
}

HRESULT MultiTextRun::expand(IXMLDOMElement *element, std::u16string &text) {
    text.clear();
    HRESULT hr = m_multiText->putref_elementNode(element);
    if (FAILED(hr))
        return hr;
    kiv::com::Bstr expanded;
    hr = m_multiText->get_elementText(expanded.put());
    if (SUCCEEDED(hr))
        text = expanded.str();
    // The element stays with its document, not with this run.
    m_multiText->putref_elementNode(nullptr);
    // This is still the result of get_elementText; on failure the text stays empty.
    return hr;
}

kiv::com::ComPtr<IXMLDOMDocument> createDocument() {
    kiv::com::ComPtr<IXMLDOMDocument> document;
    if (FAILED(kiv::com::createInstance(DocumentProgId, &document)))
        return nullptr;
    return document;
}

bool writePageText(const std::string &path, std::u16string_view text) {
    // Code page 932 keeps ASCII as it is and is stateless, so only the runs
    // outside ASCII go through the converter, each on its own.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const std::size_t start = i;
        if (text[i] >= 0x80) {
            // The whole run goes over in one call, so a surrogate pair is never split between two
            // conversions.
            while (i < size && text[i] >= 0x80)
                ++i;
            bytes += kiv::text::utf16ToCp932(text.substr(start, i - start));
            continue;
        }
        if (text[i] == u'\n') {
            // Looks back in the source text: "a\nb\r\nc" becomes "a\r\nb\r\nc", without a second
            // CR after b.
            if (i == 0 || text[i - 1] != u'\r')
                bytes += '\r';
            bytes += '\n';
            ++i;
            continue;
        }
        while (i < size && text[i] < 0x80 && text[i] != u'\n')
            ++i;
        const std::size_t at = bytes.size();
        bytes.resize(at + (i - start));
        std::copy(text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(i),
                  bytes.begin() + std::ptrdiff_t(at));
    }
    // A page that comes out as it already is stays untouched: each save is
    // flushed to disk, and the player builds every page at each start.
    if (sameContents(path, bytes))
        return true;
    return kiv::shell::saveFileAtomically(path, bytes);
}
