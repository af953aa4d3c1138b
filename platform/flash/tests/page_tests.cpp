// Web pages of a program's views with the runtime's script: the movies a
// local page embeds beside it play, in the page and in its frames, a page
// without movies stays as it was, and an embedded movie's XMLSocket reaches
// the servers the host names.
#include "PageMovies.h"
#include "TestMovies.h"
#include "kivflash/FlashWeb.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::flash;
using namespace kiv::flash::testing;
using kiv::test::TempFolder;
using kiv::test::writeFile;

namespace {

// The stage has the size the markup below gives its embeds, 200 by 150, so movie and element agree
// in proportion.
constexpr int StageW = 200, StageH = 150;
// Milliseconds. The waits return as soon as their condition holds, so the full time is spent only
// by a test that fails.
constexpr int Patience = 20000;

// A page that logs what its scripts report, for a failing test to show.
class LoggingPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;
    QStringList log;

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &) override {
        log << message;
    }
};

// Each test gets its own folder, view and page. The usual order is to write the page and its
// movies under `root`, call open(), and then ask `page` about the result.
class RuntimeInPages : public ::testing::Test {
  protected:
    void SetUp() override {
        // Larger than the 200 by 150 stage and the 220 by 170 frame used below, so neither is
        // clipped or has to be scrolled.
        view.resize(320, 240);
        view.show();
    }
    std::string path(const std::string &name) const { return (root / name).string(); }
    // Writes a movie of one frame whose rectangle covers the left half of the stage, x 0 to 100,
    // which showsRedLeftHalf() looks for. The parent folder is made first because `name` may lead
    // into a sub-folder, as "Movies/clip.swf" does.
    void movie(const std::string &name, const std::string &actions = {}) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        writeMovie(path(name), StageW, StageH, {{{0, 0, StageW / 2, StageH}, actions}});
    }
    // Shows the page `name` of the folder, the runtime's script added.
    bool open(const std::string &name, const QStringList &socketTargets = {}) {
        // fromLocalFile() escapes the path. Pasted into a URL as text, a "#" in a folder name
        // would start the fragment and cut the path short.
        return openUrl(QUrl::fromLocalFile(QString::fromStdString(path(name))), socketTargets);
    }
    bool openUrl(const QUrl &url, const QStringList &socketTargets = {}) {
        std::unique_ptr<LoggingPage> previous(page);
        page = new LoggingPage(flashProfile(), &view);
        // Added before load(), so that the script is in place for the first document this page
        // builds.
        addRuntimeScript(page, socketTargets);
        view.setPage(page);
        // The spy has to exist before load() starts, or an early loadFinished would go unseen.
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->load(url);
        // A timeout makes wait() false and keeps first() from being called on an empty list.
        // Otherwise the signal's own argument tells whether the load succeeded.
        return loaded.wait(Patience) && loaded.first().first().toBool();
    }
    // The runtime has been loaded into the page.
    bool runtimeLoaded() {
        // Polled, as the runtime may become ready after loadFinished. The `|| {}` makes the
        // expression "undefined" instead of an error while window.RufflePlayer does not exist yet.
        return QTest::qWaitFor(
            [&] {
                return runScript(page, "typeof (window.RufflePlayer || {}).newest").toString() ==
                       "function";
            },
            Patience);
    }
    std::string text(const QString &script) {
        return runScript(page, script).toString().toStdString();
    }
    // The null check lets a test ask for the log before it has opened a page.
    std::string log() const { return page ? page->log.join('\n').toStdString() : std::string(); }

    TempFolder folder;
    // Initialised from `folder`, so it must stay declared after it. A test may point it at a
    // sub-folder to keep its cases apart.
    std::filesystem::path root = folder.path();
    QWebEngineView view;
    // Null until the first openUrl(); each call puts a new page here, a child of `view`, with an
    // empty log.
    LoggingPage *page = nullptr;
};

