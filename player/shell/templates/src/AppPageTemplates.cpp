// The application object's part in the page templates: the view of it the
// manager takes, and the manager made and initialised at start-up.
#include "templates/AppPageTemplateContext.h"
#include "templates/PageTemplateManager.h"

#include "app/LumoraPlayer2App.h"
#include "pages/PageManager.h"

// Like the methods after it, this asks the application at each call and keeps no copy, so a later
// change in the application shows at once.
std::string CAppPageTemplateContext::getProfileString(std::string_view key) const {
    return m_app.getProfileString(key);
}

CSettingsStore *CAppPageTemplateContext::getOptionStore() const {
    return m_app.getOptionStore();
}

std::string CAppPageTemplateContext::resolvePath(std::string_view path, int kind) const {
    return m_app.resolvePath(path, kind);
}

kiv::com::ComPtr<ITrove> CAppPageTemplateContext::getDatabase() const {
    return m_app.getDatabase();
}

std::string CAppPageTemplateContext::getScriptFolder() {
    return m_app.getScriptFolder();
}

std::string CAppPageTemplateContext::getTemplateFolder() {
    return m_app.getTemplateFolder();
}

bool CAppPageTemplateContext::writeLog(int level, std::string_view text) {
    return m_app.writeLog(level, text);
}

// Replaces the interface's default, which only logs, and names the page template manager as the
// source of the report.
void CAppPageTemplateContext::reportUnsaved(const std::string &path) {
    m_app.reportUnsaved("CPageTemplateManager", path);
}

std::string CPageManagerFolders::getPagesFolderPath() const {
    return m_pages.getPagesFolderPath();
}

std::string CPageManagerFolders::getTemplateFolder() const {
    return m_pages.getTemplateFolder();
}

// Called on the class, not on m_pages: the kind follows from the command alone, whereas
// getPagePath needs the manager object.
int CPageManagerFolders::getPageKind(int command) const {
    return CPageManager::getPageKind(command);
}

std::string CPageManagerFolders::getPagePath(int kind) const {
    return m_pages.getPagePath(kind);
}

std::unique_ptr<CPageTemplateManager> createPageTemplateManager(CLumoraPlayer2App &app) {
    // Stays null while the application has no page manager, and is passed on that way.
    std::unique_ptr<CPageFolderInterface> pages;
    if (const CPageManager *pageManager = app.getPageManager())
        pages = std::make_unique<CPageManagerFolders>(*pageManager);
    // Both adapters hold plain references, so the application and its page manager must outlive
    // the manager returned here, which owns the adapters but not what they refer to.
    return std::make_unique<CPageTemplateManager>(std::make_unique<CAppPageTemplateContext>(app),
                                                  std::move(pages));
}
