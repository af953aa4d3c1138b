// The application object's VJ library: the four list types described to the
// VJ components, the library built from the book files, the current library
// and the saving of my lists and playlist sets.
#include "app/LumoraPlayer2App.h"

#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListSetManager.h"
#include "playlistops/PlayListTool.h"

#include "kivLogging.h"
#include "kivcom/com.h"
#include "kivshell/journal.h"
#include "kivshell/path.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::playlistops::booksOf;
using kiv::playlistops::shelfOf;
using kiv::playlistops::stacksOf;
using kiv::playlistops::tagNameOf;

namespace {

// Everything that sets one list type apart when describeListType builds its creation parameter.
// The folder falls back to defaultFolder when the profile has no folderKey value, while an absent
// playListKey value simply leaves the playlist path empty.
struct ListType {
    const char *typeName;
    const char *folderKey;
    const char *defaultFolder;
    const char *playListKey;
    const char *extension;
    const char *emptyBook;
    const char *newRow; // null: the type has no new-row template
    // Fills the parameter's keywords and is also registered as the type's named parameter map. In
    // the table below each resource or hidden keyword also stands in this list; keep that so when
    // adding one.
    std::vector<const char *> keywords;
    std::vector<const char *> resourceKeywords;
    std::vector<const char *> hiddenKeywords;
};

// The list types in the order of the creation parameters.
const std::array<ListType, 4> &listTypes() {
    // Built on the first call and shared afterwards. The rows are picked by ListTypeIndex, so a
    // row that moves or is added needs the same change there.
    static const std::array<ListType, 4> types = {{
        {"PlayList",
         "MOVIE_PATH",
         "Movies",
         "MOVIE_PLAYLIST_PATH",
         "fpl",
         "Settings\\PlayList\\playlist_empty.xml",
         nullptr,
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
         "Settings\\PlayList\\LinkMovie_empty.xml",
         "Settings\\PlayList\\LinkMovie_new.xml",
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
         "Settings\\PlayList\\RepeatEffect_empty.xml",
         "Settings\\PlayList\\RepeatEffect_newRow.xml",
         {"title", "name", "value", "count", "author", "genre", "creationDate", "type", "path"},
         {},
         {}},
        {"OnAirContents",
         "ON_AIR_CONTENTS_PATH",
         "OnAirContents",
         "ON_AIR_CONTENTS_PLAYLIST_PATH",
         "fc",
         "Settings\\PlayList\\OnAirContents_empty.xml",
         "Settings\\PlayList\\OnAirContents_new.xml",
         {"title", "filename", "author", "genre", "creationDate", "type", "path", "thumbnailFile",
          "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"},
         {"filename"},
         {"path", "thumbnailFile", "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"}},
    }};
    return types;
}

// Positions in listTypes(): LinkMovieType is 1 because the "LinkMovie" row is the second one.
enum ListTypeIndex { PlayListType = 0, LinkMovieType = 1, RepeatEffectType = 2, OnAirType = 3 };

// Callers need not test the result: a failed creation raises through check, and a creation that
// reports success without an object raises E_NOINTERFACE.
template <class I> ComPtr<I> create(const char *progId) {
    ComPtr<I> object;
    check(kiv::com::createInstance(progId, &object));
    if (!object)
        throw ComError(E_NOINTERFACE);
    return object;
}

// Unlike create, this never raises for a missing interface: a null object and a refused query both
// come back as a null pointer, which the caller has to test.
template <class I> ComPtr<I> ask(IUnknown *object) {
    ComPtr<I> result;
    if (object)
        object->QueryInterface(I::iid, result.putVoid());
    return result;
}

// Empty when every book reads 0 rows: a book whose rows cannot be counted
// may hold some, and a restore would wipe the shelf.
bool isShelfEmpty(CPlayListTool &tool, IPlayListShelf *shelf) {
    // A shelf without books passes the loop untouched and so counts as empty too.
    for (const ComPtr<IPlayListBook> &book : booksOf(shelf)) {
        LONG rows = 0;
        if (!tool.getRowCount(book.get(), rows) || rows != 0)
            return false;
    }
    return true;
}

// The getter is passed as a member pointer, so one function serves the plain, resource and hidden
// keywords. Nothing is written back to the parameter after filling, so the keys added must land in
// the collection the getter hands out.
ComPtr<IKWBRecordMapKeys> keysOf(HRESULT (_VJPLCreationParameter::*get)(IDispatch **),
                                 _VJPLCreationParameter *parameter) {
    ComPtr<IDispatch> collection;
    check((parameter->*get)(collection.put()));
    auto keys = ask<IKWBRecordMapKeys>(collection.get());
    if (!keys)
        throw ComError(E_NOINTERFACE);
    return keys;
}

void fillKeys(ITrove *database, IKWBRecordMapKeys *keys, const std::vector<const char *> &names) {
    for (const char *name : names) {
        ComPtr<IKWBRecordMapKey> key, added;
        // Keys have to be made by the database object before a collection can take them, which is
        // why the filling needs m_database.
        check(database->createRecordMapKey(Bstr::fromUtf8(name), key.put()));
        check(keys->add(key.get(), added.put()));
    }
}

// The file a my-list book is saved to, to name it when its save fails: the
// file its "path" attribute names in the type's folder, or its title there
// before it was ever saved.
std::string bookFilePath(CPlayListTool &tool, IPlayListLibrary *library,
                         _VJPLPlayListAnalyzer *analyzer, IPlayListBook *book) {
    Bstr folder;
    check(analyzer->get_PlayListFolder(folder.put()));
    // Stays empty when the attribute chapter, its "path" field or the field's value is missing;
    // all three cases fall back to the title below.
    std::string name;
    if (ComPtr<IPlayListChapter> attributes =
            tool.getChapter(library, book, CPlayListTool::AttributeChapter)) {
        if (ComPtr<IKWBField> field = tool.getAttributeField(attributes.get(), "path")) {
            Bstr path;
            check(field->get_value(path.put()));
            name = path.utf8();
        }
    }
    if (name.empty())
        name = tagNameOf(book);
    return kiv::shell::combine(folder.utf8(), name);
}

} // namespace

