// Draws frames of movies through the Flash runtime, offscreen, as straight
// RGBA, four bytes a pixel, top row first.
//
//   kivflashframe MOVIE FRAME WIDTH HEIGHT
//     one frame, written to standard output; a reason goes to standard error
//     and the exit code is 1 when it cannot be drawn.
//   kivflashframe --batch IDLE_SECONDS
//     frames one after another, for as long as requests come: starting the
//     web engine and the runtime costs seconds, drawing a frame once they
//     run a fraction of that. Each request on standard input is the line
//     "FRAME WIDTH HEIGHT MOVIE_BYTES OUT_BYTES" followed by the movie's path
//     and the output file's path, of those lengths in bytes. Each answer on
//     standard output is the line "ok" (the picture is in the output file)
//     or "error REASON". The helper ends when standard input ends, on a
//     request it cannot read, or after IDLE_SECONDS without one.
//
// The movie's stage is transparent, so that the caller lays its own
// background under it. The caller bounds how long it waits.
#include "kivflash/FlashWeb.h"
#include "kivflash/MoviePatch.h"
#include "kivui/poolthreads.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <unistd.h>

// Under the sanitizer build, what Chromium and Qt keep until the process ends
// is no leak of ours; the exit code must stay the helper's own.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

// A path in a request is at most this long.
constexpr long MaxPathBytes = 64 * 1024;

int fail(const QString &reason) {
    std::cerr << reason.toStdString() << std::endl;
    return 1;
}

bool parseNumber(const std::string &text, long low, long high, long *value) {
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high)
        return false;
    *value = v;
    return true;
}

struct Job {
    QString moviePath;
    long frame = 0;
    int width = 0;
    int height = 0;
};

// The FSCommand a movie runs once the frame asked for is shown.
const char *const ShownCommand = "kivflash_shown";

// The movie as the runtime is given it: read, checked and, unless it is an
// ActionScript 3 movie asked for its first frame, made to stop at the frame
// and say when it is shown (*tells). Empty with a reason when it cannot be.
QByteArray prepareMovie(const Job &job, QString *reason, bool *tells = nullptr) {
    if (QString missing = kiv::flash::runtimeMissingReason(); !missing.isEmpty()) {
        *reason = missing;
        return {};
    }
    QFile file(job.moviePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QString("cannot open %1: %2").arg(file.fileName(), file.errorString());
        return {};
    }
    const std::string movie = file.readAll().toStdString();
    std::string patched, error;
    kiv::flash::MovieShape shape;
    if (!kiv::flash::inspectMovie(movie, &shape, &error)) {
        *reason = QString("%1: %2").arg(file.fileName(), QString::fromStdString(error));
        return {};
    }
    const bool asIs = shape.actionScript3 && job.frame == 0;
    if (asIs)
        patched = movie;
    else if (!kiv::flash::patchGotoAndStop(movie, job.frame, ShownCommand, &patched, &error)) {
        *reason = QString("%1: %2").arg(file.fileName(), QString::fromStdString(error));
        return {};
    }
    if (tells)
        *tells = !asIs;
    return QByteArray::fromStdString(patched);
}

// What the bridge logs once a movie is drawn.
const char *const DrawnNotice = "kivflash:drawn";

class DrawerPage final : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;
    std::function<void()> onDrawn;

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override {
        if (message == DrawnNotice && onDrawn)
            onDrawn();
        else
            QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }
};

// One page of the runtime, kept for every frame: each movie replaces the one
// before in it.
class FrameDrawer {
  public:
    using Done = std::function<void(const QString &reason, const QImage &picture)>;

    FrameDrawer() {
        m_page = new DrawerPage(kiv::flash::flashProfile(), &m_view);
        // The page tells when a frame is drawn; the poll finds failures, which
        // are rare, and need not be quick.
        m_page->onDrawn = [this] {
            if (m_current && m_poll.isActive())
                poll();
        };
        m_page->setBackgroundColor(Qt::transparent);
        // The runtime holds back every movie whose sound may not start yet
        // (without a click on the page, there is none) by a fifth of a
        // second, which is most of what a movie costs here. Sound may start
        // at once, and nothing is heard.
        m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        m_page->setAudioMuted(true);
        // Each movie the runtime loads opens a sound output of its own,
        // about a seventh of what a frame costs here, for sound that is never
        // heard: without the page's audio the runtime plays silent.
        QWebEngineScript silent;
        silent.setName("kivflashframe-silent");
        silent.setInjectionPoint(QWebEngineScript::DocumentCreation);
        silent.setWorldId(QWebEngineScript::MainWorld);
        silent.setSourceCode(
            "window.AudioContext = undefined; window.webkitAudioContext = undefined;");
        m_page->scripts().insert(silent);
        m_view.setPage(m_page);
        m_view.resize(16, 16);
        m_view.show();
        m_poll.setInterval(50);
        QObject::connect(m_page, &QWebEnginePage::loadFinished, [this](bool ok) {
            m_pageState = ok ? PageState::Ready : PageState::Failed;
            next();
        });
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_page->load(kiv::flash::playerPageUrl());
    }

