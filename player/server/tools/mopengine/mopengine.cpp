// mopengine --data DIR [--entry NAME] [--profile KEY=VALUE]... [--store N | --repository]
//           [FILE|-]
//
// Runs MOP documents through one MOP engine of the entry (default
// "_default") over the VJ library of the data folder DIR, as the player's
// VJOUT service would, and prints one line per output:
//
//   send ENTRY TEXT     display MOML for the VJIN clients of ENTRY
//   reply TEXT          the answer to the requester
//   viewin ENTRY TEXT   view-mode MOML for the VIEWIN clients of ENTRY
//   contents PATH       the display's contents path changed
//   command NAME        a named command was posted
//   error TEXT          the analysis of a document failed; the next one runs
//
// The documents (UTF-8) are cut as the server cuts a client's stream: at a
// NUL byte or where the root element closes. The profile is held in memory
// (only the --profile values are set); the schemes come from the installed
// application folder. Log lines go to standard error. No command is known
// to the command-state query.
//
// The session slots the profile names (SETTING_..._MOP_PATH, relative to the
// data folder) are loaded first, so the engine replays slots 1 and 2 as the
// player's engines do. With --store N the engine's state is stored into slot
// N after the documents, "stored N true" or "stored N false" is printed, and
// the slots stored are written back to their files.
//
// With --repository the documents are repository requests instead: they run
// against the repository files of REPOSITORY_PATH whose connection name is
// the entry, replies are printed, and the changed repositories are written
// back at the end. Without these two options the data folder is only read.
//
// Exit status: 0 when every document was read, 1 when a session or
// repository file could not be written, 2 for a usage error or when the
// library cannot be built.
#include "VJLibrarySetUp.h"

#include "server/DocumentFramer.h"
#include "server/MOMLSender.h"
#include "server/MOP.h"
#include "server/PlayerContextInterface.h"
#include "server/PlayerDocumentInterface.h"
#include "server/Repository.h"
#include "server/RepositoryManager.h"
#include "server/SessionContextInterface.h"
#include "server/SessionMOP.h"
#include "server/VJComponent.h"

#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"
#include "kivshell/path.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::ComPtr;

namespace {

void printLine(std::string_view kind, std::string_view text) {
    std::cout << kind << ' ' << text << '\n';
}

// The player around the engine, and around the stored sessions and the
// repositories.
class ToolContext : public CPlayerContextInterface, public CSessionContextInterface {
  public:
    using CPlayerContextInterface::kDataFolderKind;

    ToolContext(std::string dataFolder, std::map<std::string, std::string, std::less<>> profile)
        : m_dataFolder(kiv::shell::normalize(dataFolder)), m_profile(std::move(profile)),
          m_applicationFolder(kiv::appdirs::applicationFolder()),
          m_library(m_dataFolder, kiv::shell::combine(m_applicationFolder, "Settings/PlayList"),
                    [this](std::string_view key) { return getProfileString(key); }) {
        m_contentsPath = getDefaultContentsPath();
    }