// Call this before initLibrary if the playlist sets are to be brought up to date there; without
// the manager, both that step and the saving of sets are skipped.
void CLumoraPlayer2App::createPlayListSetManager() {
    m_playListSetManager = std::make_unique<CPlayListSetManager>(*this);
}

// Has to succeed before initLibrary, which raises E_POINTER when there is no database. On failure
// an earlier database stays in place.
bool CLumoraPlayer2App::createDatabase() {
    ComPtr<ITrove> database;
    if (FAILED(kiv::com::createInstance("TROVE2.Trove", &database)) || !database)
        return false;
    m_database = std::move(database);
    return true;
}

void CLumoraPlayer2App::logInitLibrary(std::string_view label) {
    writeLog(1, "CLumoraPlayer2App::initLibrary(): " + std::string(label));
}

// The creation parameter of one list type, with its keywords filled and its
// keyword map added; the caller adds it to the creation parameters.
// PlayList logs its folder, its playlist path and its description as points
// of their own; the other types log once before all of it.
ComPtr<_VJPLCreationParameter> CLumoraPlayer2App::describeListType(int index,
                                                                   const char *folderPoint,
                                                                   const char *pathPoint,
                                                                   const char *describePoint) {
    // The index is not range-checked, so pass a ListTypeIndex value only.
    const ListType &type = listTypes()[std::size_t(index)];
    if (folderPoint)
        logInitLibrary(folderPoint);
    // The folder goes into the parameter as the profile gives it, for example "Movies" when
    // MOVIE_PATH is empty, and the data folder is passed separately as FileResourcePath. The
    // playlist path, in contrast, is resolved here.
    std::string folder = getProfileString(type.folderKey);
    if (folder.empty())
        folder = type.defaultFolder;
    if (pathPoint)
        logInitLibrary(pathPoint);
    std::string playListPath = getProfileString(type.playListKey);
    // An empty path is left empty, because resolving it would build a path from the data folder
    // and hide that none was configured.
    if (!playListPath.empty())
        playListPath = resolvePath(playListPath, BaseData);
    if (describePoint)
        logInitLibrary(describePoint);

    auto parameter = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    // Takes the setter as a member pointer and converts the text to a BSTR that lives until the
    // call returns. A setter that fails stops the whole description through check.
    auto put = [&](HRESULT (_VJPLCreationParameter::*set)(BSTR), std::string_view value) {
        check((parameter.get()->*set)(Bstr::fromUtf8(value)));
    };
    put(&_VJPLCreationParameter::put_ParameterSchema,
        resolvePath("Settings\\PlayList\\playlist_scheme.xml", BaseApplication));
    put(&_VJPLCreationParameter::put_AttributeSchema,
        resolvePath("Settings\\PlayList\\playlist_parameter_scheme.xml", BaseApplication));
    put(&_VJPLCreationParameter::put_EmptyResource, resolvePath(type.emptyBook, BaseApplication));
    put(&_VJPLCreationParameter::put_TypeName, type.typeName);
    put(&_VJPLCreationParameter::put_FolderName, folder);
    put(&_VJPLCreationParameter::put_Extention, type.extension);
    put(&_VJPLCreationParameter::put_PlayListPath, playListPath);
    // PlayList has no new-row template, so its NewRowResource is left unset.
    if (type.newRow)
        put(&_VJPLCreationParameter::put_NewRowResource, resolvePath(type.newRow, BaseApplication));
    put(&_VJPLCreationParameter::put_FileResourcePath, getBaseFolder(BaseData));
    put(&_VJPLCreationParameter::put_ImportResourceFolder, "_Import");

    ComPtr<IKWBRecordMapKeys> keywords =
        keysOf(&_VJPLCreationParameter::get_Keywords, parameter.get());
    // The keys go in before the collection is registered in the named parameter map below, so that
    // the map is given the complete list.
    fillKeys(m_database.get(), keywords.get(), type.keywords);
    ComPtr<_VJPLNamedParameterMap> map;
    check(m_namedParameterMaps->add(Bstr::fromUtf8(type.typeName), keywords.get(), 2, map.put()));
    return parameter;
}