    // Draws the job's frame and answers through `done`, in the order asked.
    void draw(const Job &job, Done done) {
        m_queue.push_back({job, std::move(done)});
        next();
    }

  private:
    enum class PageState { Loading, Ready, Failed };
    struct Pending {
        Job job;
        Done done;
    };

    void next() {
        while (!m_current && !m_queue.empty()) {
            Pending pending = std::move(m_queue.front());
            m_queue.pop_front();
            // What can be told without the page is told at once.
            QString reason;
            bool tells = false;
            const QByteArray movie = prepareMovie(pending.job, &reason, &tells);
            if (movie.isEmpty()) {
                pending.done(reason, {});
                continue;
            }
            if (m_pageState == PageState::Loading) {
                m_queue.push_front(std::move(pending));
                return;
            }
            if (m_pageState == PageState::Failed) {
                pending.done("the runtime's page did not load", {});
                continue;
            }
            m_movieUrl = kiv::flash::offerMovie(movie);
            m_current = std::move(pending);
            m_view.resize(m_current->job.width, m_current->job.height);
            const QString options =
                R"({wmode: "transparent", backgroundColor: "#FFFFFF", menu: false})";
            m_page->runJavaScript(
                QString("window.__kivFlash && (__kivFlash.noticeWhenDrawn(\"%1\"), "
                        "__kivFlash.load(%2, %3, %4))")
                    .arg(DrawnNotice, QString("\"%1\"").arg(m_movieUrl.toString()), options,
                         tells ? QString("\"%1\"").arg(ShownCommand) : QString("null")));
            m_poll.start();
        }
    }

    void finish(const QString &reason, const QImage &picture) {
        m_poll.stop();
        kiv::flash::forgetMovie(m_movieUrl);
        Pending current = std::move(*m_current);
        m_current.reset();
        current.done(reason, picture);
        next();
    }

    // One round trip a look: the state, and the picture with it once the
    // frame is drawn, as bytes.
    void poll() {
        if (m_waitingForState) {
            // The look under way may have been taken just before the notice.
            m_lookAgain = true;
            return;
        }
        m_waitingForState = true;
        m_lookAgain = false;
        m_page->runJavaScript(R"((function () {
            if (!window.__kivFlash) return { state: "" };
            const state = __kivFlash.state();
            if (state !== "drawn") return { state: state };
            // Unloaded once grabbed: a movie left running draws frames for
            // nothing until the next one comes.
            const grab = __kivFlash.grab(true);
            __kivFlash.unload();
            return { state: state, grab: grab };
        })())",
                              [this](const QVariant &v) {
                                  m_waitingForState = false;
                                  if (m_current && m_poll.isActive())
                                      onState(v.toMap());
                                  if (m_lookAgain && m_current && m_poll.isActive())
                                      poll();
                              });
    }

    void onState(const QVariantMap &look) {
        const QString state = look.value("state").toString();
        if (state.isEmpty()) {
            finish("the Flash runtime's page did not start", {});
        } else if (state.startsWith("failed")) {
            finish(QString("%1: the Flash runtime %2").arg(m_current->job.moviePath, state), {});
        } else if (state == "drawn") {
            const QVariantMap map = look.value("grab").toMap();
            const QByteArray rgba = map.value("rgba").toByteArray();
            const int w = map.value("width").toInt(), h = map.value("height").toInt();
            if (w <= 0 || h <= 0 || rgba.size() != qsizetype(w) * h * 4) {
                finish("the Flash runtime gave no picture", {});
                return;
            }
            QImage image(reinterpret_cast<const uchar *>(rgba.constData()), w, h, w * 4,
                         QImage::Format_RGBA8888);
            const Job &job = m_current->job;
            if (w != job.width || h != job.height)
                image = image.scaled(job.width, job.height, Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
            finish({}, image.convertToFormat(QImage::Format_RGBA8888));
        }
    }

    QWebEngineView m_view;
    DrawerPage *m_page = nullptr;
    QTimer m_poll;
    PageState m_pageState = PageState::Loading;
    bool m_waitingForState = false;
    bool m_lookAgain = false;
    std::deque<Pending> m_queue;
    std::optional<Pending> m_current;
    QUrl m_movieUrl;
};

bool writePixels(std::FILE *to, const QImage &image) {
    for (int y = 0; y < image.height(); ++y) {
        if (std::fwrite(image.constScanLine(y), 4, std::size_t(image.width()), to) !=
            std::size_t(image.width()))
            return false;
    }
    return std::fflush(to) == 0;
}

