#include "kivbrowser/Browser.h"

#include "kivshell/path.h"

#include <QString>
#include <QUrl>

namespace kiv::browser {

std::string urlFromPath(const std::string &path) {
    if (path.empty())
        return "about:blank";
    const QString text = QString::fromStdString(path);
    // A scheme needs two letters at least, so that "C:\..." stays a path.
    const QUrl url(text);
    if (url.isValid() && url.scheme().size() > 1 && !text.startsWith('/'))
        return path;
    // Stored paths keep Windows' "\" separators, which no file here has.
    const QString local = QString::fromStdString(kiv::shell::normalize(path));
    return QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace kiv::browser
