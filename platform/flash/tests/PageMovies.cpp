/*
 * Looks into a web page's Flash players by running JavaScript there and waiting for the answer.
 * The queries put FindPlayers before their own script and go through runScript, which keeps the
 * event loop turning while it waits. A late answer turns into an empty or zero result, so a test
 * can simply ask again.
 */
#include "PageMovies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebEnginePage>

#include <cstdlib>
#include <memory>

namespace kiv::flash::testing {
namespace {

// Collects the runtime's players of a document and of the frames it may
// look into.
const char *const FindPlayers = R"(
function kivPlayers(doc) {
  let found = Array.from(doc.querySelectorAll("ruffle-embed, ruffle-object, ruffle-player"));
  for (const frame of doc.querySelectorAll("iframe, frame")) {
    let inner = null;
    try { inner = frame.contentDocument; } catch (e) {}
    if (inner) found = found.concat(kivPlayers(inner));
  }
  return found;
}
)";

// Each channel may be off by at most 29, so a red of 226 passes for 255 and 225 does not. Alpha is
// not compared.
bool isNear(QRgb c, QRgb want) {
    return std::abs(qRed(c) - qRed(want)) < 30 && std::abs(qGreen(c) - qGreen(want)) < 30 &&
           std::abs(qBlue(c) - qBlue(want)) < 30;
}

} // namespace

QVariant runScript(QWebEnginePage *page, const QString &script, int timeoutMs) {
    // A script that does not answer in time still gets its callback later
    // (at the latest when the page goes), so the answer lives beyond this call.
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
    });
    return QTest::qWaitFor([&] { return answer->done; }, timeoutMs) ? answer->value : QVariant();
}

// A timeout also gives 0, since an invalid QVariant converts to that.
int moviePlayers(QWebEnginePage *page) {
    return runScript(page, QString(FindPlayers) + "kivPlayers(document).length").toInt();
}

QList<QRgb> moviePixels(QWebEnginePage *page, const QList<QPoint> &points) {
    QJsonArray at;
    for (const QPoint &p : points)
        at.append(QJsonArray{p.x(), p.y()});
    // The picture is copied to a fresh canvas because one already drawn through another kind of
    // context, such as WebGL, gives no 2D context to read from. Points count in the canvas's own
    // pixels, not the page's.
    const QString script = QString(FindPlayers) + R"(
(function (points) {
  const player = kivPlayers(document)[0];
  const canvas = player && player.shadowRoot && player.shadowRoot.querySelector("canvas");
  if (!canvas || !canvas.width || !canvas.height) return [];
  const copy = document.createElement("canvas");
  copy.width = canvas.width;
  copy.height = canvas.height;
  const context = copy.getContext("2d");
  context.drawImage(canvas, 0, 0);
  return points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data));
})(%1))";
    const QVariantList answer =
        runScript(page, script.arg(QString::fromUtf8(QJsonDocument(at).toJson()))).toList();
    QList<QRgb> pixels;
    for (const QVariant &pixel : answer) {
        const QVariantList rgba = pixel.toList();
        if (rgba.size() == 4)
            pixels << qRgba(rgba[0].toInt(), rgba[1].toInt(), rgba[2].toInt(), rgba[3].toInt());
    }
    // All or nothing, so that pixel i belongs to point i.
    return pixels.size() == points.size() ? pixels : QList<QRgb>();
}

bool showsRedLeftHalf(QWebEnginePage *page) {
    const QList<QRgb> pixels = moviePixels(page, {{40, 75}, {160, 75}});
    return pixels.size() == 2 && isNear(pixels[0], qRgb(255, 0, 0)) &&
           isNear(pixels[1], qRgb(255, 255, 255));
}

} // namespace kiv::flash::testing
