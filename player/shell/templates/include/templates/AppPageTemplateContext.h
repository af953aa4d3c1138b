// The application object and its page manager as the page templates see
// them.
#pragma once

#include "templates/PageFolderInterface.h"
#include "templates/PageTemplateContextInterface.h"

#include <memory>

class CLumoraPlayer2App;
class CPageManager;
class CPageTemplateManager;

class CAppPageTemplateContext : public CPageTemplateContextInterface {
  public:
    explicit CAppPageTemplateContext(CLumoraPlayer2App &app) : m_app(app) {}

    std::string getProfileString(std::string_view key) const override;
    CSettingsStore *getOptionStore() const override;
    std::string resolvePath(std::string_view path, int kind) const override;
    kiv::com::ComPtr<ITrove> getDatabase() const override;
    std::string getScriptFolder() override;
    std::string getTemplateFolder() override;
    bool writeLog(int level, std::string_view text) override;
    void reportUnsaved(const std::string &path) override;

  private:
    CLumoraPlayer2App &m_app;
};

class CPageManagerFolders : public CPageFolderInterface {
  public:
    explicit CPageManagerFolders(const CPageManager &pages) : m_pages(pages) {}

    std::string getPagesFolderPath() const override;
    std::string getTemplateFolder() const override;
    int getPageKind(int command) const override;
    std::string getPagePath(int kind) const override;

  private:
    const CPageManager &m_pages;
};

// The manager of the application object's pages, not yet initialised; the
// pages folder and the page paths come from the application's page manager
// (none before it is made).
std::unique_ptr<CPageTemplateManager> createPageTemplateManager(CLumoraPlayer2App &app);
