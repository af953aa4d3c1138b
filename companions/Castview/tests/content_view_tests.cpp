// Web views that play a path which is itself a movie, with recording pages
// and movies.
#include "ContentView.h"

#include "kivbrowser/RecordingBrowser.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kiv::browser::RecordingBrowser;
using kiv::browser::urlFromPath;

// Kept by the fixture and not by the movie, so the counts can still be read once the player is
// destroyed: made tells whether a player was reused, alive whether it has ended. plays is the
// answer load() gives.
struct MovieRecord {
    std::vector<std::string> loads;
    int made = 0;
    int alive = 0;
    bool plays = true;
};

class RecordingMovie : public CContentMovie {
  public:
    RecordingMovie(QWidget *parent, MovieRecord &record)
        : m_widget(new QWidget(parent)), m_record(record) {
        ++m_record.made;
        ++m_record.alive;
    }
    ~RecordingMovie() override {
        // The widget also has a Qt parent, which would delete it in turn. Deleting it here takes
        // it off the parent's list, which holds only as long as the movie goes before that parent.
        delete m_widget;
        --m_record.alive;
    }
    QWidget *widget() const override { return m_widget; }
    bool load(const std::string &path) override {
        // Recorded before the answer, so a refused path is in the list as well.
        m_record.loads.push_back(path);
        return m_record.plays;
    }

  private:
    QWidget *m_widget;
    MovieRecord &m_record;
};

class ContentViews : public ::testing::Test {
  protected:
    void SetUp() override {
        CastviewWebViewFactory pages = [this](QWidget *parent) {
            auto browser = std::make_unique<RecordingBrowser>();
            // The raw pointer is taken before the browser moves into the view, which owns it from
            // then on. Tests may use page only while view lives.
            page = browser.get();
            pageWidget = new QWidget(parent);
            return CastviewWebView{std::move(browser), pageWidget};
        };
        // A null result stands for a machine without the runtime. The flag is read when a movie is
        // asked for, so a test can clear it after SetUp. The return type is spelled out because
        // the two returns differ in type.
        ContentMovieFactory movies = [this](QWidget *parent) -> std::unique_ptr<CContentMovie> {
            if (!moviesPlay)
                return nullptr;
            return std::make_unique<RecordingMovie>(parent, movie);
        };
        view = contentWebViews(pages, movies)(&window);
        ASSERT_NE(view.browser, nullptr);
        content = dynamic_cast<CContentBrowser *>(view.browser.get());
        ASSERT_NE(content, nullptr);
        // The page must sit inside the view's own widget, so that it can be hidden while a movie
        // takes its place.
        ASSERT_EQ(pageWidget->parentWidget(), view.widget);
        window.show();
    }

    // Asks whether the page would show with the window, which leaves out whether the window itself
    // is on screen.
    bool pageShown() const { return pageWidget->isVisibleTo(&window); }

    // The order of the members counts: view is declared after window and movie and so is destroyed
    // first, while the record its player writes to and the parent of its widgets still exist.
    QWidget window;
    RecordingBrowser *page = nullptr;
    QWidget *pageWidget = nullptr;
    MovieRecord movie;
    bool moviesPlay = true;
    CastviewWebView view;
    CContentBrowser *content = nullptr;
};

TEST(ContentViewPaths, MoviesAreLocalSwfFilesInAnyLetterCase) {
    struct Case {
        const char *path;
        bool movie;
    };
    for (const Case &c : std::vector<Case>{{"/data/Movies/startup.swf", true},
                                           {"/data/Movies/STARTUP.SWF", true},
                                           {"file:///data/a.swf", true},
                                           {"/data/Movies/index.html", false},
                                           {"/data/Movies/swf", false},
                                           {"/data/a.swf.html", false},
                                           {"http://host/a.swf", false},
                                           {"", false}})
        EXPECT_EQ(isMoviePath(c.path), c.movie) << c.path;
}

