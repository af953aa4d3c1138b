/*
 * Sets up the player's application object for a command-line run, reads the command line and turns
 * failures into exit statuses. A program runs its body inside runProgram: it parses the options,
 * makes a ConsoleApp, then calls openDataFolder, openLibrary and, after a change, finishChanges.
 * The steps report failure by throwing Refused or UsageError, which runProgram catches. The
 * journal in m_changes ties openDataFolder to finishChanges.
 */
#include "ConsoleApp.h"

#include "playlistops/LibraryNodes.h"
#include "playlistops/ParameterFieldIndexesFactory.h"
#include "playlistops/RestoreObjects.h"

#include "kivcom/com.h"
#include "kivshell/folder.h"

#include <cstdio>
#include <filesystem>
#include <set>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace kiv::playlisttools {

// The folder is made absolute here, so a later change of working directory does not move it. An
// empty name stays empty, which getBaseFolder reads as "use the player's own folder". "/a/b/"
// becomes "/a/b", while "/" alone is kept by the size check.
ConsoleApp::ConsoleApp(const std::string &dataFolder, bool verbose)
    : m_dataFolder(dataFolder.empty()
                       ? std::string()
                       : std::filesystem::absolute(dataFolder).lexically_normal().string()),
      m_logLevel(verbose ? 0 : 3) {
    // A trailing separator would make every path below it differ.
    while (m_dataFolder.size() > 1 && m_dataFolder.back() == '/')
        m_dataFolder.pop_back();
}

std::string ConsoleApp::getBaseFolder(int kind) const {
    if (kind == BaseData && !m_dataFolder.empty())
        return m_dataFolder;
    return CLumoraPlayer2App::getBaseFolder(kind);
}

bool ConsoleApp::writeLog(int level, std::string_view text) {
    // The threshold limits only what reaches standard error: with 3, a record of level 2 is not
    // printed, but the base class still gets it. The explicit length is needed because a
    // string_view need not end in a null.
    if (level >= m_logLevel)
        std::fprintf(stderr, "log %d %.*s\n", level, int(text.size()), text.data());
    return CLumoraPlayer2App::writeLog(level, text);
}

void ConsoleApp::openDataFolder(Access access, const std::string &command) {
    if (!createDataFolderObject(0))
        throw Refused{"kivFile.DataFolderObject cannot be created"};
    const std::string dataFolder = getBaseFolder(BaseData);
    std::error_code ec;
    if (dataFolder.empty() || !std::filesystem::is_directory(dataFolder, ec))
        throw Refused{"the data folder " + dataFolder + " does not exist"};
    // A change of the library a kill cut short is finished or undone before
    // anything reads the library; its temporary folders go too: nothing else
    // takes them away.
    for (const std::string &line : kiv::shell::recoverChanges(dataFolder))
        writeLog(3, "the data folder: " + line);
    PlayListTool::removeTemporaryLeftovers();
    // A reader stops here without lock or journal, so m_changes stays null and finishChanges does
    // nothing for it.
    if (access == Access::Reads)
        return;
    std::string refusal;
    if (!takeWriterLock(&refusal))
        throw Refused{refusal};
    // The journal starts only once the lock is held, so a refused run never opens one.
    m_changes = std::make_unique<kiv::shell::ChangeJournal>(dataFolder, command);
}

void ConsoleApp::finishChanges() {
    if (m_changes && !m_changes->commit())
        throw Refused{"the changes could not be flushed to disk; they are undone"};
}

void ConsoleApp::readSettings() {
    if (!loadSettings())
        throw Refused{"the settings of " + getBaseFolder(BaseData) + " cannot be read"};
}

// Leaves the current library as it was; openLibrary is what makes the new one current. Settings
// must have been read before this is called.
ComPtr<IPlayListLibrary> ConsoleApp::buildLibrary() {
    if (!createDatabase())
        throw Refused{"the record database cannot be created"};
    createLogger();
    createPlayListSetManager();
    ComPtr<IPlayListLibrary> library = initLibrary();
    if (!library)
        throw Refused{"the playlist library cannot be built"};
    return library;
}

ComPtr<IPlayListLibrary> ConsoleApp::openLibrary() {
    readSettings();
    ComPtr<IPlayListLibrary> library = buildLibrary();
    setLibrary(library.get());
    return library;
}

