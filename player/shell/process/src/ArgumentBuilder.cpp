/*
 * Splits command text into the argument vector a program is started with. Text and values add to
 * one pending argument, which moves to the finished list at a blank outside quotes or when a piece
 * is not joined to the one before.
 */
#include "process/ArgumentBuilder.h"

namespace KIVProcess {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

void CArgumentBuilder::end() {
    // Without a pending argument nothing is added, so a run of blanks yields no empty arguments.
    if (m_current)
        m_arguments.push_back(std::move(*m_current));
    m_current.reset();
}

void CArgumentBuilder::addText(std::string_view text, bool join) {
    if (text.find('\0') != std::string_view::npos)
        m_valid = false;
    if (!join)
        end();
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            // The quote itself is dropped but opens an argument: a "b c" "" gives a, b c and an
            // empty one.
            quoted = !quoted;
            if (!m_current)
                m_current.emplace();
        } else if (!quoted && isBlank(c)) {
            end();
        } else {
            if (!m_current)
                m_current.emplace();
            m_current->push_back(c);
        }
    }
}

void CArgumentBuilder::addValue(std::string_view value, bool join) {
    if (value.find('\0') != std::string_view::npos)
        m_valid = false;
    if (!join)
        end();
    if (value.empty())
        return;
    if (!m_current)
        m_current.emplace();
    m_current->append(value);
}

std::vector<std::string> CArgumentBuilder::arguments() const {
    std::vector<std::string> all = m_arguments;
    if (m_current)
        all.push_back(*m_current);
    return all;
}

} // namespace KIVProcess
