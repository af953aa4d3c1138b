/*
 * Builds a VJ library out of COM objects from a fixed table of list types, with the profile able
 * to override folder and playlist path. The constructor turns each table row into a creation
 * parameter and a named keyword map, then hands the finished collection to the kivVJ factory,
 * which leads through schemas and a playlist manager to the library. The row order and the shared
 * database object matter: keys are created by the database, so it has to exist before a row is
 * processed. A failed COM call or a missing key object surfaces as a ComError. Later lookups by
 * type name search the same collection that the constructor filled.
 */
#include "VJLibrarySetUp.h"

#include "kivshell/path.h"

#include <vector>

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace kiv::server {

namespace {

// One row of the table. The pointers refer to string literals, so copying a row is cheap and
// nothing has to be freed. Fields are filled by position, so a new field or a changed order must
// be matched in each row.
struct ListType {
    const char *typeName;
    const char *folderSetting;
    const char *defaultFolder;
    const char *playListPathSetting;
    const char *extention;
    // This file and newRowResource are bare names that get combined with the settings folder; an
    // empty newRowResource means the type has none.
    const char *emptyResource;
    const char *newRowResource;
    std::vector<const char *> keywords;
    // In the table, each name here and in hiddenKeywords also occurs in keywords; keep that when
    // editing a row.
    std::vector<const char *> resourceKeywords;
    std::vector<const char *> hiddenKeywords;
};

const std::vector<ListType> &listTypes() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::vector<ListType> types{
        {"PlayList",
         "MOVIE_PATH",
         "Movies",
         "MOVIE_PLAYLIST_PATH",
         "fpl",
         "playlist_empty.xml",
         "",
         {"title", "filename", "scene", "frameLabel", "author", "genre", "creationDate",
          "totalFrame", "type", "thumbnailFile", "thumbnailFileFrame", "path", "thumbnailJPGPath",
          "thumbnailDIBPath"},
         {"filename", "thumbnailFile"},
         {"path", "thumbnailJPGPath", "thumbnailDIBPath"}},
        {"LinkMovie",
         "LINKMOVIE_PATH",
         "LinkMovies",
         "LINKMOVIE_PLAYLIST_PATH",
         "lm",
         "LinkMovie_empty.xml",
         "LinkMovie_new.xml",
         {"title", "movieName", "gatherX", "gatherY", "author", "genre", "creationDate",
          "representationFrame", "type", "path", "movieWidth", "movieHeight", "movieOffsetX",
          "movieOffsetY", "thumbnailJPGPath", "thumbnailDIBPath", "resizeWidth", "resizeHeight"},
         {"movieName"},
         {"path", "movieWidth", "movieHeight", "movieOffsetX", "movieOffsetY", "thumbnailJPGPath",
          "thumbnailDIBPath"}},
        {"RepeatEffect",
         "REPEATEFFECT_PATH",
         "RepeatEffect",
         "REPEATEFFECT_PLAYLIST_PATH",
         "re",
         "RepeatEffect_empty.xml",
         "RepeatEffect_newRow.xml",
         {"title", "name", "value", "count", "author", "genre", "creationDate", "type", "path"},
         {},
         {}},
        {"OnAirContents",
         "ON_AIR_CONTENTS_PATH",
         "OnAirContents",
         "ON_AIR_CONTENTS_PLAYLIST_PATH",
         "fc",
         "OnAirContents_empty.xml",
         "OnAirContents_new.xml",
         {"title", "filename", "author", "genre", "creationDate", "type", "path", "thumbnailFile",
          "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"},
         {"filename"},
         {"path", "thumbnailFile", "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"}},
    };
    return types;
}

template <class T> ComPtr<T> make(const char *progId) {
    ComPtr<T> object;
    throwIfFailed(kiv::com::createInstance(progId, &object));
    // A success code with a null object is turned into an error too, so callers can use the result
    // without a check.
    if (!object)
        throw ComError(E_POINTER, std::string(progId) + " gave no object");
    return object;
}

// Keys are added in the order of the names. An empty list, such as the resource keywords of
// RepeatEffect, gives an empty collection and not a null pointer.
ComPtr<IKWBRecordMapKeys> keyList(ITrove *database, const std::vector<const char *> &names) {
    auto keys = make<IKWBRecordMapKeys>(Trove2::ProgIdKWBRecordMapKeys);
    for (const char *name : names) {
        ComPtr<IKWBRecordMapKey> key;
        throwIfFailed(database->createRecordMapKey(Bstr::fromUtf8(name), key.put()));
        ComPtr<IKWBRecordMapKey> added;
        throwIfFailed(keys->add(key.get(), added.put()));
    }
    return keys;
}

} // namespace

