#include "kivui/FileFilter.h"

namespace kiv::ui {

QStringList qtNameFilters(const std::string &filter) {
    QStringList result;
    // An empty pair ends the filter, as the framework reads it.
    const std::string text = filter.substr(0, filter.find("||"));
    if (text.empty())
        return result;
    const QStringList parts = QString::fromStdString(text).split(u'|');
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QStringLiteral("*");
        QStringList patterns = pattern.split(u';', Qt::SkipEmptyParts);
        for (QString &one : patterns)
            one = one.trimmed();
        // Qt reads the patterns from the last parentheses of the entry, so
        // those the description carries are replaced by the entry's own.
        if (description.endsWith(u')')) {
            const qsizetype open = description.lastIndexOf(u'(');
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        const QString joined = patterns.isEmpty() ? QStringLiteral("*") : patterns.join(u' ');
        result << (description.isEmpty()
                       ? joined
                       : description + QStringLiteral(" (") + joined + QLatin1Char(')'));
    }
    return result;
}

} // namespace kiv::ui