void ConsoleProgress::setText(std::string_view text) {
    std::fprintf(stderr, "progress %.*s\n", int(text.size()), text.data());
}

// A valued option takes the next argument as it stands, even one that starts with "--": "--title
// --x" gives the title "--x". When an option is repeated, the last value wins. An argument with a
// single dash is an operand.
CommandLine parseCommandLine(int argc, char **argv, const std::set<std::string> &valued,
                             const std::set<std::string> &flags) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // The first step skips the "--" itself; everything after it is an operand, whatever it
            // looks like.
            for (++i; i < argc; ++i)
                line.operands.emplace_back(argv[i]);
            break;
        }
        if (!arg.starts_with("--")) {
            line.operands.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        if (flags.count(name)) {
            line.options[name] = "";
        } else if (valued.count(name)) {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            line.options[name] = argv[++i];
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    return line;
}

// Options are taken only from the front, so "--data D list --verbose" gives data "D" and the words
// "list" and "--verbose". argc must be at least 1, since the words start after the program name.
std::optional<CommandWords> splitDataOption(int argc, char **argv) {
    CommandWords line{{}, false, std::vector<std::string>(argv + 1, argv + argc)};
    while (!line.words.empty() && (line.words[0] == "--data" || line.words[0] == "--verbose")) {
        std::size_t taken = 1;
        if (line.words[0] == "--verbose") {
            line.verbose = true;
        } else {
            if (line.words.size() < 2)
                return std::nullopt;
            line.data = line.words[1];
            taken = 2;
        }
        line.words.erase(line.words.begin(), line.words.begin() + taken);
    }
    if (line.words.empty())
        return std::nullopt;
    return line;
}

namespace {

void reportComError(const char *name, const kiv::com::ComError &e) {
    std::fprintf(stderr, "%s: %s (%s)\n", name, e.what(), kiv::com::formatHresult(e.hr()).c_str());
}

} // namespace

// Refused and UsageError do not derive from std::exception, so they pass through to the caller and
// still set the exit status in runProgram.
bool ranWithoutError(const char *name, const std::function<void()> &work) {
    try {
        work();
        return true;
    } catch (const kiv::com::ComError &e) {
        reportComError(name, e);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    return false;
}

// COM objects must live inside `body`, so that they are released before CoUninitialize. A status
// the body returns is passed on unchanged, such as the 3 of a cancelled export.
int runProgram(const char *name, const char *usage, const std::function<int()> &body) {
    CoInitialize(nullptr);
    int status = 1;
    try {
        status = body();
    } catch (const UsageError &e) {
        std::fprintf(stderr, "%s: %s\n%s", name, e.text.c_str(), usage);
        status = 2;
    } catch (const Refused &e) {
        // Buffered output goes out first, so the reason stays the last line when both streams
        // share one terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.text.c_str());
        status = 1;
    } catch (const kiv::com::ComError &e) {
        reportComError(name, e);
        status = 1;
    }
    std::fflush(stdout);
    CoUninitialize();
    return status;
}

std::vector<std::string> resourcePaths(CPlayListShellInterface &shell, CPlayListTool &tool,
                                       IPlayListLibrary *library, IPlayListBook *book,
                                       const std::string &type) {
    std::vector<std::string> paths;
    CParameterFieldIndexesFactory factory(shell);
    const std::vector<int> *positions = factory.getFieldIndexes(type);
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(library, book, CPlayListTool::ParameterChapter);
    // A type without field positions, or a book without the parameter chapter, gives an empty
    // list, not an error.
    if (!positions || !chapter)
        return paths;
    std::set<std::string> seen;
    // insert copies the path into `seen`, so moving it afterwards is harmless. The order of first
    // use is kept: a, "", b, a gives a, b.
    for (std::string &path : kiv::playlistops::fieldValues(chapter.get(), *positions))
        if (!path.empty() && seen.insert(path).second)
            paths.push_back(std::move(path));
    return paths;
}

std::vector<std::string> filesOf(const std::string &folder) {
    return kiv::shell::listFolder(folder, kiv::shell::FolderEntries::Files);
}

} // namespace kiv::playlisttools
