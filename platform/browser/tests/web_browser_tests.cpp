// The browser in a real Qt WebEngine view, offscreen: a local page, pages of
// a loopback HTTP server of the test, refresh, history, and a page whose
// script dialogs show nothing and do not block. Also the recording double
// and the path rule, which the programs' tests rely on.
#include "kivbrowser/RecordingBrowser.h"
#include "kivbrowser/WebBrowser.h"
#include "kivtest/files.h"

#include "kivtest/qtapp.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <utility>

#include <gtest/gtest.h>

// Chromium inside this process frees some objects through a base of another
// size, and keeps others until exit; neither is ours to report.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

class BrowserEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The engine's sandbox cannot run as root, as test machines often do.
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (!QCoreApplication::instance())
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        kiv::test::makeApplication("kivbrowser_tests");
    }
};
[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);

// Serves every path with a small page naming it, and counts the requests.
class PageServer {
  public:
    PageServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_pending[socket] += socket->readAll();
                    const QByteArray request = m_pending[socket];
                    if (!request.contains("\r\n\r\n"))
                        return;
                    m_pending.remove(socket);
                    const QByteArray path = request.split(' ').value(1);
                    requests.append(QString::fromLatin1(path));
                    if (m_holding)
                        m_held.append({socket, path});
                    else
                        answer(socket, path);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string url(const char *path) const {
        return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
    }
    int count(const QString &path) const { return int(requests.count(path)); }
    // While holding, requests are counted but not answered, so a page stays
    // loading for as long as the test needs.
    void hold() { m_holding = true; }
    void release() {
        m_holding = false;
        for (const auto &[socket, path] : std::exchange(m_held, {}))
            if (socket)
                answer(socket, path);
    }
    QStringList requests;

  private:
    static void answer(QTcpSocket *socket, const QByteArray &path) {
        const QByteArray body = "<!doctype html><title>" + path + "</title><p>" + path + "</p>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                      "Cache-Control: no-store\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    bool m_holding = false;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
};

class WebBrowserTest : public ::testing::Test {
  protected:
    // Loads and waits for the load to end; true when it succeeded.
    bool load(const std::string &path) {
        QSignalSpy finished(browser.view(), &QWebEngineView::loadFinished);
        browser.navigate(path);
        return finished.wait(20000) && finished.last().value(0).toBool();
    }
    bool wait(const std::function<void()> &action) {
        QSignalSpy finished(browser.view(), &QWebEngineView::loadFinished);
        action();
        return finished.wait(20000) && finished.last().value(0).toBool();
    }
    QString title() const { return browser.view()->title(); }

