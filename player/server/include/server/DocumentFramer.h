// Cuts the byte stream of one connection into documents.
//
// A NUL byte ends a document. Clients that send no NUL (the editor's take,
// hand-written tools) are served too: a document also ends at the '>' that
// closes its root element, so it runs as soon as it is complete and never
// waits for bytes that will not come. A long document may arrive in any
// number of pieces. The split depends only on the bytes, never on how TCP
// cut them into reads.
//
// The scan is a small state machine over the markup (tags, quoted attribute
// values, comments, CDATA sections, processing instructions, a document type
// declaration with the comments of its internal subset) that remembers where
// it stopped, so every byte is looked at once however the document is cut.
// It reads the characters in the client's encoding: in code page 932 the
// trail byte of a double-byte character may be ']', '[' or '\\', and is never
// taken for markup. A NUL is no character in either encoding: it always ends
// the document, wherever the scan stands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::server {

class DocumentFramer {
  public:
    enum class Encoding { CodePage932, Utf8 };

    // The encoding of the documents after the ones already taken; code page
    // 932 until changed.
    void setEncoding(Encoding encoding) { m_encoding = encoding; }
    Encoding encoding() const { return m_encoding; }

    void append(std::string_view bytes);

    // The next complete document, or none while the buffered bytes hold only
    // part of one. Blank documents (nothing but white space between two
    // ends) are dropped: they cannot be a request.
    std::optional<std::string> next();

    // At the end of the stream: the bytes of the unfinished document, unless
    // they are blank. The framer is empty afterwards.
    std::optional<std::string> takeRemainder();

    // The most attributes (namespace declarations included) that one
    // element of the document last taken carries. Parsing a start tag costs
    // the square of its attribute count, so the caller bounds it.
    std::size_t mostAttributes() const { return m_lastMostAttributes; }
    // Elements and attributes of the document last taken: reading each
    // costs the same small time whatever its size.
    std::size_t markupCount() const { return m_lastMarkup; }

    // Bytes held for the document being collected.
    std::size_t pending() const { return m_buffer.size() - m_start; }

  private:
    enum class State {
        Text,
        TagOpen,     // after '<'
        StartTag,    // inside <name ...>
        Quoted,      // attribute value
        EndTag,      // inside </name>
        Declaration, // after "<!", deciding what follows
        Comment,
        CData,
        ProcessingInstruction,
        DocumentType,
        DocumentTypeComment // a comment inside the internal subset
    };

    // Scans from m_scanned up to `limit`; answers the position just after the
    // '>' that completes the document, or npos.
    std::size_t scan(std::size_t limit);
    // Moves over the bytes before `limit` that cannot change the state: in
    // text all before a '<', in an end tag all before its '>', in an
    // attribute value all before its quote, in a start tag all but quotes,
    // '=' and '>'. None of those is ever the second byte of a double-byte
    // character (all lie below 0x40). False when `limit` came first.
    bool skipPlain(std::size_t limit);
    void resetScanner();
    void compact();

    std::string m_buffer;
    std::size_t m_start = 0;   // first byte of the current document
    std::size_t m_scanned = 0; // bytes before this are scanned
    State m_state = State::Text;
    int m_depth = 0;
    bool m_slash = false;  // StartTag: the previous byte was '/'
    char m_quote = 0;      // Quoted and DocumentType: the open quote
    int m_run = 0;         // Comment '-', CData ']', PI '?' seen just before
    int m_brackets = 0;    // DocumentType: depth of the internal subset
    std::string m_keyword; // Declaration: bytes after "<!" so far;
                           // DocumentType: the last bytes, to see "<!--"
    Encoding m_encoding = Encoding::CodePage932;
    char m_lead = 0;                  // code page 932: a lead byte waiting for its trail byte
    std::size_t m_attributes = 0;     // StartTag: attributes so far
    std::size_t m_mostAttributes = 0; // of the document being scanned
    std::size_t m_lastMostAttributes = 0;
    std::size_t m_markup = 0; // of the document being scanned
    std::size_t m_lastMarkup = 0;
};

} // namespace kiv::server
