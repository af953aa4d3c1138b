#include "server/DocumentFramer.h"

#include <algorithm>
#include <cstring>

namespace kiv::server {

namespace {

constexpr std::string_view kCommentOpen = "--";
constexpr std::string_view kCDataOpen = "[CDATA[";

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
        const void *nul = std::memchr(m_buffer.data() + m_scanned, 0, end - m_scanned);
        const std::size_t limit = nul ? static_cast<const char *>(nul) - m_buffer.data() : end;
        std::size_t documentEnd = scan(limit);
        std::size_t nextStart = documentEnd;
        if (documentEnd == std::string::npos) {
            if (!nul) {
                compact();
                return std::nullopt;
            }
            documentEnd = limit;
            nextStart = limit + 1;
        }
        std::string document = m_buffer.substr(m_start, documentEnd - m_start);
        m_start = m_scanned = nextStart;
        resetScanner();
        if (!isBlank(document))
            return document;
    }
}

std::optional<std::string> DocumentFramer::takeRemainder() {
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
}

void DocumentFramer::compact() {
    if (m_start == 0)
        return;
    m_buffer.erase(0, m_start);
    m_scanned -= m_start;
    m_start = 0;
}

std::size_t DocumentFramer::scan(std::size_t limit) {
    for (; m_scanned < limit; ++m_scanned) {
        const char c = m_buffer[m_scanned];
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
                    again = true;
                }
                break;
            case State::StartTag:
                if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Quoted;
                } else if (c == '>') {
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
                m_keyword.push_back(c);
                if (m_keyword == kCommentOpen) {
                    m_state = State::Comment;
                    m_run = 0;
                } else if (m_keyword == kCDataOpen) {
                    m_state = State::CData;
                    m_run = 0;
                } else if (!kCommentOpen.starts_with(m_keyword) &&
                           !kCDataOpen.starts_with(m_keyword)) {
                    m_state = State::DocumentType;
                    m_quote = 0;
                    m_brackets = 0;
                    again = true;
                }
                break;
            case State::Comment:
            case State::CData: {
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
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                } else if (c == '[') {
                    ++m_brackets;
                } else if (c == ']') {
                    m_brackets = std::max(0, m_brackets - 1);
                } else if (c == '>' && m_brackets == 0) {
                    m_state = State::Text;
                }
                break;
            }
        } while (again);
    }
    return std::string::npos;
}

} // namespace kiv::server