    std::string getProfileString(std::string_view key) const override {
        auto it = m_profile.find(key);
        return it == m_profile.end() ? std::string() : it->second;
    }
    std::string resolvePath(std::string_view path, int kind) const override {
        if (path.starts_with("http://"))
            return std::string(path);
        std::string base = kind == kDataFolderKind ? m_dataFolder : m_applicationFolder;
        if (path.starts_with("rsc://")) {
            path.remove_prefix(6);
            base = kiv::shell::combine(m_applicationFolder, getProfileString("RESOURCE_PATH"));
        }
        return kiv::shell::combine(base, path);
    }
    ComPtr<IPlayListLibrary> getLibrary() const override { return m_library.library; }
    ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
        return m_library.namedParameterMaps;
    }
    ComPtr<_VJPLCreationParameter> getCreationParameter(std::string_view typeName) const override {
        return m_library.creationParameter(typeName);
    }
    std::string getDefaultContentsPath() const override {
        std::string path = getProfileString("CASTVIEW_STARTUP_PATH");
        return resolvePath(path.empty() ? "Movies\\VJMovieClip\\startup.swf" : path,
                           kDataFolderKind);
    }
    std::string getPagesFolder() const override {
        std::string pages = getProfileString("PAGES_PATH");
        if (!pages.empty() && pages.back() != '/')
            pages += '/';
        return pages;
    }
    ComPtr<IUnknown> getSessionSlot(int slot) const override {
        return m_sessions ? m_sessions->getSlot(slot) : nullptr;
    }
    bool writeLog(int level, std::string_view text) override {
        std::cerr << "log " << level << ' ' << text << '\n';
        return true;
    }
    void setContentsPath(std::string_view path) override {
        m_contentsPath = path.empty() ? getDefaultContentsPath() : std::string(path);
        printLine("contents", m_contentsPath);
    }
    int getDisplayMode() const override { return 0; }
    // The contents path relative to the data folder, with "\" separators as
    // the display clients read it.
    std::string buildViewModeMOML() const override {
        std::optional<std::string> relative =
            kiv::shell::relativePathTo(m_dataFolder, kiv::shell::normalize(m_contentsPath));
        if (!relative)
            return {};
        std::string path = *relative;
        for (char &c : path)
            if (c == '/')
                c = '\\';
        return "<moml><setViewMode>WebContents</setViewMode><load>" + path + "</load></moml>";
    }
    void reloadDisplayWindow() override {}
    void postCommand(std::string_view name) override { printLine("command", name); }
    bool getCommandState(std::string_view, std::string &, bool &, bool &) override { return false; }
    void setProfileString(std::string_view key, std::string_view value) override {
        m_profile.insert_or_assign(std::string(key), std::string(value));
    }
    // There is no option store.
    bool getOptionInt(std::string_view, std::int32_t &) const override { return false; }
    bool setOptionInt(std::string_view, std::int32_t) override { return false; }
    ComPtr<ITrove> getDatabase() const override {
        if (!m_database)
            kiv::com::check(kiv::com::createInstance("Trove2.Trove", &m_database));
        return m_database;
    }
    CSessionRepository *findSessionRepository(std::string_view name) const override {
        return m_repositories ? m_repositories->find(name) : nullptr;
    }

    void setSessions(const CSessionMOP *sessions) { m_sessions = sessions; }
    void setRepositories(const CRepositoryManager *repositories) { m_repositories = repositories; }

  private:
    std::string m_dataFolder;
    std::map<std::string, std::string, std::less<>> m_profile;
    std::string m_applicationFolder;
    kiv::server::VJLibrarySetUp m_library;
    std::string m_contentsPath;
    mutable ComPtr<ITrove> m_database;
    const CSessionMOP *m_sessions = nullptr;
    const CRepositoryManager *m_repositories = nullptr;
};

class ToolDocument : public CPlayerDocumentInterface {
  public:
    explicit ToolDocument(CPlayerContextInterface &context) : m_context(context) {}
    CMOP *getMOP(const std::string &entryName, bool create) override {
        auto it = m_engines.find(entryName);
        if (it != m_engines.end())
            return it->second.get();
        if (!create)
            return nullptr;
        auto engine = std::make_unique<CMOP>(m_context, *this);
        return m_engines.emplace(entryName, std::move(engine)).first->second.get();
    }
    int sendToViewIn(std::string text, std::string entryName) override {
        std::cout << "viewin " << entryName << ' ' << text << '\n';
        return 1;
    }

  private:
    CPlayerContextInterface &m_context;
    std::map<std::string, std::unique_ptr<CMOP>> m_engines;
};

class PrintingSender : public CMOMLSender {
  public:
    int send(std::string text, std::string entryName) override {
        std::cout << "send " << entryName << ' ' << text << '\n';
        return 1;
    }
    int reply(std::string text) override {
        printLine("reply", text);
        return 1;
    }
};

std::string describe(const ComError &error) {
    std::string text = kiv::com::formatHresult(error.hr());
    if (!error.description().empty())
        text += ' ' + error.description();
    return text;
}