// Refreshes the thumbnails and movie data of one shelf, then counts which files the shelf refers
// to. The outcome of the count is noted per type for isSweepSafe.
void CLumoraPlayer2App::updateMovieResources(IPlayListLibrary *library, std::string_view typeName,
                                             std::string_view shelf, _kivVJFileResource *resource,
                                             const Thumbnail &thumbnail) {
    if (!resource)
        throw ComError(E_POINTER);
    VARIANT_BOOL updated = VARIANT_FALSE;
    // An error raised here skips the count, so the shelf never enters m_countedShelves and the
    // type stays barred from sweeping.
    check(m_vjPlayList->updateMovieResourceInfo(
        Bstr::fromUtf8(getBaseFolder(BaseData)), library, getCreationParameter(typeName).get(),
        Bstr::fromUtf8(shelf), thumbnail.width, thumbnail.height, thumbnail.colour, &updated));
    // A count that fails, or that is never made because the set-up stopped,
    // leaves the type's files looking unused: only a type whose every count
    // went through may be swept.
    VARIANT_BOOL counted = VARIANT_FALSE;
    const HRESULT hr = resource->updateFileReference(library, Bstr::fromUtf8(shelf), &counted);
    if (FAILED(hr) || counted != VARIANT_TRUE) {
        // Noted before check, because check leaves the function on a failed result. A call that
        // succeeds but reports not counted passes check and returns quietly, with the type still
        // marked as failed.
        m_countFailed.emplace(typeName);
        check(hr);
        return;
    }
    m_countedShelves[std::string(typeName)].emplace(shelf);
}

