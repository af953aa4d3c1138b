/*
 * Builds the world the engine tests run in. FakeContext serves settings, paths and the library
 * from memory and a copied sample folder, and records what an engine asks of the player in public
 * fields that tests read back. FakeDocument makes one engine per entry name, gives it that context
 * and itself, and keeps it, so later requests to the same entry meet the state of earlier ones.
 * The text builders at the end produce load requests, which parseMOP turns into the document an
 * engine analyses.
 */
#include "MOPTestSupport.h"

#include "kivcom/com.h"
#include "kivshell/path.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::test::create;

namespace servertest {

std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

const fs::path &sampleDataCopy() {
    // The static is initialised on the first call and then shared by the whole test process, so a
    // test that changes files in this folder changes them for later tests too. If the copy throws,
    // the next call tries again.
    static const fs::path copy = [] {
        fs::path dir = kiv::test::tempDir() / "SampleData";
        fs::copy(fs::path(KIV_SOURCE_DIR) / "app" / "SampleData", dir, fs::copy_options::recursive);
        return dir;
    }();
    return copy;
}

fs::path freshFolder(const std::string &name) {
    fs::path dir = kiv::test::tempDir() / name;
    // Clearing first makes a name usable again: files from an earlier call with the same name
    // would otherwise stay. A folder that does not exist yet is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

ComPtr<_MOPParser> parseMOP(std::string_view text) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The load result is dropped on purpose of the callers: they get the parser even when the text
    // is not well-formed, and can hand that state to an engine.
    if (parser)
        parser->loadXML(Bstr::fromUtf8(text), &loaded);
    return parser;
}

// ---- the fake context ---------------------------------------------------------------

namespace {

// The sample's my lists are where the player finds them when its profile
// points there.
std::string sampleMyLists(std::string_view key) {
    static const std::map<std::string_view, const char *> folders{
        {"MOVIE_PLAYLIST_PATH", "MyLists/PlayList"},
        {"LINKMOVIE_PLAYLIST_PATH", "MyLists/LinkMovie"},
        {"REPEATEFFECT_PLAYLIST_PATH", "MyLists/RepeatEffect"},
        {"ON_AIR_CONTENTS_PLAYLIST_PATH", "MyLists/OnAirContents"},
    };
    auto it = folders.find(key);
    // A key outside the table gives an empty string, the same answer getProfileString gives for an
    // unset key.
    return it == folders.end() ? std::string() : it->second;
}

} // namespace

// The library looks its folders up through sampleMyLists and not through the profile map, so
// entries a test adds to profile do not move the my lists.
FakeContext::FakeContext(const fs::path &dataFolder)
    : m_dataFolder(dataFolder),
      m_library(dataFolder.string(),
                (fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList").string(),
                sampleMyLists) {
    // This needs m_dataFolder, which the initialiser list has already set. It assigns the field
    // directly, so contentsPathSets stays 0 until an engine sets a path.
    contentsPath = getDefaultContentsPath();
    // An empty state leaves described false: the command is known but has no caption or flags of
    // its own.
    commands["ResetServer"] = {};
    commands["ShowOA"] = {true, "", false, true};
    commands["CustomPage2"] = {true, "Lights & \"Sound\" <2>", true, false};
}

bool FakeContext::logged(std::string_view line) const {
    return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
}

std::string FakeContext::getProfileString(std::string_view key) const {
    // The pages path has its own field, which wins over an entry of that name in profile.
    if (key == "PAGES_PATH")
        return pagesPath;
    auto it = profile.find(key);
    return it == profile.end() ? std::string() : it->second;
}

// The kind is ignored: application paths and data paths both resolve against the data folder.
std::string FakeContext::resolvePath(std::string_view path, int) const {
    return kiv::shell::combine(m_dataFolder.string(), path);
}

ComPtr<_VJPLCreationParameter> FakeContext::getCreationParameter(std::string_view typeName) const {
    return m_library.creationParameter(typeName);
}

std::string FakeContext::getDefaultContentsPath() const {
    return resolvePath("Movies\\VJMovieClip\\startup.swf", kDataFolderKind);
}

std::string FakeContext::getPagesFolder() const {
    if (pagesPath.empty())
        return {};
    // A single closing slash is guaranteed for a path without one: "pages" becomes "pages/", and
    // "pages/" stays as it is.
    return pagesPath.back() == '/' ? pagesPath : pagesPath + '/';
}

ComPtr<IUnknown> FakeContext::getSessionSlot(int slot) const {
    auto it = sessions.find(slot);
    return it == sessions.end() ? nullptr : it->second;
}

bool FakeContext::writeLog(int, std::string_view text) {
    logLines.emplace_back(text);
    return true;
}

void FakeContext::setContentsPath(std::string_view path) {
    ++contentsPathSets;
    // An empty path means going back to the default page, and the call still counts as a set.
    contentsPath = path.empty() ? getDefaultContentsPath() : std::string(path);
}

std::string FakeContext::buildViewModeMOML() const {
    if (displayMode == 1)
        return "<moml><setViewMode>CaptureView</setViewMode><load>0</load></moml>";
    return "<moml><setViewMode>WebContents</setViewMode><load>" + contentsPath + "</load></moml>";
}

bool FakeContext::getCommandState(std::string_view name, std::string &caption, bool &enabled,
                                  bool &checked) {
    auto it = commands.find(name);
    if (it == commands.end())
        return false;
    // For an undescribed command the outputs are left untouched, so the values the caller started
    // with show through although the answer is true. Names match by exact case: "showoa" does not
    // find "ShowOA".
    if (it->second.described) {
        caption = it->second.caption;
        enabled = it->second.enabled;
        checked = it->second.checked;
    }
    return true;
}

CMOP *FakeDocument::getMOP(const std::string &entryName, bool create) {
    auto it = m_engines.find(entryName);
    if (it != m_engines.end())
        return it->second.get();
    if (!create)
        return nullptr;
    auto engine = std::make_unique<CMOP>(m_context, *this);
    ++created;
    // The map owns the engine, so the returned pointer stays good while this document lives,
    // however many entries are added later.
    return m_engines.emplace(entryName, std::move(engine)).first->second.get();
}

// ---- request texts -----------------------------------------------------------------------

std::string keyTargets(const std::vector<std::string> &keys, int index) {
    std::string targets = "<targets>";
    for (const std::string &key : keys)
        targets += "<target type=\"key\">" + key + "</target>";
    // The index comes last, after the key path. Keys {"PlayList", "path"} with index 2 give two
    // key targets followed by an Index target of 2.
    return targets + "<target type=\"Index\">" + std::to_string(index) + "</target></targets>";
}

std::string playListLoad(const std::string &book, int row, const std::string &parameters) {
    return "<load context=\"PlayList\">" +
           keyTargets({"PlayList", "path", book, "parameter"}, row) + parameters + "</load>";
}

std::string linkMovieLoad(int row, const std::string &parameters) {
    return "<load context=\"LinkMovie\">" +
           keyTargets({"LinkMovie", "path", "Shapes.lm", "parameter"}, row) + parameters +
           "</load>";
}

} // namespace servertest
