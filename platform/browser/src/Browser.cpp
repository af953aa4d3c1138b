#include "kivbrowser/Browser.h"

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
    return QUrl::fromLocalFile(text).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace kiv::browser
