// wizardscript archive|restore|convert --data DIR [--profile KEY=VALUE]...
//              [--mylist TYPE/TITLE] [--run] [SCRIPT|-]
//
// Runs a wizard's controller without a window over the playlist library of
// the data folder DIR, built as mopengine builds it and then normalised as
// the player does. The script (standard input for "-" or when none is named)
// presses the buttons and fills the pages, one line each:
//
//   next | back | finish | cancel | show
//   kind N                 archive page 0: the selection kind
//   operation N            archive page 2
//   file [TEXT]            archive page 2, restore page 0: the file edit
//   browse TEXT            the same through the file dialog, answered TEXT
//   check PATH | uncheck PATH
//                          tree pages: item texts from the root joined by "/"
//   edit ROWS CHOICE [NAME]
//                          restore page 2: rows from 1 joined by ","; the
//                          method dialog with that choice, then OK
//   title [TEXT]           convert page 0
//
// Output lines, fields joined by a tab, a line feed inside a text as "\n":
// "page N B" at the start and after next, back or a refused finish;
// "message TEXT" per message box; for show the page's contents ("item DEPTH
// STATE TEXT", "row N C0 C1 C2 C3 C4", "problem TEXT", "kind N",
// "operation N", "file TEXT", "title TEXT"); after Finish "finished 12325"
// and the results ("book TYPE NAMESPACE TITLE"..., "operation N", "file
// TEXT"; "entry TYPE NAMESPACE TITLE METHOD NEWTITLE"...; "title TEXT");
// after cancel "cancelled". The data folder is only read (but for --run);
// extraction folders of a restore are removed at the end.
//
// With --run (archive only) a finished archive wizard's results go to the
// playlist tool's archive as the My List dialog hands them over, and its
// result follows as "archive R" (0 done, 1 cancelled, 2 failed). Operations
// 1 and 2 then delete the chosen books' files from the data folder; my lists
// whose rows named a deleted album are changed in memory only.
//
// Exit status: 0; 1 after "error TEXT"; 2 for a usage error, a library that
// cannot be built, or "invalid LINE" for a line the page cannot take.
#include "VJLibrarySetUp.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/PlayListTool.h"
#include "playlistops/RestoreObjects.h"
#include "wizards/ArchiveWizard.h"
#include "wizards/ConvertAlbumWizard.h"
#include "wizards/RestoreWizard.h"

#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"
#include "kivshell/path.h"
#include "kivshell/writerlock.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::ComPtr;