    QWebEngineProfile profile;
    kiv::browser::WebBrowser browser{nullptr, &profile};
    kiv::test::TempFolder folder;
};

TEST_F(WebBrowserTest, LocalAndRemotePagesRefreshAndHistory) {
    PageServer server;
    const auto local = folder.path() / "local page.html";
    kiv::test::writeFile(local, "<!doctype html><title>local</title><p>here</p>");
    ASSERT_TRUE(load(local.string()));
    EXPECT_EQ(title(), "local");
    EXPECT_EQ(browser.currentUrl(), kiv::browser::urlFromPath(local.string()));

    ASSERT_TRUE(load(server.url("/one.html")));
    EXPECT_EQ(browser.currentUrl(), server.url("/one.html"));
    EXPECT_EQ(server.count("/one.html"), 1);
    ASSERT_TRUE(wait([&] { browser.refresh(); }));
    EXPECT_EQ(server.count("/one.html"), 2) << "refresh asks the server again";

    ASSERT_TRUE(load(server.url("/two.html")));
    ASSERT_TRUE(wait([&] { browser.back(); }));
    EXPECT_EQ(browser.currentUrl(), server.url("/one.html"));
    ASSERT_TRUE(wait([&] { browser.forward(); }));
    EXPECT_EQ(browser.currentUrl(), server.url("/two.html"));

    ASSERT_TRUE(load(""));
    EXPECT_EQ(browser.currentUrl(), "about:blank");
}

// A refresh that comes while a new page is still loading (a controller's
// page command straight after another) reloads that new page, not the one
// being left.
TEST_F(WebBrowserTest, ARefreshWhileLoadingAsksForTheNewPage) {
    PageServer server;
    ASSERT_TRUE(load(server.url("/old.html")));
    server.hold();
    browser.navigate(server.url("/new.html"));
    QTRY_COMPARE_WITH_TIMEOUT(server.count("/new.html"), 1, 20000);
    browser.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(server.count("/new.html"), 2, 20000);
    ASSERT_TRUE(wait([&] { server.release(); }));
    EXPECT_EQ(browser.currentUrl(), server.url("/new.html"));
    EXPECT_EQ(server.count("/old.html"), 1) << "the page being left is not asked for again";
}

TEST_F(WebBrowserTest, ASilentPageShowsNoDialogAndIsNotBlocked) {
    browser.setSilent(true);
    EXPECT_TRUE(browser.isSilent());
    browser.view()->show();
    const auto page = folder.path() / "dialogs.html";
    kiv::test::writeFile(page, "<!doctype html><title>before</title><script>"
                               "alert('a'); var c = confirm('c'); var p = prompt('p', 'x');"
                               "document.title = 'after ' + c + ' ' + p;</script>");
    ASSERT_TRUE(load(page.string()));
    QTRY_COMPARE_WITH_TIMEOUT(title(), QString("after false null"), 10000);
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && window != browser.view())
            << window->metaObject()->className();
}

// The file chooser of a page, reached as the engine reaches it.
class ChooserProbe : public kiv::browser::SilentPage {
  public:
    using SilentPage::chooseFiles;
    using SilentPage::SilentPage;
};

TEST_F(WebBrowserTest, ASilentPageChoosesNoFile) {
    ChooserProbe page(&profile);
    page.setSilent(true);
    EXPECT_TRUE(page.chooseFiles(QWebEnginePage::FileSelectOpen, {"/etc/passwd"}, {}).isEmpty());
}

TEST(RecordingBrowser, KeepsAHistoryLikeABrowser) {
    kiv::browser::RecordingBrowser browser;
    EXPECT_EQ(browser.currentUrl(), "");
    browser.back();
    browser.navigate("http://h/a.html");
    browser.navigate("/data/b c.html");
    browser.back();
    EXPECT_EQ(browser.currentUrl(), "http://h/a.html");
    browser.navigate("");
    browser.forward();
    EXPECT_EQ(browser.currentUrl(), "about:blank") << "a new page ends the forward history";
    browser.refresh();
    EXPECT_EQ(browser.calls(),
              (std::vector<std::string>{"back", "navigate http://h/a.html",
                                        "navigate file:///data/b%20c.html", "back",
                                        "navigate about:blank", "forward", "refresh about:blank"}));
}

TEST(UrlFromPath, PathsBecomeUrls) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "about:blank"},
        {"about:blank", "about:blank"},
        {"http://h/p.html", "http://h/p.html"},
        {"https://h/p.html?q=1", "https://h/p.html?q=1"},
        {"file:///x/y.html", "file:///x/y.html"},
        {"/data/Pages/Movies/index.html", "file:///data/Pages/Movies/index.html"},
        {"/data/ページ.html", "file:///data/%E3%83%9A%E3%83%BC%E3%82%B8.html"},
        {"/data/a#b.html", "file:///data/a%23b.html"},
        // Stored paths: Windows separators and "." parts.
        {"/data/OnAirContents\\lobby\\index.html", "file:///data/OnAirContents/lobby/index.html"},
        {"\\data\\Movies\\.\\clip.swf", "file:///data/Movies/clip.swf"},
        {"/data/Movies\\..\\Pages\\a b.html", "file:///data/Pages/a%20b.html"},
    };
    for (const auto &[path, url] : cases)
        EXPECT_EQ(kiv::browser::urlFromPath(path), url) << path;
}

} // namespace