// Describes the four list types, builds the library from them, then updates and counts the files
// of the three types that have file resources. The result is null when the LinkMovie or
// OnAirContents resource does not come back. The number logged before each step shows how far a
// broken start got.
ComPtr<IPlayListLibrary> CLumoraPlayer2App::initLibrary() {
    logInitLibrary("call");
    const std::string dataFolder = getBaseFolder(BaseData);
    if (!m_database)
        throw ComError(E_POINTER);
    // The library being built; it becomes current only through setLibrary.
    ComPtr<IPlayListLibrary> library;
    // Counts from an earlier build must not vouch for the files of this one, so both records start
    // empty.
    m_countedShelves.clear();
    m_countFailed.clear();

    logInitLibrary("1");
    // Both collections must exist before the first type is described: describeListType adds to the
    // maps, and addParameter adds to the creation parameters.
    m_namedParameterMaps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    m_creationParameters = create<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);

    auto addParameter = [this](const ComPtr<_VJPLCreationParameter> &parameter) {
        ComPtr<_VJPLCreationParameter> added;
        check(m_creationParameters->add(parameter.get(), added.put()));
    };
    auto fill = [this](const ComPtr<_VJPLCreationParameter> &parameter,
                       HRESULT (_VJPLCreationParameter::*get)(IDispatch **),
                       const std::vector<const char *> &names) {
        fillKeys(m_database.get(), keysOf(get, parameter.get()).get(), names);
    };
    const auto &types = listTypes();

    // Each type is described, given its resource and hidden keywords and only then added, so the
    // collection receives finished parameters. The order of adding follows listTypes().
    ComPtr<_VJPLCreationParameter> playList = describeListType(PlayListType, "2", "3", "4");
    logInitLibrary("5");
    fill(playList, &_VJPLCreationParameter::get_ResourceKeywords,
         types[PlayListType].resourceKeywords);
    fill(playList, &_VJPLCreationParameter::get_HiddenKeywords, types[PlayListType].hiddenKeywords);
    addParameter(playList);

    ComPtr<_VJPLCreationParameter> linkMovie =
        describeListType(LinkMovieType, "6", nullptr, nullptr);
    fill(linkMovie, &_VJPLCreationParameter::get_ResourceKeywords,
         types[LinkMovieType].resourceKeywords);
    logInitLibrary("7");
    fill(linkMovie, &_VJPLCreationParameter::get_HiddenKeywords,
         types[LinkMovieType].hiddenKeywords);
    addParameter(linkMovie);

    // Added without further filling, since both the resource and the hidden keyword lists of
    // RepeatEffect are empty.
    addParameter(describeListType(RepeatEffectType, "8", nullptr, nullptr));

    ComPtr<_VJPLCreationParameter> onAir = describeListType(OnAirType, "9", nullptr, nullptr);
    fill(onAir, &_VJPLCreationParameter::get_ResourceKeywords, types[OnAirType].resourceKeywords);
    fill(onAir, &_VJPLCreationParameter::get_HiddenKeywords, types[OnAirType].hiddenKeywords);
    addParameter(onAir);

    logInitLibrary("10");
    auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    // The factory gets the database first; the schema map is then made from the finished
    // parameters, and the playlist object from the schema map.
    check(factory->putref_factoryObject(m_database.get()));
    ComPtr<_kivVJSchemaNamedMap> schemaMap;
    check(factory->createSchemaNamedMap(m_creationParameters.get(), schemaMap.put()));
    ComPtr<_kivVJPlayList> vjPlayList;
    check(factory->createKIVVJPlayList(schemaMap.get(), vjPlayList.put()));
    if (!vjPlayList)
        throw ComError(E_POINTER);
    // The two members change together, after both objects exist. An error further up keeps the
    // earlier pair, though the parameters and named maps have been replaced by then.
    m_schemaNamedMap = std::move(schemaMap);
    m_vjPlayList = std::move(vjPlayList);

    logInitLibrary("11");
    // Set before createVJList so that the logger is in place while the list is being built.
    check(m_vjPlayList->putref_logger(m_logger.get()));
    check(m_vjPlayList->createVJList(Bstr::fromUtf8(dataFolder), m_creationParameters.get(),
                                     library.put()));
    if (!library)
        throw ComError(E_POINTER);

    // The arguments come as colour, width, height, but Thumbnail is filled as width, height,
    // colour. A key missing from the profile yields 0.
    auto thumbnail = [this](const char *colour, const char *width, const char *height) {
        return Thumbnail{getProfileInt(width), getProfileInt(height), getProfileColor(colour)};
    };
    // The guarded groups go on with the set-up when the VJ library raises an
    // error: a movie it cannot read must not stop the player.
    auto guarded = [this](const char *point, auto &&group) {
        // Only ComError is held back; any other exception still ends initLibrary. The group is
        // broken off at the failing call, so at point 16 an error on "path" means that "playlist"
        // is not tried.
        try {
            group();
        } catch (const ComError &e) {
            writeLog(3, std::string("CLumoraPlayer2App::initLibrary(): point ") + point +
                            " went on after an error: " + e.what() + " " + e.description());
        }
    };

    logInitLibrary("12");
    const Thumbnail linkMovieThumbnail = thumbnail(
        "LINKMOVIE_THUMBNAIL_BG", "LINKMOVIE_THUMBNAIL_WIDTH", "LINKMOVIE_THUMBNAIL_HEIGHT");
    auto resources = create<_kivVJFileRscFactory>(kivVJ::ProgIdkivVJFileRscFactory);
    check(resources->putref_parameters(m_creationParameters.get()));
    check(resources->put_rootPath(Bstr::fromUtf8(dataFolder)));

    logInitLibrary("13");
    // Cleared first so that a resource from an earlier build cannot be taken for the new one if
    // creation fails.
    m_fileResourceLinkMovie = nullptr;
    check(
        resources->createFileResource(Bstr::fromUtf8("LinkMovie"), m_fileResourceLinkMovie.put()));
    // Without the resource the set-up ends early with a null library. The types not yet reached
    // have no counted shelves, so isSweepSafe refuses them.
    if (!m_fileResourceLinkMovie) {
        logInitLibrary("finish");
        return nullptr;
    }
    guarded("13", [&] {
        updateMovieResources(library.get(), "LinkMovie", "path", m_fileResourceLinkMovie.get(),
                             linkMovieThumbnail);
    });

    logInitLibrary("14");
    // Not guarded: an error here leaves initLibrary, as it does for the "path" shelf of PlayList
    // at point 17.
    updateMovieResources(library.get(), "LinkMovie", "playlist", m_fileResourceLinkMovie.get(),
                         linkMovieThumbnail);

    logInitLibrary("15");
    m_fileResourceOnAirContents = nullptr;
    check(resources->createFileResource(Bstr::fromUtf8("OnAirContents"),
                                        m_fileResourceOnAirContents.put()));
    if (!m_fileResourceOnAirContents)
        return nullptr;
    const Thumbnail onAirThumbnail =
        thumbnail("ON_AIR_CONTENTS_THUMBNAIL_BG", "ON_AIR_CONTENTS_THUMBNAIL_WIDTH",
                  "ON_AIR_CONTENTS_THUMBNAIL_HEIGHT");

    logInitLibrary("16");
    guarded("16", [&] {
        for (const char *shelf : {"path", "playlist"})
            updateMovieResources(library.get(), "OnAirContents", shelf,
                                 m_fileResourceOnAirContents.get(), onAirThumbnail);
    });

    logInitLibrary("17");
    const Thumbnail playListThumbnail =
        thumbnail("PLAYLIST_THUMBNAIL_BG", "PLAYLIST_THUMBNAIL_WIDTH", "PLAYLIST_THUMBNAIL_HEIGHT");
    m_fileResourcePlayList = nullptr;
    check(resources->createFileResource(Bstr::fromUtf8("PlayList"), m_fileResourcePlayList.put()));
    // A null resource needs no test before this call, because updateMovieResources raises
    // E_POINTER for it.
    updateMovieResources(library.get(), "PlayList", "path", m_fileResourcePlayList.get(),
                         playListThumbnail);

    logInitLibrary("18");
    guarded("18", [&] {
        updateMovieResources(library.get(), "PlayList", "playlist", m_fileResourcePlayList.get(),
                             playListThumbnail);
    });

    logInitLibrary("19");
    VARIANT_BOOL normalised = VARIANT_FALSE;
    check(m_vjPlayList->nomalizePlayList(library.get(), m_creationParameters.get(), &normalised));

    logInitLibrary("20");
    // Runs last, so the sets are updated against the library as normalising left it.
    if (m_playListSetManager) {
        for (const ComPtr<IPlayListStack> &stack : stacksOf(library.get()))
            m_playListSetManager->updatePlayListSet(tagNameOf(stack.get()), library.get());
    }

    logInitLibrary("finish");
    return library;
}

