// Draws one frame of a movie through the Flash runtime, offscreen, and writes
// it to standard output as straight RGBA, four bytes a pixel, top row first.
//
//   kivflashframe MOVIE FRAME WIDTH HEIGHT
//
// The movie's stage is transparent, so that the caller lays its own
// background under it. A reason goes to standard error and the exit code is
// 1 when the frame cannot be drawn; the caller bounds how long it waits.
#include "kivflash/FlashWeb.h"
#include "kivflash/MoviePatch.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <iostream>
#include <string>

// Under the sanitizer build, what Chromium and Qt keep until the process ends
// is no leak of ours; the exit code must stay the helper's own.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

int fail(const QString &reason) {
    std::cerr << reason.toStdString() << std::endl;
    return 1;
}

bool parseNumber(const char *text, long low, long high, long *value) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5)
        return fail("usage: kivflashframe MOVIE FRAME WIDTH HEIGHT");
    long frame = 0, width = 0, height = 0;
    if (!parseNumber(argv[2], 0, 0xFFFF, &frame) || !parseNumber(argv[3], 1, 8192, &width) ||
        !parseNumber(argv[4], 1, 8192, &height))
        return fail("the frame must be 0 to 65535 and the size 1 to 8192 pixels");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    kiv::flash::prepareWebEngine();
    QApplication app(argc, argv);

    if (QString missing = kiv::flash::runtimeMissingReason(); !missing.isEmpty())
        return fail(missing);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QString("cannot open %1: %2").arg(file.fileName(), file.errorString()));
    const std::string movie = file.readAll().toStdString();
    std::string patched, error;
    kiv::flash::MovieShape shape;
    if (!kiv::flash::inspectMovie(movie, &shape, &error))
        return fail(QString("%1: %2").arg(file.fileName(), QString::fromStdString(error)));
    if (shape.actionScript3 && frame == 0)
        patched = movie;
    else if (!kiv::flash::patchGotoAndStop(movie, frame, &patched, &error))
        return fail(QString("%1: %2").arg(file.fileName(), QString::fromStdString(error)));
    const QUrl movieUrl = kiv::flash::offerMovie(QByteArray::fromStdString(patched));

    QWebEngineView view;
    auto *page = new QWebEnginePage(kiv::flash::flashProfile(), &view);
    page->setBackgroundColor(Qt::transparent);
    view.setPage(page);
    view.resize(int(width), int(height));
    view.show();

    int exitCode = 1;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) {
        if (!ok) {
            exitCode = fail("the runtime's page did not load");
            app.quit();
            return;
        }
        const QString options =
            R"({wmode: "transparent", backgroundColor: "#FFFFFF", menu: false})";
        page->runJavaScript(QString("window.__kivFlash && __kivFlash.load(%1, %2)")
                                .arg(QString("\"%1\"").arg(movieUrl.toString()), options));
        poll.start();
    });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        page->runJavaScript("window.__kivFlash ? __kivFlash.state() : ''", [&](const QVariant &v) {
            const QString state = v.toString();
            if (state.isEmpty() || state.startsWith("failed")) {
                poll.stop();
                exitCode =
                    fail(state.isEmpty()
                             ? QString("the Flash runtime's page did not start")
                             : QString("%1: the Flash runtime %2").arg(file.fileName(), state));
                app.quit();
            } else if (state == "drawn" && poll.isActive()) {
                poll.stop();
                page->runJavaScript("__kivFlash.grab()", [&](const QVariant &grab) {
                    const QVariantMap map = grab.toMap();
                    const QByteArray rgba = QByteArray::fromBase64(map.value("rgba").toByteArray());
                    const int w = map.value("width").toInt(), h = map.value("height").toInt();
                    if (w <= 0 || h <= 0 || rgba.size() != qsizetype(w) * h * 4) {
                        exitCode = fail("the Flash runtime gave no picture");
                    } else {
                        QImage image(reinterpret_cast<const uchar *>(rgba.constData()), w, h, w * 4,
                                     QImage::Format_RGBA8888);
                        if (w != width || h != height)
                            image = image.scaled(int(width), int(height), Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
                        image = image.convertToFormat(QImage::Format_RGBA8888);
                        for (int y = 0; y < image.height(); ++y)
                            std::fwrite(image.constScanLine(y), 4, std::size_t(image.width()),
                                        stdout);
                        exitCode = std::fflush(stdout) == 0 ? 0 : 1;
                    }
                    app.quit();
                });
            }
        });
    });
    page->load(kiv::flash::playerPageUrl());
    app.exec();
    return exitCode;
}
