// The world of the MOP engine tests: the VJ library built from a copy of the
// sample data folder (its my lists included), a fake player context around it (profile in memory,
// stored sessions, display state, command table, log lines) and a fake
// document that makes engines per entry and records what goes to view-in
// clients.
#pragma once

#include "RecordingSender.h"

#include "server/MOP.h"
#include "server/PlayerContextInterface.h"
#include "server/PlayerDocumentInterface.h"

#include "VJLibrarySetUp.h"

#include "Trove2.h"
#include "kivMOP.h"
#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace servertest {

// Readable failure messages for the recorded sends.
inline void PrintTo(const RecordingSender::Sent &sent, std::ostream *out) {
    *out << "{\"" << sent.text << "\" to \"" << sent.entryName << "\"}";
}

// A path as the display is given it, in "/" form.
std::string slashed(std::string path);

// A copy of app/SampleData under the test's folder, made once.
const std::filesystem::path &sampleDataCopy();
// A new, empty folder under the test's folder.
std::filesystem::path freshFolder(const std::string &name);

// A MOP document parsed by kivMOP.
kiv::com::ComPtr<_MOPParser> parseMOP(std::string_view text);

class FakeContext : public CPlayerContextInterface {
  public:
    explicit FakeContext(const std::filesystem::path &dataFolder = sampleDataCopy());

    std::map<std::string, std::string, std::less<>> profile;
    std::string pagesPath; // PAGES_PATH
    std::map<int, kiv::com::ComPtr<IUnknown>> sessions;
    std::vector<std::string> logLines;
    std::vector<std::string> postedCommands;
    std::string contentsPath;
    int contentsPathSets = 0;
    int reloads = 0;
    int displayMode = 0;
    // Known command names and, for those that have one, their state.
    struct CommandState {
        bool described = false;
        std::string caption;
        bool enabled = true;
        bool checked = false;
    };
    std::map<std::string, CommandState, std::less<>> commands;

    bool logged(std::string_view line) const;
    const std::filesystem::path &dataFolder() const { return m_dataFolder; }

    std::string getProfileString(std::string_view key) const override;
    std::string resolvePath(std::string_view path, int kind) const override;
    kiv::com::ComPtr<IPlayListLibrary> getLibrary() const override { return m_library.library; }
    kiv::com::ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
        return m_library.namedParameterMaps;
    }
    kiv::com::ComPtr<_VJPLCreationParameter>
    getCreationParameter(std::string_view typeName) const override;
    std::string getDefaultContentsPath() const override;
    std::string getPagesFolder() const override;
    kiv::com::ComPtr<IUnknown> getSessionSlot(int slot) const override;
    bool writeLog(int level, std::string_view text) override;
    void setContentsPath(std::string_view path) override;
    int getDisplayMode() const override { return displayMode; }
    std::string buildViewModeMOML() const override;
    void reloadDisplayWindow() override { ++reloads; }
    void postCommand(std::string_view name) override { postedCommands.emplace_back(name); }
    bool getCommandState(std::string_view name, std::string &caption, bool &enabled,
                         bool &checked) override;

  private:
    std::filesystem::path m_dataFolder;
    kiv::server::VJLibrarySetUp m_library;
};

class FakeDocument : public CPlayerDocumentInterface {
  public:
    explicit FakeDocument(CPlayerContextInterface &context) : m_context(context) {}

    struct ViewIn {
        std::string text;
        std::string entryName;
        bool operator==(const ViewIn &) const = default;
    };
    std::vector<ViewIn> viewIn;
    int created = 0;

    CMOP *getMOP(const std::string &entryName, bool create) override;
    int sendToViewIn(std::string text, std::string entryName) override {
        viewIn.push_back({std::move(text), std::move(entryName)});
        return 1;
    }

  private:
    CPlayerContextInterface &m_context;
    std::map<std::string, std::unique_ptr<CMOP>> m_engines;
};

// MOP texts of the requests the tests send.
std::string keyTargets(const std::vector<std::string> &keys, int index);
std::string playListLoad(const std::string &book, int row, const std::string &parameters);
std::string linkMovieLoad(int row, const std::string &parameters);

} // namespace servertest
