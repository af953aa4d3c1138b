// The decisions of the link-movie wizard, apart from its window: the checks
// of its pages, the names it proposes, the texts of its summary, and what
// "完了" does with the files. The wizard window (frmWizard) only shows the
// pages and calls these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shell {
class Clock;
}

namespace cueforge {

class ICueforgeWindow;

// A page check that failed: the message and the object name of the box that
// takes the focus ("" for none).
struct PageFailure {
    std::string message;
    std::string focus;
    friend bool operator==(const PageFailure &, const PageFailure &) = default;
};

// The boxes of the file settings page.
struct FileSettings {
    std::string parentFolder;
    std::string title;
    std::string playListFileName;
    std::string folder;
    bool folderExists = false;
};

// One entry of the source list: a file name and its folder.
struct ImportEntry {
    std::string name;
    std::string folder;
};

// What the wizard hands its caller.
struct WizardResults {
    bool Finished = false;
    std::string Folder;
    std::string saveFileName;
    std::string Title;
    std::string Author;
    std::string Genre;
    int gatherX = 1;
    int gatherY = 1;
    int namingMethod = 1;
};

// One file "完了" copies.
struct CopyStep {
    std::string source;
    std::string target;
    friend bool operator==(const CopyStep &, const CopyStep &) = default;
};

namespace wizard {

// The file settings page; the first failing check, in order. The title
// check reads every "*.xml" and "*.lm" file directly in the parent folder
// as a link-movie list; a file that does not read is passed over.
std::optional<PageFailure> checkFileSettings(const FileSettings &settings);
// Whether a list directly in the folder already carries the title.
bool titleInUse(const std::string &parentFolder, const std::string &title);
// The source files page: the message of the last failing entry.
std::optional<PageFailure> checkSourceFiles(const std::vector<ImportEntry> &entries);
// The default parameters page.
std::optional<PageFailure> checkDefaultParameters(const std::string &author,
                                                  const std::string &genre);

// The title with each of \ / : * ? < > | replaced by a blank.
std::string sanitizeTitle(std::string_view title);
// The file name proposed for a title: the sanitised title and ".lm".
std::string proposedFileName(std::string_view title);
// "リンクムービー" and the local time of the clock as yyyymd followed by
// hhmmss.
std::string defaultTitle(const kiv::shell::Clock &clock);
// The parent folder proposed on the file settings page: the data folder
// joined with the profile's link-movie folder.
std::string defaultParentFolder();

// Alignment option k (0 to 8): gatherX = k mod 3, gatherY = k div 3, and
// the summary's text for it.
int gatherXOf(int option);
int gatherYOf(int option);
int optionOf(int gatherX, int gatherY);
std::string gatherText(int option);
// The summary's text for the naming method.
std::string namingText(int namingMethod);

// The folder and the name with one "/" between them, unless the folder
// already ends with a separator.
std::string joinPath(const std::string &folder, const std::string &name);

// The results "完了" records from the boxes.
WizardResults results(const FileSettings &settings, const std::string &author,
                      const std::string &genre, int gatherX, int gatherY, int namingMethod);
// The copies "完了" makes, in list order: each entry into the storage
// folder, except an entry that already lies there.
std::vector<CopyStep> copyPlan(const std::vector<ImportEntry> &entries,
                               const std::string &storageFolder);
// Makes the storage folder (one level, unless it is to exist already) and
// copies the files, each through a temporary file renamed into place. The
// first failure stops it: the message names the path and the system's
// reason. Files copied before it stay.
std::optional<std::string> finish(const std::string &storageFolder, bool folderExists,
                                  const std::vector<CopyStep> &plan);

// The rest of the run once the wizard has finished: a new "LinkMovie"
// document in the shown window, filled from the storage folder and saved to
// the chosen file. True exactly when the save succeeded.
bool buildAndSave(ICueforgeWindow &frm, const WizardResults &results);

} // namespace wizard
} // namespace cueforge
