// The player as the session store and the repositories see it: a profile and
// an option store in memory, the path rule over an application and a data
// folder, a record database object and, when given, a repository manager.
#pragma once

#include "server/RepositoryManager.h"
#include "server/SessionContextInterface.h"

#include "kivshell/path.h"
#include "kivtest/registry.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace servertest {

class FakeSessionContext : public CSessionContextInterface {
  public:
    FakeSessionContext(std::filesystem::path applicationFolder, std::filesystem::path dataFolder)
        : applicationFolder(std::move(applicationFolder)), dataFolder(std::move(dataFolder)) {}

    std::filesystem::path applicationFolder;
    std::filesystem::path dataFolder;
    std::map<std::string, std::string, std::less<>> profile;
    // None: the player has no option store.
    std::optional<std::map<std::string, std::int32_t, std::less<>>> options;
    kiv::com::ComPtr<ITrove> database = kiv::test::create<ITrove>("Trove2.Trove");
    // The repositories repository clients reach; none without a manager.
    CRepositoryManager *repositories = nullptr;

    std::string getProfileString(std::string_view key) const override {
        const auto found = profile.find(key);
        return found == profile.end() ? std::string() : found->second;
    }
    void setProfileString(std::string_view key, std::string_view value) override {
        profile.insert_or_assign(std::string(key), std::string(value));
    }
    std::string resolvePath(std::string_view path, int kind) const override {
        const std::filesystem::path &base =
            kind == kDataFolderKind ? dataFolder : applicationFolder;
        return kiv::shell::combine(base.string(), kiv::shell::toSlashes(path));
    }
    bool getOptionInt(std::string_view key, std::int32_t &value) const override {
        if (!options)
            return false;
        const auto found = options->find(key);
        if (found == options->end())
            return false;
        value = found->second;
        return true;
    }
    bool setOptionInt(std::string_view key, std::int32_t value) override {
        if (!options)
            return false;
        options->insert_or_assign(std::string(key), value);
        return true;
    }
    kiv::com::ComPtr<ITrove> getDatabase() const override { return database; }
    CSessionRepository *findSessionRepository(std::string_view name) const override {
        return repositories ? repositories->find(name) : nullptr;
    }
};

} // namespace servertest