namespace {

constexpr const char *Usage =
    "usage: wizardscript archive|restore|convert --data DIR [--profile KEY=VALUE]...\n"
    "                    [--mylist TYPE/TITLE] [--run] [SCRIPT|-]\n";

struct UsageError {
    std::string text;
};
struct Invalid {
    std::string line;
};
struct Failure {
    std::string text;
};

std::string field(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

void print(std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view each : fields) {
        if (!first)
            std::cout << '\t';
        std::cout << field(each);
        first = false;
    }
    std::cout << '\n';
}

std::optional<int> number(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The player's shell around the library of the data folder, for the
// playlist tool and the restore stages.
class ScriptShell : public CPlayListShellInterface {
  public:
    ScriptShell(std::string dataFolder, std::map<std::string, std::string, std::less<>> profile)
        : m_dataFolder(kiv::shell::normalize(dataFolder)), m_profile(std::move(profile)),
          m_applicationFolder(kiv::appdirs::applicationFolder()),
          m_library(m_dataFolder, kiv::shell::combine(m_applicationFolder, "Settings/PlayList"),
                    [this](std::string_view key) { return getProfileString(key); }) {
        VARIANT_BOOL normalised = VARIANT_FALSE;
        kiv::com::check(m_library.playList->nomalizePlayList(
            m_library.library.get(), m_library.creationParameters.get(), &normalised));
    }

    IPlayListLibrary *library() const { return m_library.library.get(); }

    std::string getProfileString(std::string_view key) const override {
        auto it = m_profile.find(key);
        return it == m_profile.end() ? std::string() : it->second;
    }
    bool getProfileBool(std::string_view key) const override {
        const std::string value = getProfileString(key);
        return value == "1" || value == "true" || value == "TRUE";
    }
    std::int32_t getProfileInt(std::string_view key) const override {
        return number(getProfileString(key)).value_or(0);
    }
    std::uint32_t getProfileColor(std::string_view key) const override {
        const std::string value = getProfileString(key);
        if (value.size() != 7 || value[0] != '#')
            return 0;
        const std::uint32_t rgb = std::uint32_t(std::stoul(value.substr(1), nullptr, 16));
        return (rgb >> 16 & 0xff) | (rgb & 0xff00) | (rgb & 0xff) << 16;
    }
    std::string resolvePath(std::string_view path, int kind) const override {
        if (path.starts_with("http://"))
            return std::string(path);
        std::string base = getBaseFolder(kind);
        if (path.starts_with("rsc://")) {
            path.remove_prefix(6);
            base = getBaseFolder(3);
        }
        return kiv::shell::combine(base, path);
    }
    std::string getBaseFolder(int kind) const override {
        if (kind == 2)
            return m_dataFolder;
        if (kind == 3)
            return kiv::shell::combine(m_applicationFolder, getProfileString("RESOURCE_PATH"));
        return m_applicationFolder;
    }
    ComPtr<ITrove> getDatabase() const override { return m_library.database; }
    ComPtr<_kivVJPlayList> getVJPlayList() const override { return m_library.playList; }
    ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
        return m_library.namedParameterMaps;
    }
    ComPtr<_VJPLCreationParameter> getCreationParameter(std::string_view typeName) const override {
        return m_library.creationParameter(typeName);
    }
    ComPtr<_VJPLCreationParameters> getCreationParameters() const override {
        return m_library.creationParameters;
    }
    // No book file is imported (an archive only exports), so no attribute
    // schemes are loaded.
    ComPtr<_kivVJSchemaNamedMap> getSchemaNamedMap() const override { return nullptr; }
    // No file resources: nothing is counted or swept (the library is built
    // without their references).
    ComPtr<_kivVJFileResource> getFileResource(std::string_view) const override { return nullptr; }
    bool writeLog(int level, std::string_view text) override {
        std::cerr << "log " << level << ' ' << text << '\n';
        return true;
    }
    void beginOperation() override {}
    void endOperation() override {}

  private:
    std::string m_dataFolder;
    std::map<std::string, std::string, std::less<>> m_profile;
    std::string m_applicationFolder;
    kiv::server::VJLibrarySetUp m_library;
};

struct Line {
    std::string text;
    std::string word;
    std::string rest; // after the word and one blank
    bool hasRest = false;
};

Line parse(const std::string &text) {
    Line line{text, text, {}, false};
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos) {
        line.word = text.substr(0, blank);
        line.rest = text.substr(blank + 1);
        line.hasRest = true;
    }
    return line;
}

Wizard::Messenger printingMessenger() {
    return [](const std::string &text) { print({"message", text}); };
}

// The item of a path of texts from a root; the first match at each level.
CheckTreeCtrl::Item findItem(const CCheckTreeModel &tree, const std::string &path) {
    CheckTreeCtrl::Item found = CheckTreeCtrl::NullItem;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        const std::string part =
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        CheckTreeCtrl::Item next = CheckTreeCtrl::NullItem;
        for (CheckTreeCtrl::Item child : tree.getChildren(found))
            if (tree.getText(child) == part) {
                next = child;
                break;
            }
        if (next == CheckTreeCtrl::NullItem)
            return next;
        found = next;
        if (slash == std::string::npos)
            return found;
        from = slash + 1;
    }
}

void showTree(const CCheckTreeModel &tree) {
    tree.forEach([&](CheckTreeCtrl::Item item, int depth) {
        int state = 0;
        tree.getCheck(item, state);
        print({"item", std::to_string(depth), std::to_string(state), tree.getText(item)});
    });
}

bool checkLine(CCheckTreeModel &tree, const Line &line) {
    if ((line.word != "check" && line.word != "uncheck") || !line.hasRest)
        return false;
    const CheckTreeCtrl::Item item = findItem(tree, line.rest);
    if (item == CheckTreeCtrl::NullItem)
        return false;
    tree.setCheck(item, line.word == "check" ? 1 : 0);
    return true;
}

// What every wizard's script shares: the buttons and the page lines.
class Runner {
  public:
    virtual ~Runner() = default;
    virtual CWizardController &controller() = 0;
    // A page line; false when the page cannot take it.
    virtual bool pageLine(const Line &line) = 0;
    virtual void show() = 0;
    virtual void results() = 0;

