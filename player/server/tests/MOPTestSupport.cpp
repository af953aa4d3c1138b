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
    static const fs::path copy = [] {
        fs::path dir = kiv::test::tempDir() / "SampleData";
        fs::copy(fs::path(KIV_SOURCE_DIR) / "app" / "SampleData", dir, fs::copy_options::recursive);
        return dir;
    }();
    return copy;
}

fs::path freshFolder(const std::string &name) {
    fs::path dir = kiv::test::tempDir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

namespace {

struct ListType {
    const char *typeName;
    const char *folderName;
    const char *extention;
    const char *emptyResource;
    const char *newRowResource;
    std::vector<std::string> keywords;
};

const std::vector<ListType> &listTypes() {
    static const std::vector<ListType> types{
        {"PlayList",
         "Movies",
         "fpl",
         "playlist_empty.xml",
         "",
         {"title", "filename", "scene", "frameLabel", "author", "genre", "creationDate",
          "totalFrame", "type", "thumbnailFile", "thumbnailFileFrame", "path", "thumbnailJPGPath",
          "thumbnailDIBPath"}},
        {"LinkMovie",
         "LinkMovies",
         "lm",
         "LinkMovie_empty.xml",
         "LinkMovie_new.xml",
         {"title", "movieName", "gatherX", "gatherY", "author", "genre", "creationDate",
          "representationFrame", "type", "path", "movieWidth", "movieHeight", "movieOffsetX",
          "movieOffsetY", "thumbnailJPGPath", "thumbnailDIBPath", "resizeWidth", "resizeHeight"}},
        {"RepeatEffect",
         "RepeatEffect",
         "re",
         "RepeatEffect_empty.xml",
         "RepeatEffect_newRow.xml",
         {"title", "name", "value", "count", "author", "genre", "creationDate", "type", "path"}},
        {"OnAirContents",
         "OnAirContents",
         "fc",
         "OnAirContents_empty.xml",
         "OnAirContents_new.xml",
         {"title", "filename", "author", "genre", "creationDate", "type", "path", "thumbnailFile",
          "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"}},
    };
    return types;
}

ComPtr<IKWBRecordMapKeys> keyList(ITrove *trove, const std::vector<std::string> &keys) {
    auto list = create<IKWBRecordMapKeys>(Trove2::ProgIdKWBRecordMapKeys);
    for (const std::string &text : keys) {
        ComPtr<IKWBRecordMapKey> key;
        trove->createRecordMapKey(Bstr::fromUtf8(text), key.put());
        ComPtr<IKWBRecordMapKey> added;
        list->add(key.get(), added.put());
    }
    return list;
}

} // namespace

SampleLibrary::SampleLibrary(const fs::path &dataFolder) {
    const fs::path settings = fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList";
    trove = create<ITrove>(Trove2::ProgIdTrove);
    types = create<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);
    maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    if (!trove || !types || !maps)
        return;
    for (const ListType &type : listTypes()) {
        auto parameter = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
        auto text = [](const auto &value) { return Bstr::fromUtf8(fs::path(value).string()); };
        parameter->put_ParameterSchema(text(settings / "playlist_scheme.xml"));
        parameter->put_AttributeSchema(text(settings / "playlist_parameter_scheme.xml"));
        parameter->put_EmptyResource(text(settings / type.emptyResource));
        parameter->put_TypeName(text(type.typeName));
        parameter->put_FolderName(text(type.folderName));
        parameter->put_Extention(text(type.extention));
        if (*type.newRowResource)
            parameter->put_NewRowResource(text(settings / type.newRowResource));
        parameter->put_PlayListPath(text(dataFolder / "MyLists" / type.typeName));
        parameter->put_FileResourcePath(text(dataFolder));
        parameter->put_ImportResourceFolder(text("_Import"));
        ComPtr<IKWBRecordMapKeys> keywords = keyList(trove.get(), type.keywords);
        parameter->putref_Keywords(keywords.get());
        ComPtr<_VJPLNamedParameterMap> map;
        maps->add(Bstr::fromUtf8(type.typeName), keywords.get(), 2, map.put());
        ComPtr<_VJPLCreationParameter> added;
        types->add(parameter.get(), added.put());
    }
    auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    if (!factory)
        return;
    factory->putref_factoryObject(trove.get());
    ComPtr<_kivVJSchemaNamedMap> schemas;
    factory->createSchemaNamedMap(types.get(), schemas.put());
    ComPtr<_kivVJPlayList> manager;
    factory->createKIVVJPlayList(schemas.get(), manager.put());
    if (manager)
        manager->createVJList(Bstr::fromUtf8(dataFolder.string()), types.get(), library.put());
}

ComPtr<_MOPParser> parseMOP(std::string_view text) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (parser)
        parser->loadXML(Bstr::fromUtf8(text), &loaded);
    return parser;
}

// ---- the fake context ---------------------------------------------------------------

FakeContext::FakeContext(const fs::path &dataFolder)
    : m_dataFolder(dataFolder), m_library(dataFolder) {
    contentsPath = getDefaultContentsPath();
    commands["ResetServer"] = {};
    commands["ShowOA"] = {true, "", false, true};
    commands["CustomPage2"] = {true, "Lights & \"Sound\" <2>", true, false};
}

bool FakeContext::logged(std::string_view line) const {
    return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
}

std::string FakeContext::getProfileString(std::string_view key) const {
    if (key == "PAGES_PATH")
        return pagesPath;
    auto it = profile.find(key);
    return it == profile.end() ? std::string() : it->second;
}

std::string FakeContext::resolvePath(std::string_view path, int) const {
    return kiv::shell::combine(m_dataFolder.string(), path);
}

ComPtr<_VJPLCreationParameter> FakeContext::getCreationParameter(std::string_view typeName) const {
    LONG count = 0;
    m_library.types->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_VJPLCreationParameter> type;
        m_library.types->get_item(i, type.put());
        Bstr name;
        if (type)
            type->get_TypeName(name.put());
        if (name.utf8() == typeName)
            return type;
    }
    return nullptr;
}

std::string FakeContext::getDefaultContentsPath() const {
    return resolvePath("Movies\\VJMovieClip\\startup.swf", kDataFolderKind);
}

std::string FakeContext::getPagesFolder() const {
    if (pagesPath.empty())
        return {};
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
    return m_engines.emplace(entryName, std::move(engine)).first->second.get();
}

// ---- request texts -----------------------------------------------------------------------

std::string keyTargets(const std::vector<std::string> &keys, int index) {
    std::string targets = "<targets>";
    for (const std::string &key : keys)
        targets += "<target type=\"key\">" + key + "</target>";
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
