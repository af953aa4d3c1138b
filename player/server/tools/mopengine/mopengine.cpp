// mopengine --data DIR [--entry NAME] [--profile KEY=VALUE]... [FILE|-]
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
// application folder. The data folder is only read. Log lines go to
// standard error. No stored session states are replayed and no command is
// known to the command-state query.
//
// Exit status: 0 when every document was read, 2 for a usage error or when
// the library cannot be built.
#include "VJLibrarySetUp.h"

#include "server/DocumentFramer.h"
#include "server/MOMLSender.h"
#include "server/MOP.h"
#include "server/PlayerContextInterface.h"
#include "server/PlayerDocumentInterface.h"
#include "server/VJComponent.h"

#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"
#include "kivshell/path.h"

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

class ToolContext : public CPlayerContextInterface {
  public:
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
    ComPtr<IUnknown> getSessionSlot(int) const override { return nullptr; }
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

  private:
    std::string m_dataFolder;
    std::map<std::string, std::string, std::less<>> m_profile;
    std::string m_applicationFolder;
    kiv::server::VJLibrarySetUp m_library;
    std::string m_contentsPath;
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

void runDocument(ToolDocument &document, const std::string &entry, const std::string &text) {
    PrintingSender sender;
    try {
        CMOP *engine = document.getMOP(entry, true);
        ComPtr<_MOPParser> parser;
        kiv::com::check(kiv::com::createInstance("kivMOP.MOPParser", &parser));
        VARIANT_BOOL loaded = VARIANT_FALSE;
        kiv::com::check(parser->loadXML(Bstr::fromUtf8(text), &loaded));
        CVJComponentConnection connection(nullptr, entry);
        engine->analyzeMOP(&connection, parser.get(), &sender);
    } catch (const ComError &error) {
        printLine("error", describe(error));
    }
    std::cout.flush();
}

int usage() {
    std::fprintf(stderr,
                 "usage: mopengine --data DIR [--entry NAME] [--profile KEY=VALUE]... [FILE|-]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string dataFolder;
    std::string entry = "_default";
    std::string source = "-";
    std::map<std::string, std::string, std::less<>> profile;
    bool sourceGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--data" || arg == "--entry" || arg == "--profile") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--data") {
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
    if (dataFolder.empty())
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
        ToolDocument document(context);
        kiv::server::DocumentFramer framer;
        framer.setEncoding(kiv::server::DocumentFramer::Encoding::Utf8);
        framer.append(input);
        while (std::optional<std::string> text = framer.next())
            runDocument(document, entry, *text);
        if (std::optional<std::string> rest = framer.takeRemainder())
            runDocument(document, entry, *rest);
    } catch (const ComError &error) {
        std::fprintf(stderr, "mopengine: no VJ library of %s: %s\n", dataFolder.c_str(),
                     describe(error).c_str());
        status = 2;
    }
    CoUninitialize();
    return status;
}
