// What a test sees of the Flash movies a web page embeds: the runtime's
// players in the page and in its frames, and the picture of the first one.
#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>

class QWebEnginePage;

namespace kiv::flash::testing {

// Runs `script` in the page's main world; its value, or an invalid one when
// none came within the time.
QVariant runScript(QWebEnginePage *page, const QString &script, int timeoutMs = 5000);

// The number of the runtime's players the page and its frames hold.
int moviePlayers(QWebEnginePage *page);

// The colours the page's first movie shows at the given points of its
// picture; empty while no movie has drawn.
QList<QRgb> moviePixels(QWebEnginePage *page, const QList<QPoint> &points);

// Whether the first movie shows red at (40, 75) and white at (160, 75): the
// picture of a 200 x 150 test movie whose red rectangle fills the left half.
bool showsRedLeftHalf(QWebEnginePage *page);

} // namespace kiv::flash::testing
