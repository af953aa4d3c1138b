// The application object's add-in commands: the manager made at start-up
// over the application's profile, option store, path rule and log.
#include "app/LumoraPlayer2App.h"

#include "addin/AddInHostInterface.h"
#include "addin/ProcessCommandManager.h"
#include "settings/SettingsStore.h"

namespace {

constexpr int AddInFirstId = 32888;
constexpr int AddInEndId = 32898;

class ApplicationAddInHost final : public CAddInHostInterface {
  public:
    explicit ApplicationAddInHost(CLumoraPlayer2App &app) : m_app(app) {}
    std::string getProfileString(std::string_view key) const override {
        return m_app.getProfileString(key);
    }
    bool getProfileBool(std::string_view key) const override { return m_app.getProfileBool(key); }
    std::string resolvePath(std::string_view path, int kind) const override {
        return m_app.resolvePath(path, kind);
    }
    bool getOptionString(std::string_view key, std::string &value) const override {
        const CSettingsStore *options = m_app.getOptionStore();
        return options && options->getString(key, value);
    }
    // The main window keeps the capture-device choice while it exists.
    void saveCaptureChoice() override {
        if (CDisplayOutputInterface *output = m_app.getDisplayOutput())
            output->saveCaptureChoice();
    }
    void writeLog(int level, std::string_view text) override { m_app.writeLog(level, text); }

  private:
    CLumoraPlayer2App &m_app;
};

// The manager together with the host it reads through.
class ApplicationAddIns final : public CProcessCommandManager {
  public:
    explicit ApplicationAddIns(std::unique_ptr<ApplicationAddInHost> host)
        : CProcessCommandManager(*host), m_host(std::move(host)) {}
    ~ApplicationAddIns() override { clear(); }

  private:
    std::unique_ptr<ApplicationAddInHost> m_host;
};

} // namespace

void CLumoraPlayer2App::createProcessCommandManager() {
    auto manager =
        std::make_unique<ApplicationAddIns>(std::make_unique<ApplicationAddInHost>(*this));
    manager->initialize(AddInFirstId, AddInEndId);
    m_processCommandManager = std::move(manager);
}