TEST_F(ContentViews, APageShowsInTheWebViewAndAMoviePlaysInItsPlace) {
    content->navigate("/data/Movies/index.html");
    EXPECT_EQ(page->navigations(),
              std::vector<std::string>{urlFromPath("/data/Movies/index.html")});
    EXPECT_TRUE(pageShown());
    EXPECT_FALSE(content->isShowingMovie());
    // No player is made until the first movie is asked for.
    EXPECT_EQ(movie.made, 0);

    // The page behind the movie is left for a blank one, so nothing of it
    // goes on playing.
    content->navigate("/data/Movies/startup.SWF");
    EXPECT_EQ(movie.loads, std::vector<std::string>{"/data/Movies/startup.SWF"});
    EXPECT_TRUE(content->isShowingMovie());
    ASSERT_NE(content->movieWidget(), nullptr);
    EXPECT_TRUE(content->movieWidget()->isVisibleTo(&window));
    EXPECT_FALSE(pageShown());
    EXPECT_EQ(page->navigations().back(), "about:blank");
    // The address reported is the movie's, not that of the blank page behind it.
    EXPECT_EQ(content->currentUrl(), urlFromPath("/data/Movies/startup.SWF"));

    // Another movie and a refresh reuse the one player.
    content->navigate("/data/Movies/other.swf");
    content->refresh();
    // Three loads: the first movie, the second, and the second again for the refresh.
    EXPECT_EQ(movie.loads,
              (std::vector<std::string>{"/data/Movies/startup.SWF", "/data/Movies/other.swf",
                                        "/data/Movies/other.swf"}));
    EXPECT_EQ(movie.made, 1);
    // Two in all, index.html and the blank page: going from movie to movie does not touch the page
    // again.
    EXPECT_EQ(page->navigations().size(), 2u);

    // Back to a page: the movie ends.
    content->navigate("/data/Movies/next.html");
    EXPECT_EQ(movie.alive, 0);
    EXPECT_TRUE(pageShown());
    EXPECT_FALSE(content->isShowingMovie());
    EXPECT_EQ(page->navigations().back(), urlFromPath("/data/Movies/next.html"));
    EXPECT_EQ(content->currentUrl(), urlFromPath("/data/Movies/next.html"));
    content->refresh();
    // With the movie gone, a refresh reaches the page again.
    EXPECT_EQ(page->calls().back(), "refresh " + urlFromPath("/data/Movies/next.html"));
}

TEST_F(ContentViews, AMovieThatCannotPlayLeavesThePathToTheWebView) {
    content->navigate("/data/Movies/a.swf");
    ASSERT_TRUE(content->isShowingMovie());

    // The player from the first movie is still there and now refuses its next load, so this covers
    // dropping a running player, not just failing to make one.
    movie.plays = false;
    content->navigate("/data/Movies/broken.swf");
    EXPECT_FALSE(content->isShowingMovie());
    EXPECT_EQ(movie.alive, 0);
    EXPECT_TRUE(pageShown());
    EXPECT_EQ(page->navigations().back(), urlFromPath("/data/Movies/broken.swf"));
}

TEST_F(ContentViews, WithoutARuntimeAMovieGoesToTheWebView) {
    moviesPlay = false;
    content->navigate("/data/Movies/a.swf");
    EXPECT_FALSE(content->isShowingMovie());
    // The path is the page's only navigation: no blank page is loaded on the way when no movie
    // starts.
    EXPECT_EQ(page->navigations(), std::vector<std::string>{urlFromPath("/data/Movies/a.swf")});
    EXPECT_TRUE(pageShown());
}

TEST_F(ContentViews, AnAddressEndingInSwfIsLeftToTheWebView) {
    content->navigate("http://host/a.swf");
    // The factory is not even asked, and the address reaches the page unchanged.
    EXPECT_EQ(movie.made, 0);
    EXPECT_EQ(page->navigations(), std::vector<std::string>{"http://host/a.swf"});
}

TEST_F(ContentViews, SilenceIsThePages) {
    content->setSilent(true);
    EXPECT_TRUE(page->isSilent());
    EXPECT_TRUE(content->isSilent());
}

} // namespace
