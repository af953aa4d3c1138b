// The file dialogs of the editor: save as, open and the folder picker. The
// program installs QFileDialog behind this seam; tests install a fake that
// answers with a scripted path.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cueforge {

class ICueforgeWindow;

// What the editor asks of a save or open dialog. The filter is written as the
// editor's filter texts are: "description|pattern|description|pattern",
// patterns separated by ";".
struct FileDialogRequest {
    std::string title;
    std::string initialFolder;
    std::string fileName;
    std::string filter;
    // 1-based position of the filter chosen at first.
    int filterIndex = 1;
    // Appended to a typed name that has no extension, with its dot (".re").
    std::string defaultExtension;
    // Save dialogs ask before they replace an existing file.
    bool overwritePrompt = false;
};

class IFileDialogs {
  public:
    virtual ~IFileDialogs() = default;
    // The chosen path, nothing when the user cancels.
    virtual std::optional<std::string> getSaveFileName(ICueforgeWindow *owner,
                                                       const FileDialogRequest &request) = 0;
    virtual std::optional<std::string> getOpenFileName(ICueforgeWindow *owner,
                                                       const FileDialogRequest &request) = 0;
    // The files chosen at once, in the dialog's order; empty when the user
    // cancels.
    virtual std::vector<std::string> getOpenFileNames(ICueforgeWindow *owner,
                                                      const FileDialogRequest &request) = 0;
    // The chosen folder, "" when the user cancels.
    virtual std::string getExistingDirectory(ICueforgeWindow *owner, const std::string &title) = 0;
};

} // namespace cueforge