// A repository handler when the documents are repository requests; none
// when they go to the MOP engine.
void runDocument(ToolDocument &document, CRepository *repository, const std::string &entry,
                 const std::string &text) {
    PrintingSender sender;
    try {
        ComPtr<_MOPParser> parser;
        kiv::com::check(kiv::com::createInstance("kivMOP.MOPParser", &parser));
        VARIANT_BOOL loaded = VARIANT_FALSE;
        kiv::com::check(parser->loadXML(Bstr::fromUtf8(text), &loaded));
        CVJComponentConnection connection(nullptr, entry);
        if (repository)
            repository->analyzeMOP(&connection, parser.get(), &sender);
        else
            document.getMOP(entry, true)->analyzeMOP(&connection, parser.get(), &sender);
    } catch (const ComError &error) {
        printLine("error", describe(error));
    }
    std::cout.flush();
}

int usage() {
    std::fprintf(stderr, "usage: mopengine --data DIR [--entry NAME] [--profile KEY=VALUE]... "
                         "[--store N | --repository] [FILE|-]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string dataFolder;
    std::string entry = "_default";
    std::string source = "-";
    std::map<std::string, std::string, std::less<>> profile;
    std::optional<int> storeSlot;
    bool repositoryRequests = false;
    bool sourceGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--repository") {
            repositoryRequests = true;
        } else if ((arg == "--data" || arg == "--entry" || arg == "--profile" ||
                    arg == "--store") &&
                   i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--store") {
                int slot = 0;
                const auto [end, failure] =
                    std::from_chars(value.data(), value.data() + value.size(), slot);
                if (failure != std::errc() || end != value.data() + value.size())
                    return usage();
                storeSlot = slot;
            } else if (arg == "--data") {
                dataFolder = value;
            } else if (arg == "--entry") {
                entry = value;
            } else {
                const auto equals = value.find('=');
                if (equals == std::string::npos || equals == 0)
                    return usage();
                profile[value.substr(0, equals)] = value.substr(equals + 1);
            }
        } else if (!sourceGiven && (arg == "-" || !arg.starts_with("--"))) {
            source = arg;
            sourceGiven = true;
        } else {
            return usage();
        }
    }
    if (dataFolder.empty() || (storeSlot && repositoryRequests))
        return usage();
    std::error_code error;
    dataFolder = std::filesystem::absolute(dataFolder, error).string();

    std::string input;
    if (source == "-") {
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(source, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "mopengine: cannot read %s\n", source.c_str());
            return 2;
        }
        input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    CoInitialize(nullptr);
    int status = 0;
    try {
        ToolContext context(dataFolder, std::move(profile));
        CSessionMOP sessions(context);
        sessions.load();
        context.setSessions(&sessions);
        std::unique_ptr<CRepositoryManager> repositories;
        std::unique_ptr<CRepository> repository;
        if (repositoryRequests) {
            repositories = std::make_unique<CRepositoryManager>(context);
            if (!repositories->load())
                std::fprintf(stderr, "mopengine: the repository schemes are missing\n");
            context.setRepositories(repositories.get());
            repository = std::make_unique<CRepository>(context);
            repository->setName(entry);
        }
        ToolDocument document(context);
        kiv::server::DocumentFramer framer;
        framer.setEncoding(kiv::server::DocumentFramer::Encoding::Utf8);
        framer.append(input);
        while (std::optional<std::string> text = framer.next())
            runDocument(document, repository.get(), entry, *text);
        if (std::optional<std::string> rest = framer.takeRemainder())
            runDocument(document, repository.get(), entry, *rest);

        if (storeSlot) {
            bool stored = false;
            try {
                std::string state;
                stored = document.getMOP(entry, true)->serializeState(state) &&
                         sessions.store(*storeSlot, state);
            } catch (const ComError &error) {
                printLine("error", describe(error));
            }
            std::cout << "stored " << *storeSlot << (stored ? " true" : " false") << '\n';
            if (!sessions.saveAll()) {
                std::fprintf(stderr, "mopengine: a session file could not be written\n");
                status = 1;
            }
        }
        if (repositories && !repositories->saveAll()) {
            std::fprintf(stderr, "mopengine: a repository file could not be written\n");
            status = 1;
        }
    } catch (const ComError &error) {
        std::fprintf(stderr, "mopengine: no VJ library of %s: %s\n", dataFolder.c_str(),
                     describe(error).c_str());
        status = 2;
    }
    CoUninitialize();
    return status;
}
