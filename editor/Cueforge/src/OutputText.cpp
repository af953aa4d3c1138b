/*
 * Appends lines to a log and drops old ones from its start once it is past the limit.
 */
#include "OutputText.h"

namespace cueforge {

bool OutputText::outputString(const std::string &text) {
    const QString line = QString::fromStdString(text) + QStringLiteral("\r\n");
    const bool cut = m_text.size() > Limit;
    if (cut) {
        // A new line of 10 units, CR LF included, searches from index 9, so at least 10 units go.
        const qsizetype lineEnd =
            m_text.indexOf(QLatin1Char('\n'), std::max<qsizetype>(line.size() - 1, 0));
        if (lineEnd < 0)
            m_text.clear();
        else
            m_text.remove(0, lineEnd + 1);
    }
    m_text += line;
    return !cut;
}

} // namespace cueforge