void CLumoraPlayer2App::setLibrary(IPlayListLibrary *library) {
    CPlayListTool tool(*this);
    setLibrary(library, tool);
}

// Restores empty album and my-list shelves from the restore file and then makes the library
// current. A null library raises E_POINTER rather than clearing the current one.
void CLumoraPlayer2App::setLibrary(IPlayListLibrary *library, CPlayListTool &tool) {
    if (!library)
        throw ComError(E_POINTER);
    for (const ComPtr<IPlayListStack> &stack : stacksOf(library)) {
        ComPtr<IPlayListShelves> shelves;
        check(stack->get_shelves(shelves.put()));
        if (!shelves)
            continue;
        ComPtr<IPlayListNamedNodeMap> map;
        check(library->createNamedNodeMap(shelves.get(), map.put()));
        if (!map)
            continue;
        // A shelf the stack lacks is not empty: there is nothing to restore into.
        bool albumsEmpty = false, myListsEmpty = false;
        if (ComPtr<IPlayListShelf> albums = shelfOf(library, stack.get(), "title"))
            albumsEmpty = isShelfEmpty(tool, albums.get());
        if (ComPtr<IPlayListShelf> myLists = shelfOf(library, stack.get(), "playlist"))
            myListsEmpty = isShelfEmpty(tool, myLists.get());
        // Each flag stands for its own shelf: albums with 3 rows beside empty my lists pass false
        // and true, so only the my lists are asked to be restored.
        if (albumsEmpty || myListsEmpty)
            tool.restoreFromRestoreFile(library, stack.get(), albumsEmpty, myListsEmpty);
    }
    // Assigned after every stack is done, so an error during a restore leaves the previous library
    // current.
    m_library = library;
}

