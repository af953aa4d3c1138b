/*
 * Cuts a stream of received bytes into single markup documents without parsing them fully. append
 * stores bytes, next scans them and hands out one document per call, and takeRemainder gives what
 * is left when no more bytes will come. A document ends where its root element closes or at a NUL
 * byte, whichever comes first. The scanner's state, depth and counters live in members, so a
 * document split over several appends is resumed at m_scanned instead of being read again from its
 * start. Call next until it returns nothing before taking the remainder.
 */
#include "server/DocumentFramer.h"

#include "kivtext/text.h"

#include <algorithm>
#include <cstring>

namespace kiv::server {

namespace {

// The first two are matched against what follows "<!"; the third includes the "<!" because it is
// compared with the last four bytes read inside a document type.
constexpr std::string_view kCommentOpen = "--";
constexpr std::string_view kCDataOpen = "[CDATA[";
constexpr std::string_view kSubsetCommentOpen = "<!--";

// Whether `trail` completes the double-byte character that `lead` began.
bool completesCp932(char lead, char trail) {
    const char pair[2] = {lead, trail};
    return kiv::text::cp932CharLength(std::string_view(pair, 2), 0) == 2;
}

// Also true for an empty text, which is what lies between a closed root and a NUL directly after
// it.
bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

void DocumentFramer::append(std::string_view bytes) {
    m_buffer.append(bytes);
}

std::optional<std::string> DocumentFramer::next() {
    for (;;) {
        const std::size_t end = m_buffer.size();
        // Bytes before m_scanned are already known to hold no NUL. The NUL found here limits the
        // scan, so it cannot run into the following document.
        const void *nul = std::memchr(m_buffer.data() + m_scanned, 0, end - m_scanned);
        const std::size_t limit = nul ? static_cast<const char *>(nul) - m_buffer.data() : end;
        std::size_t documentEnd = scan(limit);
        std::size_t nextStart = documentEnd;
        if (documentEnd == std::string::npos) {
            if (!nul) {
                compact();
                return std::nullopt;
            }
            // A NUL ends the document even with elements still open: "<a>" and a NUL give "<a>".
            // The NUL belongs to neither document, hence the + 1.
            documentEnd = limit;
            nextStart = limit + 1;
        }
        std::string document = m_buffer.substr(m_start, documentEnd - m_start);
        // Copied before resetScanner zeroes the counters. Blank pieces overwrite the copies too,
        // so they describe a returned document only until next is called again.
        m_lastMostAttributes = m_mostAttributes;
        m_lastMarkup = m_markup;
        m_start = m_scanned = nextStart;
        resetScanner();
        if (!isBlank(document))
            return document;
    }
}

std::optional<std::string> DocumentFramer::takeRemainder() {
    // Run for the counters alone; the position is ignored because the rest is returned whether or
    // not its root has closed.
    scan(m_buffer.size());
    m_lastMostAttributes = m_mostAttributes;
    m_lastMarkup = m_markup;
    std::string rest = m_buffer.substr(m_start);
    m_buffer.clear();
    m_start = m_scanned = 0;
    resetScanner();
    if (isBlank(rest))
        return std::nullopt;
    return rest;
}

void DocumentFramer::resetScanner() {
    m_state = State::Text;
    m_depth = 0;
    m_slash = false;
    m_quote = 0;
    m_run = 0;
    m_brackets = 0;
    m_keyword.clear();
    m_lead = 0;
    m_attributes = 0;
    m_mostAttributes = 0;
    m_markup = 0;
}

void DocumentFramer::compact() {
    if (m_start == 0)
        return;
    // Reached only when next has run out of documents, so many documents in one buffer cost a
    // single erase. m_scanned shifts along with m_start: 10 and 14 become 0 and 4.
    m_buffer.erase(0, m_start);
    m_scanned -= m_start;
    m_start = 0;
}

// Jumps over bytes that cannot change the state and returns false when the limit comes first.
// States not listed need every byte, as they count runs or match keywords. The jump may ignore
// double-byte characters: the bytes it stops at are all below 0x40, where code page 932 has no
// trail bytes.
bool DocumentFramer::skipPlain(std::size_t limit) {
    const char *data = m_buffer.data();
    const auto next = [&](char wanted) {
        const void *at = std::memchr(data + m_scanned, wanted, limit - m_scanned);
        return at ? static_cast<std::size_t>(static_cast<const char *>(at) - data) : limit;
    };
    std::size_t at = m_scanned;
    switch (m_state) {
    case State::Text:
        at = next('<');
        break;
    case State::EndTag:
        at = next('>');
        break;
    case State::Quoted:
        at = next(m_quote);
        break;
    case State::StartTag:
        while (at < limit && data[at] != '"' && data[at] != '\'' && data[at] != '=' &&
               data[at] != '>')
            ++at;
        // When nothing was jumped, m_slash keeps its value, so a "/" ending one append and a ">"
        // starting the next still close an empty element.
        if (at > m_scanned)
            m_slash = data[at - 1] == '/';
        break;
    default:
        return true;
    }
    // The jump has passed the trail byte, so a pending lead must not be paired with a later byte.
    if (at > m_scanned)
        m_lead = 0;
    m_scanned = at;
    return at < limit;
}

std::size_t DocumentFramer::scan(std::size_t limit) {
    for (; m_scanned < limit; ++m_scanned) {
        if (!skipPlain(limit))
            break;
        const char c = m_buffer[m_scanned];
        // In code page 932 the bytes 0x83 0x5D are one character, yet 0x5D alone is "]". Without
        // this check it would count towards the "]]>" of a CDATA section or close a bracket of a
        // document type.
        if (m_lead) {
            const bool trail = completesCp932(m_lead, c);
            m_lead = 0;
            if (trail)
                continue; // the second half of a character, never markup
        }
        if (m_encoding == Encoding::CodePage932 && static_cast<unsigned char>(c) >= 0x80 &&
            kiv::text::isCp932LeadByte(static_cast<unsigned char>(c)))
            m_lead = c; // a character of its own to the state machine
        bool again;
        do {
            again = false;
            switch (m_state) {
            case State::Text:
                if (c == '<')
                    m_state = State::TagOpen;
                break;
            case State::TagOpen:
                if (c == '/') {
                    m_state = State::EndTag;
                } else if (c == '!') {
                    m_state = State::Declaration;
                    m_keyword.clear();
                } else if (c == '?') {
                    m_state = State::ProcessingInstruction;
                    m_run = 0;
                } else {
                    m_state = State::StartTag;
                    m_slash = false;
                    m_attributes = 0;
                    // Start tags and the "=" signs in them both count as markup: <a b="1" c="2"/>
                    // adds 3 here and has 2 attributes.
                    ++m_markup;
                    again = true;
                }
                break;
            case State::StartTag:
                if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Quoted;
                } else if (c == '=') {
                    m_mostAttributes = std::max(m_mostAttributes, ++m_attributes);
                    ++m_markup;
                    m_slash = false;
                } else if (c == '>') {
                    // For "<a><b/></a>" the depth becomes 1 at "<a>", stays 1 at "<b/>", and the
                    // document ends at "</a>".
                    m_state = State::Text;
                    if (!m_slash)
                        ++m_depth;
                    else if (m_depth == 0)
                        return m_scanned + 1; // an empty root element
                } else {
                    m_slash = c == '/';
                }
                break;
            case State::Quoted:
                if (c == m_quote) {
                    m_state = State::StartTag;
                    m_slash = false;
                }
                break;
            case State::EndTag:
                if (c == '>') {
                    m_state = State::Text;
                    // Depth 0 is a stray end tag: no later byte can make the
                    // document well-formed, so it is complete as it stands.
                    if (m_depth <= 1)
                        return m_scanned + 1;
                    --m_depth;
                }
                break;
            case State::Declaration:
                // After "<!-" the keyword still fits "--" and the scan waits. After "<!D" it fits
                // neither, so the D is read again as part of a document type; the same repeat lets
                // the ">" of "<!>" close it.
                m_keyword.push_back(c);
                if (m_keyword == kCommentOpen) {
                    m_state = State::Comment;
                    // The dashes of the opening do not count towards the closing, so "<!-->"
                    // leaves the comment open.
                    m_run = 0;
                } else if (m_keyword == kCDataOpen) {
                    m_state = State::CData;
                    m_run = 0;
                } else if (!kCommentOpen.starts_with(m_keyword) &&
                           !kCDataOpen.starts_with(m_keyword)) {
                    m_state = State::DocumentType;
                    m_quote = 0;
                    m_brackets = 0;
                    m_keyword.clear();
                    again = true;
                }
                break;
            case State::Comment:
            case State::CData: {
                // Longer runs close as well: "--->" and "]]]>" have a run of three before the ">".
                const char closer = m_state == State::Comment ? '-' : ']';
                if (c == closer)
                    ++m_run;
                else if (c == '>' && m_run >= 2)
                    m_state = State::Text;
                else
                    m_run = 0;
                break;
            }
            case State::ProcessingInstruction:
                if (c == '>' && m_run)
                    m_state = State::Text;
                else
                    m_run = c == '?';
                break;
            case State::DocumentType:
                if (m_quote) {
                    if (c == m_quote)
                        m_quote = 0;
                    break;
                }
                // Inside the internal subset a comment may hold quotes and
                // brackets that mean nothing.
                if (m_brackets > 0) {
                    // A sliding window of the last four bytes outside quotes, kept only between
                    // the brackets.
                    m_keyword.push_back(c);
                    if (m_keyword.size() > kSubsetCommentOpen.size())
                        m_keyword.erase(0, 1);
                    if (m_keyword == kSubsetCommentOpen) {
                        m_state = State::DocumentTypeComment;
                        m_run = 0;
                        m_keyword.clear();
                        break;
                    }
                }
                if (c == '"' || c == '\'') {
                    m_quote = c;
                } else if (c == '[') {
                    ++m_brackets;
                } else if (c == ']') {
                    // Held at 0 so that a stray "]" cannot keep a later ">" from ending the
                    // document type.
                    m_brackets = std::max(0, m_brackets - 1);
                } else if (c == '>' && m_brackets == 0) {
                    m_state = State::Text;
                }
                break;
            case State::DocumentTypeComment:
                if (c == '-')
                    ++m_run;
                else if (c == '>' && m_run >= 2)
                    m_state = State::DocumentType;
                else
                    m_run = 0;
                break;
            }
        } while (again);
    }
    return std::string::npos;
}

} // namespace kiv::server
