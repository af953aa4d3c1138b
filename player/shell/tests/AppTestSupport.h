// An application object over a temporary application folder and a temporary
// data folder, with the real data-folder object, for the tests of the
// player's shell.
#pragma once

#include "app/LumoraPlayer2App.h"
#include "support/FailingFileResources.h"
#include "support/RecordingLogging.h"

#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace lumoratest {

// The application folder every test shares: the shipped schemes and playlist
// settings under a temporary folder. The data-folder object takes it from
// the module whose token the application object is given.
struct ApplicationFolder {
    std::filesystem::path path;
    std::int32_t token = 0;
};
const ApplicationFolder &applicationFolder();

// What the recording logger factory of the tests' components saw; cleared by
// each fixture.
RecordingLog &recordingLog();
// Which file resource of the tests' failing factory fails.
FailingFileResources &failingFileResources();

class AppFixture : public ::testing::Test {
  protected:
    AppFixture();
    ~AppFixture() override;

    // The folders the application object answers.
    const std::filesystem::path &appFolder() const { return applicationFolder().path; }
    std::filesystem::path dataFolder() const { return m_data.path() / "KIV" / "Lumora"; }
    // A text file below the data folder.
    void writeData(const std::string &relative, std::string_view text) const {
        kiv::test::writeFile(dataFolder() / relative, text);
    }
    // The option file, profile configuration and a profile made of the given
    // elements (inner markup of the profile record).
    void writeSettings(std::string_view profileElements,
                       std::string_view optionElements = "<SERVER_PORT>2100</SERVER_PORT>");

    std::unique_ptr<CLumoraPlayer2App> app;

  private:
    kiv::test::TempFolder m_data;
    kiv::test::ScopedEnv m_dataHome;
};

} // namespace lumoratest