// Writes the updated my-list books and then the playlist set of each type. Failed saves are
// reported to the user or raised as errors, not returned: the result is true on every path, also
// when there is no library yet.
bool CLumoraPlayer2App::saveLibrarySets() {
    if (!m_library)
        return true;
    const std::string dataFolder = getBaseFolder(BaseData);
    // The updated my lists and the playlist sets saved after them are one
    // change: a kill part-way leaves none of them saved, never a set that
    // names a book as it was not saved. It begins at the first book saved: a
    // set saved alone is one file replaced whole, and a start or end that
    // saves no book writes no journal.
    std::optional<kiv::shell::ChangeJournal> changes;
    CPlayListTool tool(*this);
    for (const ComPtr<IPlayListStack> &stack : stacksOf(m_library.get())) {
        const std::string typeName = tagNameOf(stack.get());
        ComPtr<_VJPLCreationParameter> parameter = getCreationParameter(typeName);
        // A stack whose type has no creation parameter is skipped whole, its playlist set
        // included.
        if (!parameter)
            continue;
        auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
        ComPtr<_VJPLPlayListAnalyzer> analyzer;
        check(factory->createPlayListAnalyzer(Bstr::fromUtf8(dataFolder), parameter.get(),
                                              VARIANT_TRUE, analyzer.put()));
        if (!analyzer)
            continue;
        ComPtr<IPlayListShelf> shelf = shelfOf(m_library.get(), stack.get(), "playlist");
        if (!shelf)
            continue;
        for (const ComPtr<IPlayListBook> &book : booksOf(shelf.get())) {
            VARIANT_BOOL updated = VARIANT_FALSE;
            check(book->get_updated(&updated));
            if (updated != VARIANT_TRUE)
                continue;
            if (!m_vjPlayList)
                throw ComError(E_POINTER);
            // Opened once, by the first updated book of any stack; later books and stacks join the
            // same journal.
            if (!changes)
                changes.emplace(dataFolder, "savesets");
            VARIANT_BOOL saved = VARIANT_FALSE;
            check(m_vjPlayList->saveBook(book.get(), analyzer.get(), VARIANT_TRUE, &saved));
            check(book->put_updated(VARIANT_FALSE));
            if (saved != VARIANT_TRUE)
                reportUnsaved("CLumoraPlayer2App::saveLibrarySets()",
                              bookFilePath(tool, m_library.get(), analyzer.get(), book.get()));
        }
        // Starts as true so that a report is made only when savePlayListSet returns true and has
        // itself set the flag to false.
        bool written = true;
        if (m_playListSetManager &&
            m_playListSetManager->savePlayListSet(typeName, m_library.get(), shelf.get(),
                                                  &written) &&
            !written)
            reportUnsaved("CLumoraPlayer2App::saveLibrarySets()",
                          m_playListSetManager->getPlayListSetPath(typeName));
    }
    // Committed after the last stack, so that all types belong to one change. An error raised in
    // the loop passes this line by and the journal goes out of scope uncommitted.
    if (changes && !changes->commit())
        reportUnsaved("CLumoraPlayer2App::saveLibrarySets()", dataFolder);
    return true;
}

