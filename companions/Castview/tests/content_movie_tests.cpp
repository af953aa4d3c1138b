// Content movies in the real Flash runtime, in a Qt application whose web
// engine is prepared as the program prepares it: a path that is itself a
// movie, or a page embedding one, shows the movie's picture, and the movie's
// XMLSocket reaches the player the program was started for.
#include "CastviewWebView.h"
#include "ContentView.h"
#include "FlashContentMovie.h"
#include "PageMovies.h"
#include "TestMovies.h"

#include "kivflash/FlashControl.h"
#include "kivflash/FlashWeb.h"
#include "kivtest/files.h"

#include "kivtest/qtapp.h"

#include <QApplication>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <string>
#include <utility>

// Chromium inside this process frees some objects through a base of another
// size, and keeps others until exit; neither is ours to report.
extern "C" const char *__asan_default_options() {
    // The AddressSanitizer runtime looks this function up by its exact C name at start-up, hence
    // the extern "C". In a build without the sanitizer nothing calls it.
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

using namespace kiv::flash::testing;

class QtEnvironment : public ::testing::Environment {
  public:
    // The order matters: the runtime's folder is in the environment before anything looks for it,
    // and the web engine is prepared before the application object exists, since Qt WebEngine
    // takes part of its set-up only until then.
    void SetUp() override {
        qputenv("KIV_FLASH_RUNTIME", KIV_TEST_BIN_DIR "/../flash-runtime");
        kiv::flash::prepareWebEngine();
        kiv::test::makeApplication("Castview_movie_tests");
    }
};

auto *const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int StageW = 200, StageH = 150;

// Compares channel by channel and allows a difference of up to 29, so slight colour shifts in
// drawing do not fail a test: a red of 226 still passes for 255, one of 225 does not.
bool isNear(QRgb c, QRgb want) {
    return std::abs(qRed(c) - qRed(want)) < 30 && std::abs(qGreen(c) - qGreen(want)) < 30 &&
           std::abs(qBlue(c) - qBlue(want)) < 30;
}

// Members are destroyed in reverse order: the view's browser goes before the window that parents
// its widgets, and the folder with the files goes last.
class ContentMovies : public ::testing::Test {
  protected:
    void SetUp() override {
        window.resize(StageW, StageH);
        window.show();
    }
    std::string path(const char *name) const { return (folder.path() / name).string(); }
    // The output window's web view showing `contents`.
    void show(const std::string &host, int port, const std::string &contents) {
        // Pages and movies get the same host and port, so a movie finds the player whether it is
        // the contents itself or embedded in a page.
        view = makeCastviewWebView(
            contentWebViews(flashPageViews(host, port), flashContentMovies(host, port)), &window,
            contents);
    }
    // Null when the window holds no web view, so tests check it before use.
    QWebEnginePage *page() const {
        auto *web = window.findChild<QWebEngineView *>();
        return web ? web->page() : nullptr;
    }
    // Finds the control of a movie that is itself the contents. One embedded in a page has no such
    // widget in the window.
    kiv::flash::FlashControl *control() const {
        return window.findChild<kiv::flash::FlashControl *>();
    }

    kiv::test::TempFolder folder;
    QWidget window;
    CastviewWebView view;
};

TEST_F(ContentMovies, AMoviePathShowsTheMoviesPicture) {
    // The shape covers x 0 to 100 of the 200 wide stage. The samples below lie on either side of
    // that edge: x 40 must be red, x 160 the white background.
    writeMovie(path("Startup.SWF"), StageW, StageH, {{{0, 0, StageW / 2, StageH}, ""}});
    // An empty host and port -1 stand for a start without a player.
    show("", -1, path("Startup.SWF"));
    auto *content = dynamic_cast<CContentBrowser *>(view.browser.get());
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isShowingMovie());
    kiv::flash::FlashControl *movie = control();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->size(), QSize(StageW, StageH));
    ASSERT_TRUE(movie->waitUntilDrawn(20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The frame is grabbed afresh on each poll, so an early one that lacks the shape only
            // prolongs the wait. The null check comes first because an empty image has no pixels
            // to read.
            const QImage picture = movie->grabFrame();
            return !picture.isNull() && isNear(picture.pixel(40, 75), qRgb(255, 0, 0)) &&
                   isNear(picture.pixel(160, 75), qRgb(255, 255, 255));
        },
        20000));
}

