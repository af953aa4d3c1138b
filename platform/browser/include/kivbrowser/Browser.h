// A web browser as the programs drive it: navigate, refresh, back, forward,
// the URL shown, and a silent mode in which pages cannot raise dialogs. The
// Qt WebEngine implementation is WebBrowser (kivbrowser/WebBrowser.h); tests
// use RecordingBrowser (kivbrowser/RecordingBrowser.h). Texts are UTF-8.
#pragma once

#include <string>

namespace kiv::browser {

class IBrowser {
  public:
    virtual ~IBrowser() = default;

    // Loads a page path or URL, as urlFromPath turns it into a URL.
    virtual void navigate(const std::string &path) = 0;
    // Loads the current page again. Without one, nothing happens.
    virtual void refresh() = 0;
    // Move in the history; at its end nothing happens.
    virtual void back() = 0;
    virtual void forward() = 0;
    // The URL of the page shown (or being loaded); "" before the first navigation.
    virtual std::string currentUrl() const = 0;
    // Silent: the page's alert, confirm and prompt show nothing and answer at
    // once (confirm and prompt as cancelled), and a file input chooses
    // nothing, so no page can block the program.
    virtual void setSilent(bool silent) = 0;
    virtual bool isSilent() const = 0;
};

// The URL a page path stands for: "" is "about:blank"; a text with a URL
// scheme ("http://h/p.html", "file:///x", "about:blank") stays as it is;
// anything else is a local path, stored form ("\" separators) or not, and
// becomes a file URL.
std::string urlFromPath(const std::string &path);

} // namespace kiv::browser