// Finds a parameter by its exact, case-sensitive type name. An empty or unknown name gives null,
// whereas a call before initLibrary has made the collection raises E_POINTER.
ComPtr<_VJPLCreationParameter>
CLumoraPlayer2App::getCreationParameter(std::string_view typeName) const {
    if (typeName.empty())
        return nullptr;
    if (!m_creationParameters)
        throw ComError(E_POINTER);
    LONG count = 0;
    check(m_creationParameters->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_VJPLCreationParameter> parameter;
        check(m_creationParameters->get_item(i, parameter.put()));
        if (!parameter)
            continue;
        Bstr name;
        check(parameter->get_TypeName(name.put()));
        if (name.utf8() == typeName)
            return parameter;
    }
    return nullptr;
}

// RepeatEffect and unknown names give null, as do the three types below while their resource has
// not been created.
ComPtr<_kivVJFileResource> CLumoraPlayer2App::getFileResource(std::string_view typeName) const {
    if (typeName == "LinkMovie")
        return m_fileResourceLinkMovie;
    if (typeName == "OnAirContents")
        return m_fileResourceOnAirContents;
    if (typeName == "PlayList")
        return m_fileResourcePlayList;
    return nullptr;
}

// True only when the type has a file resource, no count of it failed and both its shelves were
// counted. If LinkMovie fails on "path" at point 13 and succeeds on "playlist" at point 14, the
// answer is still false, because files used only by the first shelf would look unused.
bool CLumoraPlayer2App::isSweepSafe(std::string_view typeName) const {
    if (!getFileResource(typeName) || m_countFailed.contains(typeName))
        return false;
    auto counted = m_countedShelves.find(typeName);
    return counted != m_countedShelves.end() && counted->second.contains("path") &&
           counted->second.contains("playlist");
}