TEST_F(ContentMovies, AMoviesXmlSocketReachesThePlayer) {
    QTcpServer player;
    // Port 0 lets the system choose a free one; the movie is built afterwards with the number from
    // serverPort().
    ASSERT_TRUE(player.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&player, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = player.nextPendingConnection();
        // The text may arrive in pieces, so each is appended. The peer is captured by value
        // because it is a local of the outer handler and gone when data comes.
        QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] { received += peer->readAll(); });
    });
    // s = new XMLSocket(); s.onConnect = function(ok) { s.send("hello") };
    // s.connect("127.0.0.1", port)
    using namespace kiv::flash::actions;
    // Flash actions work on a stack: a call takes its arguments first, then their count, the
    // object and the method name. Pop discards the result the call leaves behind.
    constexpr std::uint8_t NewObject = 0x40, SetMember = 0x4F;
    kiv::flash::Actions onConnect;
    onConnect.pushString("hello").pushInt(1).pushString("s").op(GetVariable);
    onConnect.pushString("send").op(CallMethod).op(Pop);
    kiv::flash::Actions a;
    a.pushString("s").pushInt(0).pushString("XMLSocket").op(NewObject).op(SetVariable);
    a.pushString("s").op(GetVariable).pushString("onConnect").function("ok", onConnect);
    a.op(SetMember);
    // Arguments are pushed last one first, so the port goes in before the host for connect(host,
    // port).
    a.pushInt(player.serverPort()).pushString("127.0.0.1").pushInt(2).pushString("s");
    a.op(GetVariable).pushString("connect").op(CallMethod).op(Pop);
    writeMovie(path("talk.swf"), StageW, StageH, {{{0, 0, StageW / 2, StageH}, a.code()}});

    kiv::test::writeFile(folder.path() / "talk.html", R"(<!doctype html>
<body style="margin:0"><embed src="talk.swf" width="200" height="150"></body>)");

    // The movie as the contents path, and a contents page embedding it.
    for (const char *contents : {"talk.swf", "talk.html"}) {
        SCOPED_TRACE(contents);
        // Without this the first round's bytes would satisfy the second round's wait at once.
        received.clear();
        show("127.0.0.1", player.serverPort(), path(contents));
        // XMLSocket ends every message with a zero byte, which marks the text as complete.
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.endsWith('\0'); }, 20000));
        // The length 6 takes in the literal's own terminating zero: five letters and the end mark.
        EXPECT_EQ(received, QByteArray("hello", 6));
        // The browser goes before the widget it works on. Both must be gone before the next round,
        // or the old view would stay in the window beside the new one. The exchange leaves no
        // dangling pointer in view.
        view.browser.reset();
        delete std::exchange(view.widget, nullptr);
    }
}

TEST_F(ContentMovies, AContentsPageEmbeddingAMovieBesideItShowsTheMoviesPicture) {
    writeMovie(path("clip.swf"), StageW, StageH, {{{0, 0, StageW / 2, StageH}, ""}});
    kiv::test::writeFile(folder.path() / "index.html", R"(<!doctype html>
<body style="margin:0"><embed src="clip.swf" width="200" height="150"></body>)");
    show("", -1, path("index.html"));
    auto *content = dynamic_cast<CContentBrowser *>(view.browser.get());
    ASSERT_NE(content, nullptr);
    // The path is a page, so the content browser reports no movie although one plays inside the
    // page. The picture is therefore looked for in the web page and not in a FlashControl.
    EXPECT_FALSE(content->isShowingMovie());
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return kiv::flash::testing::showsRedLeftHalf(page()); }, 20000));
}

TEST_F(ContentMovies, APageStillShowsInTheWebView) {
    kiv::test::writeFile(folder.path() / "index.html", "<!doctype html><title>Index</title>");
    show("", -1, path("index.html"));
    auto *content = dynamic_cast<CContentBrowser *>(view.browser.get());
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->isShowingMovie());
    EXPECT_EQ(control(), nullptr);
}

} // namespace
