// What the editor's benchmarks set up before they touch a document.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "PlayList.h"

namespace kiv::bench {

// An application folder under dir with the tree's editor and playlist
// settings, and a data home beside it, as the editor finds them at start.
inline void prepareEditorFolders(const std::filesystem::path &dir) {
    namespace fs = std::filesystem;
    const fs::path app = dir / "app";
    fs::create_directories(app / "Settings");
    for (const char *folder : {"Cueforge", "PlayList"})
        fs::copy(fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / folder, app / "Settings" / folder,
                 fs::copy_options::recursive);
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    cueforge::PlayList::setApplicationFolder(app.string());
}

} // namespace kiv::bench
