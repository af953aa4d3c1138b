#include "OutputText.h"

namespace cueforge {

void OutputText::outputString(const std::string &text) {
    const QString line = QString::fromStdString(text) + QStringLiteral("\r\n");
    if (m_text.size() > Limit) {
        const qsizetype lineEnd =
            m_text.indexOf(QLatin1Char('\n'), std::max<qsizetype>(line.size() - 1, 0));
        if (lineEnd < 0)
            m_text.clear();
        else
            m_text.remove(0, lineEnd + 1);
    }
    m_text += line;
}

} // namespace cueforge