    // True when the script goes on.
    bool run(const std::string &text) {
        const Line line = parse(text);
        CWizardController &wizard = controller();
        if (line.text == "next" || line.text == "back") {
            line.text == "next" ? wizard.next() : wizard.back();
            printPage();
        } else if (line.text == "finish") {
            if (!(wizard.buttons() & Wizard::ButtonFinish))
                throw Invalid{text};
            if (!wizard.finish()) {
                printPage();
                return true;
            }
            print({"finished", std::to_string(Wizard::IdFinish)});
            wizard.close();
            results();
            return false;
        } else if (line.text == "cancel") {
            wizard.close();
            print({"cancelled"});
            return false;
        } else if (line.text == "show") {
            show();
        } else if (!pageLine(line)) {
            throw Invalid{text};
        }
        return true;
    }
    void printPage() {
        print({"page", std::to_string(controller().activePage()),
               std::to_string(controller().buttons())});
    }
};

class ArchiveRunner : public Runner {
  public:
    // `shell` given: Finish runs the archive over its library.
    ArchiveRunner(IPlayListLibrary *library, ScriptShell *shell)
        : m_wizard(printingMessenger()), m_shell(shell) {
        m_wizard.setLibrary(library);
    }
    CWizardController &controller() override { return m_wizard; }
    bool pageLine(const Line &line) override {
        switch (m_wizard.activePage()) {
        case CArchiveWizardDlg::MethodPage:
            if (line.word == "kind" && line.hasRest) {
                const std::optional<int> kind = number(line.rest);
                if (!kind || *kind < 0 || *kind > 3)
                    return false;
                m_wizard.setMethod(*kind);
                return true;
            }
            return false;
        case CArchiveWizardDlg::PlayListPage:
            return checkLine(m_wizard.tree(), line);
        case CArchiveWizardDlg::FilePage:
            if (line.word == "operation" && line.hasRest) {
                const std::optional<int> operation = number(line.rest);
                if (!operation || *operation < 0 || *operation > 2)
                    return false;
                m_wizard.setOperation(*operation);
                return true;
            }
            if (!m_wizard.isFileNameEnabled())
                return false;
            if (line.word == "file") {
                m_wizard.setArchiveFileName(line.rest);
                return true;
            }
            if (line.word == "browse" && line.hasRest) {
                m_wizard.setArchiveFileName(line.rest);
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    void show() override {
        switch (m_wizard.activePage()) {
        case CArchiveWizardDlg::MethodPage:
            print({"kind", std::to_string(m_wizard.getMethod())});
            break;
        case CArchiveWizardDlg::PlayListPage:
            showTree(m_wizard.tree());
            break;
        default:
            print({"operation", std::to_string(m_wizard.getOperation())});
            print({"file", m_wizard.getArchiveFileName()});
            break;
        }
    }
    void results() override {
        std::vector<PlayListTool::ArchiveInformation> books;
        const bool chosen = m_wizard.getArchiveInformation(m_wizard.getMethod(), books);
        if (chosen)
            for (const PlayListTool::ArchiveInformation &book : books) {
                Bstr tag;
                kiv::com::check(book.book->get_tagName(tag.put()));
                print({"book", book.type, book.nameSpace, tag.utf8()});
            }
        print({"operation", std::to_string(m_wizard.getOperation())});
        print({"file", m_wizard.getArchiveFileName()});
        if (!m_shell || !chosen)
            return;
        // The file name as a path of this process: relative to the working
        // folder, as a save-as dialog would have made it absolute.
        std::string file = m_wizard.getArchiveFileName();
        if (!file.empty())
            file = std::filesystem::absolute(file).lexically_normal().string();
        CPlayListTool tool(*m_shell);
        print({"archive", std::to_string(tool.archive(m_wizard.getOperation(), file,
                                                      m_shell->library(), books))});
    }

  private:
    CArchiveWizardDlg m_wizard;
    ScriptShell *m_shell;
};

class RestoreRunner : public Runner {
  public:
    RestoreRunner(ScriptShell &shell)
        : m_factory(shell), m_wizard(
                                [this](IUnknown *library, const std::string &path) {
                                    return m_factory.createArchiveFile(library, path);
                                },
                                printingMessenger()) {
        m_history.push(m_factory.createArchiveFile(shell.library(), ""));
        m_wizard.setRestoreObjects(&m_history, &m_redo);
    }
    ~RestoreRunner() override {
        // Children before their parents: the redo stack holds later stages.
        m_redo.clear();
        while (CPlayListRestoreObject *stage = m_history.pop())
            delete stage;
    }
    CWizardController &controller() override { return m_wizard; }
    bool pageLine(const Line &line) override {
        switch (m_wizard.activePage()) {
        case CRestoreWizardDlg::FilePage:
            if (line.word == "file") {
                m_wizard.setFileText(line.rest);
                return true;
            }
            if (line.word == "browse" && line.hasRest) {
                m_wizard.browseStart();
                m_wizard.browseChosen(line.rest);
                return true;
            }
            return false;
        case CRestoreWizardDlg::PlayListPage:
            return checkLine(m_wizard.tree(), line);
        case CRestoreWizardDlg::OperationPage:
            return line.word == "edit" && edit(line.rest);
        default:
            return false;
        }
    }
    void show() override {
        switch (m_wizard.activePage()) {
        case CRestoreWizardDlg::FilePage:
            print({"file", m_wizard.getFileText()});
            break;
        case CRestoreWizardDlg::PlayListPage:
            showTree(m_wizard.tree());
            break;
        case CRestoreWizardDlg::OperationPage: {
            std::size_t n = 0;
            for (const CRestoreWizardDlg::Row &row : m_wizard.rows()) {
                const auto &c = row.columns;
                print({"row", std::to_string(++n), c[0], c[1], c[2], c[3], c[4]});
            }
            for (const CRestoreWizardDlg::ProblemLine &line : m_wizard.problemLines())
                print({"problem", line.text});
            break;
        }
        default:
            break;
        }
    }
    void results() override {
        PlayListTool::RestoreInformations *entries = nullptr;
        CPlayListRestoreObject *top = m_wizard.getCurrentObject();
        if (!top || !top->getRestoreInformations(entries) || !entries)
            return;
        for (const PlayListTool::RestoreInformation &entry : *entries)
            print({"entry", entry.strType, entry.strNameSpace, entry.strTitle,
                   std::to_string(entry.nMethod), entry.strNewTitle});
    }

  private:
    // "ROWS CHOICE [NAME]".
    bool edit(const std::string &arguments) {
        std::istringstream words(arguments);
        std::string rowList, choiceText;
        if (!(words >> rowList >> choiceText))
            return false;
        std::string name;
        std::getline(words >> std::ws, name);
        std::vector<std::size_t> rows;
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = rowList.find(',', from);
            const std::optional<int> row = number(rowList.substr(
                from, comma == std::string::npos ? std::string::npos : comma - from));
            if (!row || *row < 1 || std::size_t(*row) > m_wizard.rows().size())
                return false;
            rows.push_back(std::size_t(*row - 1));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        const std::optional<int> choice = number(choiceText);
        m_wizard.selectRows(rows);
        CSelectRestoreMethodDlg dialog(printingMessenger());
        dialog.setMultiple(m_wizard.selectedRowCount() != 1);
        if (!choice || !dialog.choose(*choice))
            return false;
        dialog.setNewName(name);
        if (dialog.ok())
            m_wizard.applyMethod(dialog);
        return true;
    }

    CPlayListRestoreObjectFactory m_factory;
    CPlayListRestoreObjects m_history, m_redo;
    CRestoreWizardDlg m_wizard;
};

class ConvertRunner : public Runner {
  public:
    ConvertRunner(ScriptShell &shell, const std::string &myList)
        : m_tool(shell), m_wizard(m_tool, printingMessenger()) {
        const std::size_t slash = myList.find('/');
        if (slash == std::string::npos)
            throw UsageError{"--mylist takes TYPE/TITLE"};
        const std::string type = myList.substr(0, slash);
        IPlayListLibrary *library = shell.library();
        ComPtr<IPlayListShelf> myLists = m_tool.getShelf(library, type, "playlist");
        ComPtr<IPlayListBook> book =
            m_tool.getBook(library, type, "playlist", myList.substr(slash + 1));
        if (!myLists || !book)
            throw Failure{"no my list " + myList};
        ComPtr<IPlayListShelf> albums = m_tool.getShelf(library, type, "title");
        m_wizard.setParameters({type, library, myLists.get(), book.get(), albums.get()});
    }
    CWizardController &controller() override { return m_wizard; }
    bool pageLine(const Line &line) override {
        if (m_wizard.activePage() != CConvertAlbumDlg::TitlePage || line.word != "title")
            return false;
        m_wizard.setTitle(line.rest);
        return true;
    }
    void show() override {
        if (m_wizard.activePage() == CConvertAlbumDlg::TitlePage)
            print({"title", m_wizard.getTitle()});
    }
    void results() override { print({"title", m_wizard.getTitle()}); }

  private:
    CPlayListTool m_tool;
    CConvertAlbumDlg m_wizard;
};

struct Options {
    std::string mode;
    std::string data;
    std::map<std::string, std::string, std::less<>> profile;
    std::string myList;
    std::string script;
    bool run = false;
};

Options parseOptions(const std::vector<std::string> &args) {
    if (args.empty())
        throw UsageError{"no wizard named"};
    Options options;
    options.mode = args[0];
    if (options.mode != "archive" && options.mode != "restore" && options.mode != "convert")
        throw UsageError{"unknown wizard " + options.mode};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto value = [&]() -> const std::string & {
            if (i + 1 >= args.size())
                throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--data") {
            options.data = value();
        } else if (arg == "--profile") {
            const std::string &pair = value();
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError{"--profile takes KEY=VALUE"};
            options.profile.insert_or_assign(pair.substr(0, equals), pair.substr(equals + 1));
        } else if (arg == "--mylist") {
            options.myList = value();
        } else if (arg == "--run") {
            options.run = true;
        } else if (options.script.empty() && (arg == "-" || !arg.starts_with("--"))) {
            options.script = arg;
        } else {
            throw UsageError{"unknown argument " + arg};
        }
    }
    if (options.data.empty())
        throw UsageError{"--data DIR is needed"};
    if (options.mode == "convert" && options.myList.empty())
        throw UsageError{"convert needs --mylist TYPE/TITLE"};
    if (options.run && options.mode != "archive")
        throw UsageError{"--run is for the archive wizard only"};
    return options;
}

int run(const Options &options) {
    std::ifstream file;
    std::istream *input = &std::cin;
    if (!options.script.empty() && options.script != "-") {
        file.open(options.script);
        if (!file)
            throw UsageError{"cannot read " + options.script};
        input = &file;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(options.data, ec))
        throw UsageError{"no data folder " + options.data};
    // A run that archives may delete books: it is the data folder's writer.
    kiv::shell::WriterLock writerLock(options.data);
    if (options.run && writerLock.take() == kiv::shell::WriterLock::State::HeldElsewhere) {
        std::fprintf(stderr, "wizardscript: %s\n", writerLock.refusal().c_str());
        return 1;
    }
    std::unique_ptr<ScriptShell> shell;
    try {
        shell = std::make_unique<ScriptShell>(
            std::filesystem::absolute(options.data).lexically_normal().string(), options.profile);
    } catch (const ComError &e) {
        std::fprintf(stderr, "wizardscript: the library cannot be built: %s\n", e.what());
        return 2;
    }
    std::unique_ptr<Runner> runner;
    if (options.mode == "archive")
        runner =
            std::make_unique<ArchiveRunner>(shell->library(), options.run ? shell.get() : nullptr);
    else if (options.mode == "restore")
        runner = std::make_unique<RestoreRunner>(*shell);
    else
        runner = std::make_unique<ConvertRunner>(*shell, options.myList);
    runner->controller().start();
    runner->printPage();
    for (std::string line; std::getline(*input, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (!runner->run(line))
            break;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CoInitialize(nullptr);
    int status = 0;
    try {
        status = run(parseOptions(args));
    } catch (const UsageError &e) {
        std::cout.flush();
        std::fprintf(stderr, "wizardscript: %s\n%s", e.text.c_str(), Usage);
        status = 2;
    } catch (const Invalid &e) {
        print({"invalid", e.line});
        status = 2;
    } catch (const Failure &e) {
        print({"error", e.text});
        status = 1;
    } catch (const ComError &e) {
        print({"error", std::string(e.what()) + " (" + kiv::com::formatHresult(e.hr()) + ")"});
        status = 1;
    }
    std::cout.flush();
    CoUninitialize();
    return status;
}
