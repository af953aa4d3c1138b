/*
 * Turns page and browsing commands into navigation of one browser and reports whether those
 * commands are available. Page addresses are fetched from the application's page manager at each
 * use, so a missing manager ends in an empty address rather than an error. An id is matched
 * against the three browsing commands first, then mapped to a page kind; a kind outside 1 to 15 is
 * left to the next command target.
 */
#include "frame/LumoraPlayer2View.h"

#include "app/LumoraPlayer2App.h"
#include "frame/CommandUI.h"
#include "kivbrowser/Browser.h"
#include "pages/PageManager.h"

namespace {

constexpr int RefreshCommand = 32796;
constexpr int BackCommand = 32829;
constexpr int ForwardCommand = 32830;
constexpr int StartupKind = 1;
constexpr int LastStandardKind = 6;
constexpr int LastPageKind = 15;

} // namespace

CLumoraPlayer2View::CLumoraPlayer2View(CLumoraPlayer2App &app, kiv::browser::IBrowser &browser)
    : m_app(app), m_browser(browser) {}

void CLumoraPlayer2View::OnInitialUpdate() {
    const CPageManager *pages = m_app.getPageManager();
    const std::string url = pages ? pages->getPagePath(StartupKind) : std::string();
    // Silent mode comes first so that the start-up page already loads under it.
    m_browser.setSilent(true);
    navigate(url);
}

void CLumoraPlayer2View::showPage(int kind) {
    const CPageManager *pages = m_app.getPageManager();
    const std::string url = pages ? pages->getPagePath(kind) : std::string();
    if (url.empty())
        m_app.writeLog(1, "CLumoraPlayer2View: page " + std::to_string(kind) +
                              " has no path; showing an empty page");
    navigate(url);
}

bool CLumoraPlayer2View::onCommand(int id) {
    switch (id) {
    case RefreshCommand:
        m_browser.refresh();
        return true;
    case BackCommand:
        m_browser.back();
        return true;
    case ForwardCommand:
        m_browser.forward();
        return true;
    default:
        break;
    }
    const int kind = CPageManager::getPageKind(id);
    if (kind < StartupKind || kind > LastPageKind)
        return false;
    // An empty address is still navigated to, so the command counts as handled.
    showPage(kind);
    return true;
}

bool CLumoraPlayer2View::onUpdateCmdUI(CCommandUI &ui) const {
    const int id = ui.getID();
    if (id == RefreshCommand || id == BackCommand || id == ForwardCommand) {
        ui.Enable(true);
        return true;
    }
    const int kind = CPageManager::getPageKind(id);
    if (kind < StartupKind || kind > LastPageKind)
        return false;
    const CPageManager *pages = m_app.getPageManager();
    // Returning true claims the id, which stops the routing with the item disabled.
    if (!pages) {
        ui.Enable(false);
        return true;
    }
    if (kind <= LastStandardKind) {
        ui.Enable(pages->isPageAllowed(kind) && !pages->getPagePath(kind).empty());
        return true;
    }
    // Custom pages show their caption; their permission only decides whether
    // they are in the menu at all.
    const std::string path = pages->getPagePath(kind);
    // Without a caption the item keeps its own text but is disabled, even when the page has a
    // path.
    const std::string caption = pages->getCaption(kind, true);
    if (!caption.empty())
        ui.SetText(caption);
    ui.Enable(!path.empty() && !caption.empty());
    return true;
}

std::string CLumoraPlayer2View::getLocationURL() const {
    return m_browser.currentUrl();
}

void CLumoraPlayer2View::navigate(const std::string &url) {
    m_browser.navigate(url);
}
