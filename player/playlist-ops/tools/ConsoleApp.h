// What the playlist programs share: the player's application object over the
// data folder a command line names, set up as the player sets itself up, and
// the reading of a book's resource paths.
#pragma once

#include "app/LumoraPlayer2App.h"
#include "playlistops/PlayListTool.h"

#include "kivcom/comptr.h"
#include "kivshell/journal.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::playlisttools {

// A request the program refuses or that fails: exit status 1 with the text as
// the last line on standard error.
struct Refused {
    std::string text;
};

class ConsoleApp : public CLumoraPlayer2App {
  public:
    // Whether a program only reads the library or changes it.
    enum class Access { Reads, Writes };

    // `dataFolder` empty: the user's. The library's warnings and errors, and
    // with `verbose` ("--verbose") every log record, are written to standard
    // error as "log LEVEL TEXT".
    ConsoleApp(const std::string &dataFolder, bool verbose);

    std::string getBaseFolder(int kind) const override;
    bool writeLog(int level, std::string_view text) override;

    // The data folder object and the data folder, which must exist. A
    // change a killed run left there is finished or undone first. A program
    // that writes takes the folder's writer lock for the rest of the run,
    // before it reads the library: refused, naming the holder, when another
    // program holds it. It journals the change it makes as `command` from
    // then on: a kill, or a run that ends by an error, leaves the files as
    // they were.
    void openDataFolder(Access access, const std::string &command = {});
    // The change of a program that writes is done: on disk, and what it
    // replaced or deleted gone. Refused when it cannot be flushed (it is
    // then undone).
    void finishChanges();
    // The data folder's settings.
    void readSettings();
    // Record database, logger, playlist-set manager and the library as
    // initLibrary builds it, not yet the current one.
    kiv::com::ComPtr<IPlayListLibrary> buildLibrary();
    // Settings and library, the library made the current one.
    kiv::com::ComPtr<IPlayListLibrary> openLibrary();

  private:
    std::string m_dataFolder;
    int m_logLevel;
    std::unique_ptr<kiv::shell::ChangeJournal> m_changes;
};

// Progress on standard error: each text as "progress TEXT". With a
// cancel-at of N it answers true at the N-th isCancelled (counted from 1).
class ConsoleProgress : public CNullProgressDlg {
  public:
    explicit ConsoleProgress(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    bool isCancelled() override { return m_cancelAt > 0 && ++m_calls == m_cancelAt; }
    void setText(std::string_view text) override;

  private:
    int m_cancelAt;
    int m_calls = 0;
};

// Options of the form "--name VALUE" and "--flag", then the operands. Throws
// UsageError for an unknown option or a missing value.
struct UsageError {
    std::string text;
};
struct CommandLine {
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    std::string get(const std::string &name) const {
        auto found = options.find(name);
        return found == options.end() ? std::string() : found->second;
    }
    bool has(const std::string &name) const { return options.count(name) != 0; }
};
CommandLine parseCommandLine(int argc, char **argv, const std::set<std::string> &valued,
                             const std::set<std::string> &flags);

// A command line of the form "[--data DIR] [--verbose] WORD...": the data
// folder ("" for the user's), whether every log record is shown, and the
// words; none when "--data" lacks its value or no word follows.
struct CommandWords {
    std::string data;
    bool verbose = false;
    std::vector<std::string> words;
};
std::optional<CommandWords> splitDataOption(int argc, char **argv);

// Runs a program's body with the common exit statuses: 0 done, 1 refused
// or failed (the reason as the last line on standard error), 2 usage.
int runProgram(const char *name, const char *usage, const std::function<int()> &body);
// Runs `work` of a command that goes on to tell its own failure: an error it
// throws is written to standard error as runProgram writes one, and false is
// answered.
bool ranWithoutError(const char *name, const std::function<void()> &work);

// The distinct, non-empty resource paths of a book's rows, row by row and
// field by field.
std::vector<std::string> resourcePaths(CPlayListShellInterface &shell, CPlayListTool &tool,
                                       IPlayListLibrary *library, IPlayListBook *book,
                                       const std::string &type);

// The names of the regular files of a folder.
std::vector<std::string> filesOf(const std::string &folder);

} // namespace kiv::playlisttools
