// The text of the output window's log: lines ended with CR LF, kept
// bounded by cutting the oldest lines once the log is long.
#pragma once

#include <QString>

#include <string>

namespace cueforge {

class OutputText {
  public:
    // Longer than this (in UTF-16 units) and the next line cuts the log.
    static constexpr qsizetype Limit = 16384;

    // Appends the text and CR LF. A long log first loses its start up to a
    // line end at least as far in as the new line is long; when no such line
    // end exists the old log goes entirely, so the log stays bounded.
    // Returns true when the log was only added to, so a view of it can take
    // the new line alone instead of the whole text.
    bool outputString(const std::string &text);
    void clear() { m_text.clear(); }
    const QString &text() const { return m_text; }

  private:
    QString m_text;
};

} // namespace cueforge