// The relative src resolves against the URL of the document holding it, so the same markup serves
// a folder, a frame and a web server.
const char *const EmbedBeside = R"(<!doctype html>
<html><head><title>On air</title></head><body style="margin:0">
<embed src="movie.swf" width="200" height="150">
</body></html>
)";

struct EmbeddingCase {
    // Used as the trace text and as the name of the case's folder, so it must differ from case to
    // case.
    const char *what;
    std::vector<std::pair<std::string, std::string>> pages; // the first is opened
    // Relative to the case's folder; it has to match the address written in the markup.
    const char *movie;
};

TEST_F(RuntimeInPages, ALocalPagesEmbeddedMoviePlays) {
    const std::vector<EmbeddingCase> cases{
        {"an embed beside the page, in a folder named 番組 #2",
         {{"index.html", EmbedBeside}},
         "movie.swf"},
        {"an object with its data in a sub-folder",
         {{"index.html", R"(<!doctype html><body style="margin:0">
<object data="Movies/clip.swf" type="application/x-shockwave-flash" width="200" height="150">
</object></body>)"}},
         "Movies/clip.swf"},
        {"an object of the control's class id with a movie parameter",
         {{"index.html", R"(<!doctype html><body style="margin:0">
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width="200" height="150">
<param name="movie" value="movie.swf"><param name="quality" value="high">
</object></body>)"}},
         "movie.swf"},
        {"an embed in a frame of the page",
         {{"index.html", R"(<!doctype html><body style="margin:0">
<iframe src="frame.html" width="220" height="170" style="border:0"></iframe></body>)"},
          {"frame.html", EmbedBeside}},
         "movie.swf"},
    };
    for (const EmbeddingCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps one case from finding the movie of another. The first label
        // also brings a "#", spaces and Japanese characters into the path.
        root = folder.path() / c.what;
        for (const auto &[name, text] : c.pages)
            writeFile(root / name, text);
        movie(c.movie);
        ASSERT_TRUE(open(c.pages.front().first));
        // Waits for the picture itself, since a finished load does not mean that the movie has
        // started.
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsRedLeftHalf(page); }, Patience)) << log();
        EXPECT_EQ(moviePlayers(page), 1);
        // One runtime a document, however the document was built.
        EXPECT_EQ(runScript(page, R"(document.querySelectorAll('script[src$="ruffle.js"]').length)")
                      .toInt(),
                  1);
    }
}

// A page of a web server plays the movies it embeds too, the runtime's files
// coming through our scheme.
TEST_F(RuntimeInPages, AWebPagesEmbeddedMoviePlays) {
    movie("movie.swf");
    const QByteArray movieBytes = QByteArray::fromStdString(kiv::test::readFile(path("movie.swf")));
    QTcpServer server;
    // Port 0 lets the system choose a free one, which serverPort() then tells.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] {
            // The blank after the name ends the request's path, so only exactly this address gets
            // the movie; any other request is answered with the page.
            const bool wantsMovie = peer->readAll().startsWith("GET /show/movie.swf ");
            const QByteArray body = wantsMovie ? movieBytes : QByteArray(EmbedBeside);
            peer->write("HTTP/1.0 200 OK\r\nContent-Type: " +
                        QByteArray(wantsMovie ? "application/x-shockwave-flash" : "text/html") +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                        body);
            // Closes only after the pending bytes are written, so the answer is not cut off. Each
            // connection serves one request.
            peer->disconnectFromHost();
        });
    });
    // The closing slash matters: with it "movie.swf" resolves to /show/movie.swf, without it to
    // /movie.swf, which the server answers with the page.
    ASSERT_TRUE(openUrl(QUrl(QString("http://127.0.0.1:%1/show/").arg(server.serverPort()))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsRedLeftHalf(page); }, Patience)) << log();
}

