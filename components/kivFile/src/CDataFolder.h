// The folders of a program: its application folder and its per-user data
// folder, and the first-run copy that seeds the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kivFile {

// One step of a tree copy, reported as it happens.
struct CopyStep {
    enum class Kind {
        Folder,        // a folder was created
        File,          // a file was copied
        SkippedFolder, // a symbolic link to a folder, never followed
        UnreadableFolder
    };
    Kind kind;
    std::string relativePath; // below the source folder, '/'-separated
    bool succeeded;
    std::string error;
};
using CopyListener = std::function<void(const CopyStep &)>;

// Copies the tree of `source` into `destination` breadth first: the entries
// of a folder in name order, folders created as they come and visited after
// every entry of their parent. Symbolic links to folders are not followed, so
// a link loop cannot make the copy run for ever; existing files are replaced.
void copyTree(const std::filesystem::path &source, const std::filesystem::path &destination,
              const CopyListener &listener);

class CDataFolder {
  public:
    enum PathKind { PathApplication = 1, PathData = 2 };

    // moduleToken: 0 for the calling program, else a kiv::appdirs token.
    void initialize(std::int32_t moduleToken, std::string_view companyName,
                    std::string_view productName);
    bool isFolderExists() const;
    // True when this call made the data folder; every failed copy below it
    // is reported to the listener and does not change the result.
    bool buildFolder(std::string_view sourcePath, const CopyListener &listener);
    // False for an unknown kind and before initialize.
    bool getPath(int kind, std::string *path) const;

  private:
    bool m_initialized = false;
    std::string m_applicationFolder;
    std::string m_companyFolder;
    std::string m_dataFolder;
};

} // namespace kivFile
