/*
 * Shows either a web page or a movie in one frame, through a stacked layout. navigate tries the
 * movie player for local swf files and falls back to the page browser; playMovie and showPage do
 * the switching. contentWebViews wraps this as a view factory and rejects a browser that is not
 * valid.
 */
#include "ContentView.h"

#include <QFileInfo>
#include <QStackedLayout>
#include <QUrl>
#include <QWidget>

namespace {

// The movie file a path names; "" for a page or an address.
std::string localMoviePath(const std::string &path) {
    const QUrl url(QString::fromStdString(kiv::browser::urlFromPath(path)));
    if (!url.isLocalFile())
        return {};
    const QString file = url.toLocalFile();
    if (QFileInfo(file).suffix().compare(QLatin1String("swf"), Qt::CaseInsensitive) != 0)
        return {};
    return file.toStdString();
}

} // namespace

bool isMoviePath(const std::string &path) {
    return !localMoviePath(path).empty();
}

CContentBrowser::CContentBrowser(QWidget *frame, const CastviewWebViewFactory &pages,
                                 ContentMovieFactory movies)
    : m_frame(frame), m_stack(new QStackedLayout(frame)), m_movies(std::move(movies)) {
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_page = pages(frame);
    if (m_page.widget)
        m_stack->addWidget(m_page.widget);
}

CContentBrowser::~CContentBrowser() {
    m_movie.reset();
}

QWidget *CContentBrowser::movieWidget() const {
    return isShowingMovie() && m_movie ? m_movie->widget() : nullptr;
}

void CContentBrowser::navigate(const std::string &path) {
    if (const std::string movie = localMoviePath(path); !movie.empty() && playMovie(movie))
        return;
    showPage();
    m_page.browser->navigate(path);
}

void CContentBrowser::refresh() {
    if (!isShowingMovie()) {
        m_page.browser->refresh();
        return;
    }
    // Copied because a failed playMovie clears m_moviePath, and the fallback still needs the path.
    const std::string movie = m_moviePath;
    if (!playMovie(movie)) {
        showPage();
        m_page.browser->navigate(movie);
    }
}

// History belongs to the page browser, so a movie is closed first.
void CContentBrowser::back() {
    showPage();
    m_page.browser->back();
}

void CContentBrowser::forward() {
    showPage();
    m_page.browser->forward();
}

std::string CContentBrowser::currentUrl() const {
    return isShowingMovie() ? kiv::browser::urlFromPath(m_moviePath) : m_page.browser->currentUrl();
}

void CContentBrowser::setSilent(bool silent) {
    m_page.browser->setSilent(silent);
}

bool CContentBrowser::isSilent() const {
    return m_page.browser->isSilent();
}

bool CContentBrowser::playMovie(const std::string &path) {
    // The player is made for the first movie and reused by the next, until showPage or a failed
    // load drops it.
    if (!m_movie && m_movies && m_frame) {
        m_movie = m_movies(m_frame);
        if (m_movie && m_movie->widget())
            m_stack->addWidget(m_movie->widget());
    }
    // On failure the page is not brought back here; callers must follow with showPage, as navigate
    // and refresh do.
    if (!m_movie || !m_movie->widget() || !m_movie->load(path)) {
        m_movie.reset();
        m_moviePath.clear();
        return false;
    }
    m_stack->setCurrentWidget(m_movie->widget());
    // The page behind the movie must not go on playing sound or scripts.
    if (!isShowingMovie())
        m_page.browser->navigate("");
    m_moviePath = path;
    return true;
}

void CContentBrowser::showPage() {
    // A movie left loaded would go on playing behind the page.
    m_movie.reset();
    m_moviePath.clear();
    m_stack->setCurrentWidget(m_page.widget);
}

CastviewWebViewFactory contentWebViews(CastviewWebViewFactory pages, ContentMovieFactory movies) {
    // The lambda owns both factories, so it can go on making views after this call has returned.
    return [pages = std::move(pages), movies = std::move(movies)](QWidget *parent) {
        auto *frame = new QWidget(parent);
        auto browser = std::make_unique<CContentBrowser>(frame, pages, movies);
        if (!browser->isValid()) {
            // The browser goes before the frame, because it holds the page view whose widget was
            // made inside that frame.
            browser.reset();
            delete frame;
            return CastviewWebView{};
        }
        return CastviewWebView{std::move(browser), frame};
    };
}