// An application folder may lie anywhere, under any name.
TEST_F(RuntimeInPages, TheRuntimesFolderMayHaveAnyName) {
    const std::filesystem::path runtime = folder.path() / "Flash ランタイム #1";
    // The target is made absolute because a relative one would be resolved from the folder the
    // link lies in, not from the working directory.
    std::filesystem::create_directory_symlink(
        std::filesystem::absolute(runtimeFolder().toStdString()), runtime);
    writeFile(root / "index.html", EmbedBeside);
    movie("movie.swf");
    kiv::test::ScopedEnv moved("KIV_FLASH_RUNTIME", runtime.c_str());
    ASSERT_TRUE(open("index.html"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsRedLeftHalf(page); }, Patience)) << log();
}

TEST_F(RuntimeInPages, APageWithoutMoviesIsLeftAsItWas) {
    // Written just as a browser serialises it, with lower-case tags, double quotes and every
    // element closed. innerHTML is made anew from the parsed tree, so other spellings would differ
    // even in an untouched page.
    const QString body = R"(
<h1 id="head">Tonight</h1><p>Doors open at <b>eight</b>.</p>
<script>window.seen = document.getElementById("head").textContent;</script>
)";
    // Nothing stands between the end of `body` and the closing tags, as the parser would put white
    // space found there into the body too.
    writeFile(folder.path() / "index.html",
              ("<!doctype html><html><head><title>Programme</title></head><body>" + body +
               "</body></html>")
                  .toStdString());
    ASSERT_TRUE(open("index.html"));
    // Without this wait the checks below could pass merely because the runtime had not run yet.
    ASSERT_TRUE(runtimeLoaded()) << log();
    EXPECT_EQ(text("document.body.innerHTML"), body.toStdString());
    EXPECT_EQ(text("document.title"), "Programme");
    // The page's own scripts ran as they would without the runtime.
    EXPECT_EQ(text("window.seen"), "Tonight");
    EXPECT_EQ(moviePlayers(page), 0);
}

TEST_F(RuntimeInPages, AnEmbeddedMoviesXmlSocketReachesTheNamedServer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] { received += peer->readAll(); });
    });
    // s = new XMLSocket(); s.onConnect = function(ok) { s.send("hello") };
    // s.connect("127.0.0.1", port)
    using namespace actions;
    constexpr std::uint8_t NewObject = 0x40, SetMember = 0x4F;
    Actions onConnect;
    // CallMethod takes the method's name from the top of the stack, then the object, the argument
    // count and the arguments. So s.send("hello") is pushed backwards: "hello", 1, s, "send". The
    // Pop drops the unused result.
    onConnect.pushString("hello").pushInt(1).pushString("s").op(GetVariable);
    onConnect.pushString("send").op(CallMethod).op(Pop);
    Actions a;
    // The first "s" stays at the bottom of the stack as the name for SetVariable, while NewObject
    // uses up the class name and the count 0 and leaves the new object above it.
    a.pushString("s").pushInt(0).pushString("XMLSocket").op(NewObject).op(SetVariable);
    // SetMember wants object, member name and value in this order. The handler is set before
    // connect() is called, so it is there when the connection is made.
    a.pushString("s").op(GetVariable).pushString("onConnect").function("ok", onConnect);
    a.op(SetMember);
    // Arguments go on last first: the port, then the host, then their count 2, which makes
    // connect(host, port).
    a.pushInt(server.serverPort()).pushString("127.0.0.1").pushInt(2).pushString("s");
    a.op(GetVariable).pushString("connect").op(CallMethod).op(Pop);
    movie("movie.swf", a.code());
    writeFile(folder.path() / "index.html", EmbedBeside);

    // The relay reaches declared servers only, so the movie's server is named here with the port
    // it was given.
    ASSERT_TRUE(open("index.html", {QString("127.0.0.1:%1").arg(server.serverPort())}));
    // XMLSocket ends each message with a zero byte. Waiting for it also covers a message that
    // arrives in several pieces.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.endsWith('\0'); }, Patience)) << log();
    // Length 6 takes in the zero that ends the literal.
    EXPECT_EQ(received, QByteArray("hello", 6));
}

} // namespace
