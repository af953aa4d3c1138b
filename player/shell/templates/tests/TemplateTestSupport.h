// The page templates over a real application object on temporary folders:
// a context that logs into a list, and writers of the template environment,
// template projects and page sources.
#pragma once

#include "AppTestSupport.h"

#include "templates/AppPageTemplateContext.h"
#include "templates/PageTemplateManager.h"

#include <memory>
#include <string>
#include <vector>

namespace lumoratest {

// The application object's context, with the log kept for the test.
class RecordingTemplateContext : public CAppPageTemplateContext {
  public:
    // `appFolder`, when given, stands for the application folder.
    RecordingTemplateContext(CLumoraPlayer2App &app, std::vector<std::string> &log,
                             std::string appFolder = {})
        : CAppPageTemplateContext(app), m_log(log), m_appFolder(std::move(appFolder)) {}
    bool writeLog(int level, std::string_view text) override {
        m_log.push_back(std::to_string(level) + " " + std::string(text));
        return true;
    }
    std::string resolvePath(std::string_view path, int kind) const override;

  private:
    std::vector<std::string> &m_log;
    std::string m_appFolder;
};

struct EnvironmentRecord {
    std::string key;
    std::string value;
    std::string type;
    std::string alias;
};

class PageTemplateFixture : public AppFixture {
  protected:
    // A failed test shows what the manager logged.
    ~PageTemplateFixture() override;
    // Settings read, record database made.
    void start(std::string_view profileElements,
               std::string_view optionElements = "<SERVER_PORT>2000</SERVER_PORT>");
    // A manager over the application object with the profile's page folders;
    // `appFolder`, when given, stands for the application folder.
    std::unique_ptr<CPageTemplateManager> makeManager(const std::string &appFolder = {});
    void writeEnvironment(const std::vector<EnvironmentRecord> &records) const;
    // A template project below the data folder: (output, source) per page.
    void writeProject(const std::string &relative,
                      const std::vector<std::pair<std::string, std::string>> &pages) const;
    // A page source below the data folder whose TEMPLATE_SOURCE is `source`,
    // a "page" element.
    void writeSource(const std::string &relative, std::string_view source) const;
    std::string readData(const std::string &relative) const;
    // Whether a log line holds all the parts.
    bool logged(std::initializer_list<std::string_view> parts) const;

    std::vector<std::string> log;
};

} // namespace lumoratest
