// The application object of the playlist command-line tools: the player's
// own over the data folder a command line names, with its log on standard
// error as "log LEVEL TEXT".
#pragma once

#include "app/LumoraPlayer2App.h"

#include <cstdio>
#include <filesystem>
#include <string>

class CDataFolderApp : public CLumoraPlayer2App {
  public:
    // An empty folder means the user's data folder.
    explicit CDataFolderApp(const std::string &dataFolder)
        : m_dataFolder(dataFolder.empty()
                           ? std::string()
                           : std::filesystem::absolute(dataFolder).lexically_normal().string()) {}

    std::string getBaseFolder(int kind) const override {
        if (kind == BaseData && !m_dataFolder.empty())
            return m_dataFolder;
        return CLumoraPlayer2App::getBaseFolder(kind);
    }
    bool writeLog(int level, std::string_view text) override {
        std::fprintf(stderr, "log %d %.*s\n", level, int(text.size()), text.data());
        return CLumoraPlayer2App::writeLog(level, text);
    }

    // Makes the data-folder object and checks the data folder; "" when it
    // is there, else why not.
    std::string openDataFolder() {
        if (!createDataFolderObject(0))
            return "kivFile.DataFolderObject cannot be created";
        const std::string folder = getBaseFolder(BaseData);
        std::error_code ec;
        if (folder.empty() || !std::filesystem::is_directory(folder, ec))
            return "the data folder " + folder + " does not exist";
        return {};
    }

    // Settings, record database, logger and library, as the player builds
    // them at start-up; "" when the library stands, else what failed.
    std::string openLibrary(kiv::com::ComPtr<IPlayListLibrary> &library) {
        const std::string folder = getBaseFolder(BaseData);
        if (!loadSettings())
            return "the settings of " + folder + " cannot be read";
        if (!createDatabase())
            return "the record database cannot be created";
        createLogger();
        createPlayListSetManager();
        library = initLibrary();
        if (!library)
            return "the playlist library cannot be built";
        setLibrary(library.get());
        return {};
    }

  private:
    std::string m_dataFolder;
};
