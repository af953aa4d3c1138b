// What a web view of the on-air window shows of a path: a page in the web
// view, or, for a path that is itself a Flash movie, the movie in the Flash
// runtime, since a web view shows no bare movie.
#pragma once

#include "CastviewWebView.h"
#include "kivbrowser/Browser.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QStackedLayout;
class QWidget;

// A movie shown in place of a page.
class CContentMovie {
  public:
    virtual ~CContentMovie() = default;
    virtual QWidget *widget() const = 0;
    // False when the movie cannot be played: missing, not a movie, or no
    // runtime to play it.
    virtual bool load(const std::string &path) = 0;
};

// Makes a movie inside `parent`; none when movies cannot be played at all.
using ContentMovieFactory = std::function<std::unique_ptr<CContentMovie>(QWidget *parent)>;

// A local path whose extension is ".swf" in any letter case.
bool isMoviePath(const std::string &path);

// The browser of a web view that also plays movies. Its widget is the frame
// given to it, which shows either the page's widget or the movie's.
class CContentBrowser : public kiv::browser::IBrowser {
  public:
    CContentBrowser(QWidget *frame, const CastviewWebViewFactory &pages,
                    ContentMovieFactory movies);
    ~CContentBrowser() override;

    bool isValid() const { return m_page.browser && m_page.widget; }
    bool isShowingMovie() const { return !m_moviePath.empty(); }
    // The movie's widget while one plays.
    QWidget *movieWidget() const;

    void navigate(const std::string &path) override;
    void refresh() override;
    void back() override;
    void forward() override;
    std::string currentUrl() const override;
    void setSilent(bool silent) override;
    bool isSilent() const override;

  private:
    bool playMovie(const std::string &path);
    void showPage();

    QPointer<QWidget> m_frame;
    QStackedLayout *m_stack = nullptr;
    CastviewWebView m_page;
    ContentMovieFactory m_movies;
    std::unique_ptr<CContentMovie> m_movie;
    // The movie that plays; empty while the page shows.
    std::string m_moviePath;
};

// Web views made by `pages` that play movie paths through `movies`.
CastviewWebViewFactory contentWebViews(CastviewWebViewFactory pages, ContentMovieFactory movies);
