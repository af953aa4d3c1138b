// What the switcher's tests share: a data-folder object over folders of the
// test's own, a recording message-box seam, and a data folder the test fills
// with profiles, pages folders and the switcher's settings.
#pragma once

#include "ProfileChangerUi.h"
#include "QelProfileChangerApp.h"

#include "kivFile.h"
#include "kivcom/object.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace profilechangertest {

namespace fs = std::filesystem;

// The installed application folder of the build (bin's parent).
fs::path installedAppFolder();

// Runs the event loop until `done` holds, waking whenever the file at `path`
// or one of its folders changes; whether it holds within the time.
bool waitForFile(const fs::path &path, const std::function<bool()> &done, int timeoutMs = 30000);

// The application folder is the build's; the data folder is the test's. A
// build copies the source tree, as kivFile does, and is counted.
class FakeDataFolder final : public kiv::com::ComObject<FakeDataFolder, IDataFolderObject> {
  public:
    FakeDataFolder(std::string app, std::string data)
        : m_app(std::move(app)), m_data(std::move(data)) {}
    HRESULT initialize(LONG, BSTR, BSTR, VARIANT_BOOL *result) override;
    HRESULT isFolderExists(VARIANT_BOOL *result) override;
    HRESULT buildFolder(BSTR source, VARIANT_BOOL *result) override;
    HRESULT getPath(PathType type, BSTR *result) override;

    int builds = 0;
    std::string builtFrom;

  private:
    std::string m_app;
    std::string m_data;
};

class RecordingUi : public IProfileChangerUi {
  public:
    struct Box {
        std::string text;
        Icon icon;
        Buttons buttons;
    };
    bool messageBox(const std::string &text, Icon icon, Buttons buttons) override {
        boxes.push_back({text, icon, buttons});
        return answer;
    }

    std::vector<Box> boxes;
    bool answer = true;
};

// A data folder with the switcher's settings and a profile configuration;
// profiles and pages folders are added by the test before start().
class ProfileWorld {
  public:
    ProfileWorld();

    fs::path data() const { return m_root.path() / "data"; }
    fs::path root() const { return m_root.path(); }
    void writeSwitcherProfile(const std::string &elements);
    void writeOptions(const std::string &elements);
    void writeProfileConfig(const std::string &profilePath);
    void writeProfile(const std::string &file, const std::string &pagesPath);
    std::string profileValue(const std::string &file, const std::string &key) const;
    std::string profileConfig() const;
    bool start(const std::vector<std::string> &arguments = {});

    RecordingUi ui;
    kiv::com::ComPtr<FakeDataFolder> folder;
    std::unique_ptr<CQelProfileChangerApp> app;

  private:
    kiv::test::TempFolder m_root;
};

} // namespace profilechangertest