int drawOne(QApplication &app, const Job &job) {
    int exitCode = 1;
    FrameDrawer drawer;
    drawer.draw(job, [&](const QString &reason, const QImage &picture) {
        exitCode = reason.isEmpty() ? (writePixels(stdout, picture) ? 0 : 1) : fail(reason);
        app.quit();
    });
    app.exec();
    return exitCode;
}

// The requests of the batch mode, read from standard input as they come.
class RequestReader {
  public:
    // Whether a whole request was taken from the bytes read so far; false
    // with *broken set when the bytes are no request.
    bool take(Job *job, QString *outPath, bool *broken) {
        *broken = false;
        const std::size_t end = m_bytes.find('\n');
        if (end == std::string::npos) {
            *broken = m_bytes.size() > 256;
            return false;
        }
        long numbers[5] = {};
        const long limits[5][2] = {
            {0, 0xFFFF}, {1, 8192}, {1, 8192}, {1, MaxPathBytes}, {1, MaxPathBytes}};
        std::size_t at = 0;
        const std::string line = m_bytes.substr(0, end);
        for (int i = 0; i < 5; ++i) {
            const std::size_t space = i < 4 ? line.find(' ', at) : line.size();
            if (space == std::string::npos ||
                !parseNumber(line.substr(at, space - at), limits[i][0], limits[i][1],
                             &numbers[i])) {
                *broken = true;
                return false;
            }
            at = space + 1;
        }
        const std::size_t need = end + 1 + std::size_t(numbers[3]) + std::size_t(numbers[4]);
        if (m_bytes.size() < need)
            return false;
        job->frame = numbers[0];
        job->width = int(numbers[1]);
        job->height = int(numbers[2]);
        job->moviePath = QString::fromStdString(m_bytes.substr(end + 1, std::size_t(numbers[3])));
        *outPath = QString::fromStdString(
            m_bytes.substr(end + 1 + std::size_t(numbers[3]), std::size_t(numbers[4])));
        m_bytes.erase(0, need);
        return true;
    }
    void append(const char *data, std::size_t size) { m_bytes.append(data, size); }

  private:
    std::string m_bytes;
};

void answer(const QString &reason) {
    QString line = reason.isEmpty() ? QStringLiteral("ok") : "error " + reason;
    line.replace('\n', ' ');
    line.replace('\r', ' ');
    const QByteArray bytes = line.left(4096).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

int serve(QApplication &app, int idleSeconds) {
    FrameDrawer drawer;
    RequestReader reader;
    int pending = 0;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(idleSeconds * 1000);
    QObject::connect(&idle, &QTimer::timeout, &app, [&] { app.quit(); });
    idle.start();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The caller is gone: so is the reason to stay.
            app.quit();
            return;
        }
        reader.append(buffer, std::size_t(n));
        Job job;
        QString outPath;
        bool broken = false;
        while (reader.take(&job, &outPath, &broken)) {
            ++pending;
            idle.stop();
            drawer.draw(job, [&, outPath](const QString &reason, const QImage &picture) {
                QString why = reason;
                if (why.isEmpty()) {
                    // The caller reads the file after the answer and removes
                    // it: no atomic replace, no flush to the disk.
                    QFile out(outPath);
                    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                        out.write(reinterpret_cast<const char *>(picture.constBits()),
                                  picture.sizeInBytes()) != picture.sizeInBytes() ||
                        !out.flush())
                        why = QString("cannot write %1: %2").arg(outPath, out.errorString());
                }
                answer(why);
                if (--pending == 0)
                    idle.start();
            });
        }
        if (broken) {
            answer("the request cannot be read");
            app.quit();
        }
    });
    app.exec();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    long idleSeconds = 0;
    const bool batch = argc == 3 && std::string(argv[1]) == "--batch";
    if (batch && !parseNumber(argv[2], 1, 3600, &idleSeconds))
        return fail("the idle time must be 1 to 3600 seconds");
    if (!batch && argc != 5)
        return fail("usage: kivflashframe MOVIE FRAME WIDTH HEIGHT | --batch IDLE_SECONDS");
    Job job;
    if (!batch) {
        long width = 0, height = 0;
        if (!parseNumber(argv[2], 0, 0xFFFF, &job.frame) ||
            !parseNumber(argv[3], 1, 8192, &width) || !parseNumber(argv[4], 1, 8192, &height))
            return fail("the frame must be 0 to 65535 and the size 1 to 8192 pixels");
        job.moviePath = QString::fromLocal8Bit(argv[1]);
        job.width = int(width);
        job.height = int(height);
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    kiv::flash::prepareWebEngine();
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication app(argc, argv);
    if (batch)
        return serve(app, int(idleSeconds));
    // A frame that cannot be drawn is told before the web engine starts.
    QString reason;
    if (prepareMovie(job, &reason).isEmpty())
        return fail(reason);
    return drawOne(app, job);
}