VJLibrarySetUp::VJLibrarySetUp(const std::string &dataFolder, const std::string &settingsFolder,
                               const std::function<std::string(std::string_view)> &profile) {
    database = make<ITrove>(Trove2::ProgIdTrove);
    creationParameters = make<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);
    namedParameterMaps = make<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    auto text = [](std::string_view value) { return Bstr::fromUtf8(value); };
    auto setting = [&](std::string_view file) {
        return text(kiv::shell::combine(settingsFolder, file));
    };

    for (const ListType &type : listTypes()) {
        std::string folder = profile(type.folderSetting);
        // An unset MOVIE_PATH, for example, gives "Movies".
        if (folder.empty())
            folder = type.defaultFolder;
        std::string playListPath = profile(type.playListPathSetting);
        // An unset path stays empty; combining it would make it look like a configured path under
        // the data folder.
        if (!playListPath.empty())
            playListPath = kiv::shell::combine(dataFolder, playListPath);

        auto parameter = make<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
        throwIfFailed(parameter->put_ParameterSchema(setting("playlist_scheme.xml")));
        throwIfFailed(parameter->put_AttributeSchema(setting("playlist_parameter_scheme.xml")));
        throwIfFailed(parameter->put_EmptyResource(setting(type.emptyResource)));
        throwIfFailed(parameter->put_TypeName(text(type.typeName)));
        throwIfFailed(parameter->put_FolderName(text(folder)));
        throwIfFailed(parameter->put_Extention(text(type.extention)));
        throwIfFailed(parameter->put_PlayListPath(text(playListPath)));
        // Tests the first character, so the "" of PlayList skips the call and the property is left
        // untouched.
        if (*type.newRowResource)
            throwIfFailed(parameter->put_NewRowResource(setting(type.newRowResource)));
        throwIfFailed(parameter->put_FileResourcePath(text(dataFolder)));
        throwIfFailed(parameter->put_ImportResourceFolder(text("_Import")));
        // Held in a local because the same key collection goes to both the parameter and the named
        // map.
        ComPtr<IKWBRecordMapKeys> keywords = keyList(database.get(), type.keywords);
        throwIfFailed(parameter->putref_Keywords(keywords.get()));
        ComPtr<_VJPLNamedParameterMap> map;
        throwIfFailed(namedParameterMaps->add(text(type.typeName), keywords.get(), 2, map.put()));
        // The temporary key list lives until the end of the full statement, so the raw pointer is
        // valid during the call.
        throwIfFailed(parameter->putref_ResourceKeywords(
            keyList(database.get(), type.resourceKeywords).get()));
        throwIfFailed(
            parameter->putref_HiddenKeywords(keyList(database.get(), type.hiddenKeywords).get()));
        ComPtr<_VJPLCreationParameter> added;
        throwIfFailed(creationParameters->add(parameter.get(), added.put()));
    }

    // From here each step feeds the next: database to factory, parameters to schemas, schemas to
    // manager, manager to library. The loop must have added its parameters before this point.
    auto factory = make<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    throwIfFailed(factory->putref_factoryObject(database.get()));
    ComPtr<_kivVJSchemaNamedMap> schemas;
    throwIfFailed(factory->createSchemaNamedMap(creationParameters.get(), schemas.put()));
    ComPtr<_kivVJPlayList> manager;
    throwIfFailed(factory->createKIVVJPlayList(schemas.get(), manager.put()));
    if (!manager)
        throw ComError(E_POINTER, "kivVJ.kivVJFactory made no playlist manager");
    throwIfFailed(manager->createVJList(text(dataFolder), creationParameters.get(), library.put()));
    if (!library)
        throw ComError(E_POINTER, "no VJ library was built from " + dataFolder);
    // Set only after the library check, so a completed constructor leaves both playList and
    // library non-null.
    playList = manager;
}

// Linear search from index 0 with a case-sensitive comparison: "PlayList" matches, "playlist"
// gives a null pointer. A null item is skipped, while a failing COM call throws.
ComPtr<_VJPLCreationParameter> VJLibrarySetUp::creationParameter(std::string_view typeName) const {
    LONG count = 0;
    throwIfFailed(creationParameters->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_VJPLCreationParameter> type;
        throwIfFailed(creationParameters->get_item(i, type.put()));
        Bstr name;
        if (type)
            throwIfFailed(type->get_TypeName(name.put()));
        if (type && name.utf8() == typeName)
            return type;
    }
    return nullptr;
}

} // namespace kiv::server
