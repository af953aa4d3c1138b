/*
 * Turns folders of book files into a play list library, one stack per type with shelves of books,
 * and builds single books that sit on no shelf. createVJList makes the stacks, then sends files
 * through loadAlbumBook or loadBookToShelf, where the attribute chapter's type field decides
 * whether a book is taken and mapBookRows rebuilds its rows by the type's keywords.
 * createTemporaryBook, loadDetachedBook and copyDetachedBook meet in finishDetachedBook. The
 * schema map must be set first: without it these succeed with no book or library. One Loader
 * serves a whole build, keeping what is read once per type. updateMovieResourceInfo stands apart
 * and hands a shelf's rows to the movie utility.
 */
#include "kivVJPlayList.h"

#include "CreationParameter.h"
#include "Dispatch.h"
#include "Files.h"
#include "movieUtility.h"

#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kiv::vj {

using namespace kivVJModule;

namespace {

// createTypeStack makes the shelves in this order and loadAlbumBook reads them back by index, so
// it is also the order of classification. A name added here and not to FixedShelves becomes a
// classification, and each type's keywords must then contain it.
constexpr std::array<std::u16string_view, 6> ShelfNames = {u"path",  u"title",    u"author",
                                                           u"genre", u"playlist", u"newrow"};
// The shelves that are not classifications of the album rows.
constexpr std::array<std::u16string_view, 4> FixedShelves = {u"path", u"title", u"playlist",
                                                             u"newrow"};
// Chapters an album may or may not have. When present, their rows run parallel to the parameter
// rows: row i of a target chapter goes into the same classification books as parameter row i.
constexpr std::array<std::u16string_view, 3> TargetChapters = {
    u"linkmovie_target", u"repeateffect_target", u"selecteffect_target"};

// For calls that succeed but hand back no object, or when something required is absent. Turning
// that into a failure lets the callers use the pointer without a second test.
HRESULT missing(std::u16string_view what) {
    return failure(E_POINTER, what, kivVJPlayList::Source, _kivVJPlayList::iid);
}

// The type name serves as the tag of the type's stack and is compared with the type field inside
// each book, so the two must be spelled alike.
std::u16string typeOf(_VJPLCreationParameter *description) {
    return parameterText(description, &_VJPLCreationParameter::get_TypeName);
}

// Whether the text is empty or holds nothing but spaces.
bool isBlank(std::u16string_view text) {
    return text.find_first_not_of(u' ') == std::u16string_view::npos;
}

// The description and text of the error the last failed call left.
std::u16string lastError(HRESULT hr) {
    // The text of the code comes first, so there is a reason to log even when the failing call
    // left no error object.
    std::u16string text = toUtf16(kiv::com::formatHresult(hr));
    ComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE, which is also a success code, when there is no error object,
    // hence the test for S_OK. Reading also clears the thread's error object, so the description
    // can be fetched only once.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        Bstr description;
        info->GetDescription(description.put());
        if (!description.empty())
            text += u" " + description.str();
    }
    return text;
}

// On failure the text is left as it was, so callers must look at the result before they use it.
HRESULT fieldText(IKWBField *field, std::u16string *text) {
    Bstr value;
    HRESULT hr = field->get_value(value.put());
    if (SUCCEEDED(hr))
        *text = value.str();
    return hr;
}

// The result of the add is returned unchanged, not flattened to S_OK, because createEmptyBook
// tells a plain S_OK from other success codes.
HRESULT appendChapter(IPlayListBook *book, IPlayListChapter *chapter) {
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr = book->get_chapters(chapters.put());
    if (FAILED(hr))
        return hr;
    if (!chapters)
        return missing(u"ブックにチャプターの一覧がありません。");
    ComPtr<IPlayListChapter> added;
    return chapters->add(chapter, added.put());
}

// A success without a book becomes a failure here, so after a successful call the book is never
// null.
HRESULT newBook(IPlayListLibrary *library, const Bstr &tag, ComPtr<IPlayListBook> *book) {
    HRESULT hr = library->createBook(tag, book->put());
    if (SUCCEEDED(hr) && !*book)
        return missing(u"ブックを作成できません。");
    return hr;
}

} // namespace

const DispatchTable &kivVJPlayList::dispatchTable() {
    using C = kivVJPlayList::DefaultInterface;
    // Built once, on the first call, and shared by all objects of the class. The put and get
    // halves of a property carry the same id and differ only in their kind, as logger does with id
    // 1.
    static const DispatchTable table{
        member(u"logger", 1, kPutRef, &C::putref_logger),
        member(u"logger", 1, kGet, &C::get_logger),
        member(u"schemaNamedMap", 2, kPutRef, &C::putref_schemaNamedMap),
        member(u"schemaNamedMap", 2, kGet, &C::get_schemaNamedMap),
        member(u"genereteNewResourceFolderName", 3, kMethod, &C::genereteNewResourceFolderName),
        member(u"createTemporaryBook", 4, kMethod, &C::createTemporaryBook),
        member(u"importBookForAlbum", 5, kMethod, &C::importBookForAlbum),
        member(u"importBookForPlayList", 6, kMethod, &C::importBookForPlayList),
        member(u"createVJList", 7, kMethod, &C::createVJList),
        member(u"createMovieUtility", 8, kMethod, &C::createMovieUtility),
        member(u"updateMovieResourceInfo", 9, kMethod, &C::updateMovieResourceInfo),
        member(u"addBookForPlayList", 10, kMethod, &C::addBookForPlayList),
        member(u"deleteBookForAlbum", 11, kMethod, &C::deleteBookForAlbum),
        member(u"deleteBookForPlayList", 12, kMethod, &C::deleteBookForPlayList),
        member(u"saveBook", 13, kMethod, &C::saveBook),
        member(u"exportBook", 14, kMethod, &C::exportBook),
        member(u"renameBookForPlayList", 15, kMethod, &C::renameBookForPlayList),
        member(u"tagNameExists", 16, kMethod, &C::tagNameExists),
        member(u"nomalizePlayList", 17, kMethod, &C::nomalizePlayList),
    };
    return table;
}

HRESULT kivVJPlayList::putref_logger(IDispatch *newVal) {
    return m_logger.put(newVal, Source, errorInfoIid);
}

HRESULT kivVJPlayList::get_logger(IDispatch **pVal) {
    return m_logger.get(pVal);
}

// Null is accepted. It puts the object back to the state in which building calls succeed and
// return nothing.
HRESULT kivVJPlayList::putref_schemaNamedMap(_kivVJSchemaNamedMap *newVal) {
    m_schemaNamedMap = newVal;
    return S_OK;
}

HRESULT kivVJPlayList::get_schemaNamedMap(_kivVJSchemaNamedMap **pVal) {
    return readObject(m_schemaNamedMap, pVal);
}

// ---- building the library ---------------------------------------------------------------

namespace {

// The book files of a folder in listing order: files whose extension, in
// lower case, is the type's or "xml".
std::vector<std::u16string> bookFiles(const std::string &folder, std::u16string_view extention) {
    std::vector<std::u16string> names;
    for (const std::string &name :
         kiv::shell::listFolder(folder, kiv::shell::FolderEntries::Files)) {
        // A name that is not UTF-8 cannot travel through the interfaces and
        // be opened again; one holding "\" would be read back as a path
        // into a sub-folder.
        if (!kiv::text::isValidUtf8(name) || name.find('\\') != std::string::npos)
            continue;
        // The extension still has its dot, which substr(1) drops: "Song.XML" gives ".XML" and then
        // "xml". A name without an extension is passed on empty, because substr(1) on an empty
        // view would throw.
        std::string_view dotted = kiv::shell::extension(name);
        const std::u16string lower =
            toUtf16(kiv::text::asciiLower(dotted.empty() ? dotted : dotted.substr(1)));
        if (lower == extention || lower == u"xml")
            names.push_back(toUtf16(name));
    }
    return names;
}

// The value of field `position` of a row's record as a view kept by
// `holder`, `ascii` or the record, read without a text of its own where the
// type mapper can; as fieldValue gives it otherwise, and with its error for
// a missing field.
HRESULT fieldView(const Loader::TypeParts &parts, IKWBRecord *record, LONG position, Bstr *holder,
                  std::u16string *ascii, std::u16string_view *value) {
    // S_FALSE is the one answer that means the view reader could not serve this field, and only
    // then is the slower fieldValue tried. Any other code, success or failure, is final.
    if (parts.view && record) {
        const HRESULT hr = parts.view->viewFieldValue(record, position, holder, ascii, value);
        if (hr != S_FALSE)
            return hr;
    }
    // Here the view points into `holder`, so it is good only until `holder` is filled again. On
    // failure it is empty rather than left pointing at an earlier value.
    const HRESULT hr = fieldValue(parts.access.get(), record, position, holder);
    *value = SUCCEEDED(hr) ? holder->view() : std::u16string_view();
    return hr;
}

} // namespace

// Runs one load with a record attached to the loader. Shelf appends and added rows are noted in
// that record through loader.record(), which is how a load that fails half way can be reversed. No
// error is returned: the caller goes on to the next file either way.
void kivVJPlayList::loadGuarded(Loader &loader, std::u16string_view path,
                                const std::function<HRESULT()> &load) {
    // The record lives on this stack frame, so the loader must let go of it before the function
    // returns. That is why it is reset right after the load, ahead of the success test.
    LoadRecord record;
    loader.setRecord(&record);
    const HRESULT hr = load();
    loader.setRecord(nullptr);
    if (SUCCEEDED(hr))
        return;
    // One bad book costs only itself: what its load added is taken out and
    // the rest of the library is built.
    const std::u16string reason = lastError(hr);
    // Undoing comes after lastError, because the calls it makes could replace the error object
    // that holds the reason for the log.
    record.undo();
    // The failure has been dealt with, so no error object may stay on the thread to be taken for
    // that of a later call.
    SetErrorInfo(0, nullptr);
    m_logger.warn(u"kivVJPlayList.createVJList(): ブックファイルの読み込みに失敗しました - " +
                  std::u16string(path) + u" (" + reason + u")");
}

// Makes the stacks of all types first and loads files afterwards. Failures while setting up end
// the build, while a failure inside a single file is absorbed by loadGuarded. The caller receives
// the only reference kept from here, through detach at the end; on an early return the result
// stays null.
HRESULT kivVJPlayList::createVJList(BSTR strPath, _VJPLCreationParameters *varParameters,
                                    IPlayListLibrary **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // No descriptions or no schema map means there is nothing to build: the call succeeds and the
    // result stays null, so callers must test the pointer too.
    if (!varParameters || !m_schemaNamedMap)
        return S_OK;
    std::vector<ComPtr<_VJPLCreationParameter>> descriptions;
    HRESULT hr = parameterList(varParameters, &descriptions);
    if (FAILED(hr))
        return hr;

    ComPtr<IPlayListLibrary> library;
    ComPtr<ITrove> trove;
    // The trove has to be set on the library before any book is loaded, since rowMapping and
    // createEmptyBook fetch it back from there as their data factory.
    if (FAILED(hr = kiv::com::createInstance(kivPlayList2::ProgIdPlayListLibrary, &library)) ||
        FAILED(hr = kiv::com::createInstance(Trove2::ProgIdTrove, &trove)) ||
        FAILED(hr = library->putref_dataObjectFactory(trove.get())) ||
        FAILED(hr = library->putref_logger(m_logger.logger())))
        return hr;
    ComPtr<IPlayListStacks> stacks;
    if (FAILED(hr = library->get_stacks(stacks.put())))
        return hr;
    if (!stacks)
        return missing(u"ライブラリにスタックの一覧がありません。");
    // A type name listed twice gets one stack. For types A, B, A the third round finds A already
    // among the stacks, createTypeStack leaves `stack` null, and nothing is added. This needs each
    // stack added before the next description is looked at.
    for (const auto &description : descriptions) {
        ComPtr<IPlayListStack> stack;
        if (FAILED(hr = createTypeStack(library.get(), typeOf(description.get()), &stack)))
            return hr;
        ComPtr<IPlayListStack> added;
        if (stack && FAILED(hr = stacks->add(stack.get(), added.put())))
            return hr;
    }

    Loader loader(library);
    if (FAILED(hr = loader.init()))
        return hr;
    const std::u16string root = textOf(strPath);
    // For each type the albums are loaded first, then the user's play lists, then the single new
    // row book.
    for (const auto &description : descriptions) {
        _VJPLCreationParameter *type = description.get();
        const std::u16string extention =
            parameterText(type, &_VJPLCreationParameter::get_Extention);

        // Only the album folder is built below the root. The play list folder and the new row file
        // are used as the description gives them.
        const std::u16string albums =
            root + u"\\" + parameterText(type, &_VJPLCreationParameter::get_FolderName);
        // A folder that does not exist is passed over without a message, so a type with no albums
        // yet still keeps its empty stack.
        if (std::optional<std::string> folder = existingFolder(albums)) {
            const std::u16string folderText = toUtf16(*folder);
            for (const std::u16string &name : bookFiles(*folder, extention))
                loadGuarded(loader, folderText + u"/" + name, [&] {
                    // The flag is needed by the call but not used here: a skipped book returns
                    // success with `loaded` false, and that is no reason to undo or log anything.
                    bool loaded = false;
                    return loadAlbumBook(loader, folderText, type, name, &loaded);
                });
        }

        const std::u16string myLists =
            parameterText(type, &_VJPLCreationParameter::get_PlayListPath);
        if (std::optional<std::string> folder = existingFolder(myLists)) {
            const std::u16string folderText = toUtf16(*folder);
            for (const std::u16string &name : bookFiles(*folder, extention))
                loadGuarded(loader, folderText + u"/" + name, [&] {
                    ComPtr<IPlayListBook> book;
                    // Play lists go to one shelf only. They get no title book and no
                    // classification, which is why this calls loadBookToShelf directly instead of
                    // loadAlbumBook.
                    HRESULT hr =
                        loadBookToShelf(loader, folderText, type, name, u"playlist", &book);
                    ComPtr<IPlayListChapter> attribute;
                    // A null book with a success code is one that was skipped, for example because
                    // its type differs, and the guard then treats the load as done.
                    if (FAILED(hr) || !book ||
                        FAILED(hr = namedChapter(loader.library(), book.get(), u"attribute",
                                                 &attribute)))
                        return hr;
                    // Albums have their file name recorded inside loadAlbumBook; for play lists it
                    // has to be done here.
                    return recordFileName(book.get(), attribute.get(), name);
                });
        }

        const std::u16string newRow =
            parameterText(type, &_VJPLCreationParameter::get_NewRowResource);
        // This is one file and not a folder, so the path is split into folder and name, which
        // loadBookToShelf joins again. The name also becomes the tag of the book.
        if (std::optional<std::string> file = existingFile(newRow))
            loadGuarded(loader, toUtf16(*file), [&] {
                ComPtr<IPlayListBook> book;
                return loadBookToShelf(loader, toUtf16(kiv::shell::folderOf(*file)), type,
                                       toUtf16(kiv::shell::fileName(*file)), u"newrow", &book);
            });
    }
    *lpResult = library.detach();
    return S_OK;
}

// Success with a null stack means that the type already has one or that there is no library. A new
// stack is returned without being added to the library; the caller does that once it has all its
// shelves.
HRESULT kivVJPlayList::createTypeStack(IPlayListLibrary *library, std::u16string_view typeName,
                                       ComPtr<IPlayListStack> *stack) {
    *stack = nullptr;
    if (!library)
        return S_OK;
    ComPtr<IPlayListStacks> stacks;
    HRESULT hr = library->get_stacks(stacks.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListNode> existing;
    // The same return serves two cases: a failed search gives its error, and a stack that was
    // found gives success while `stack` stays null.
    if (FAILED(hr = namedNode(library, stacks.get(), typeName, &existing)) || existing)
        return hr;
    ComPtr<IPlayListStack> created;
    if (FAILED(hr = library->createStack(Bstr(typeName), created.put())) || !created)
        return hr;
    ComPtr<IPlayListShelves> shelves;
    if (FAILED(hr = created->get_shelves(shelves.put())))
        return hr;
    if (!shelves)
        return missing(u"スタックに棚の一覧がありません。");
    // All six shelves are made even if they stay empty, since later steps look them up by name and
    // loadAlbumBook treats a lacking title shelf as an error.
    for (std::u16string_view name : ShelfNames) {
        ComPtr<IPlayListShelf> shelf;
        ComPtr<IPlayListShelf> added;
        if (FAILED(hr = library->createShelf(Bstr(name), shelf.put())))
            return hr;
        if (!shelf)
            return missing(u"棚を作成できません。");
        if (FAILED(hr = shelves->add(shelf.get(), added.put())))
            return hr;
    }
    *stack = std::move(created);
    return S_OK;
}

// Success does not promise a schema: without a map the result is null. Callers either test it and
// skip the book, or report the path as missing.
HRESULT kivVJPlayList::schemaOf(std::u16string_view path, ComPtr<IKWBSchema> *schema) const {
    *schema = nullptr;
    if (!m_schemaNamedMap)
        return S_OK;
    return m_schemaNamedMap->getNamedItem(Bstr(path), schema->put());
}

// Differs from a plain schemaOf and createChapter in that a schema absent from the map is an error
// naming its path. The chapter itself can still come back null with success, so callers test it.
HRESULT kivVJPlayList::openChapter(IPlayListLibrary *library, IKWBConnection *connection,
                                   std::u16string_view schemaPath, std::u16string_view tag,
                                   ComPtr<IPlayListChapter> *chapter) const {
    *chapter = nullptr;
    ComPtr<IKWBSchema> schema;
    HRESULT hr = schemaOf(schemaPath, &schema);
    if (FAILED(hr))
        return hr;
    if (!schema)
        return missing(u"スキーマ " + std::u16string(schemaPath) +
                       u" がスキーママップにありません。");
    return library->createChapter(schema.get(), connection, Bstr(tag), chapter->put());
}

// Loads one file as a book and puts it on the named shelf of its type. A null book with success
// means it was skipped: no schema, no type field, an unknown type or one other than the
// description's. `document`, when given, is an already loaded connection that is used in place of
// reading the file; folder and name then serve for the tag, the rows' path and the log.
HRESULT kivVJPlayList::loadBookToShelf(Loader &loader, std::u16string_view folder,
                                       _VJPLCreationParameter *description,
                                       std::u16string_view fileName, std::u16string_view shelfName,
                                       ComPtr<IPlayListBook> *book, IKWBConnection *document) {
    *book = nullptr;
    IPlayListLibrary *library = loader.library();
    if (!library || !m_schemaNamedMap || !loader.factory())
        return S_OK;
    ComPtr<IKWBConnection> connection(document);
    HRESULT hr = S_OK;
    if (!connection) {
        if (FAILED(hr = loader.factory()->createConnection(connection.put())) || !connection)
            return hr;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (FAILED(hr = connection->loadFile(
                       Bstr(std::u16string(folder) + u"\\" + std::u16string(fileName)), &loaded)))
            return hr;
    }

    // The attribute chapter is opened before a book is made, because its type field decides
    // whether the file belongs here at all. A file turned away at this point has added nothing to
    // the library.
    ComPtr<IKWBSchema> attributeSchema;
    if (FAILED(
            hr = schemaOf(parameterText(description, &_VJPLCreationParameter::get_AttributeSchema),
                          &attributeSchema)) ||
        !attributeSchema)
        return hr;
    ComPtr<IPlayListChapter> attribute;
    if (FAILED(hr = library->createChapter(attributeSchema.get(), connection.get(),
                                           Bstr(u"attribute"), attribute.put())) ||
        !attribute)
        return hr;
    ComPtr<IKWBField> typeField;
    if (FAILED(hr = attributeField(attribute.get(), u"type", &typeField)) || !typeField)
        return hr;
    std::u16string type;
    if (FAILED(hr = fieldText(typeField.get(), &type)))
        return hr;
    IPlayListStack *stack = loader.stack(type);
    if (!stack)
        return S_OK;
    const std::u16string scanned = typeOf(description);
    // A type can have a stack of its own and still be refused. A book of type B found in the
    // folder scanned for type A is logged and left out; it is not moved over to B's stack.
    if (type != scanned) {
        // Its rows would be mapped with another type's keywords, and later
        // file operations would look for it in the other type's folder.
        m_logger.warn(u"kivVJPlayList: 種別 " + type + u" のブックは " + scanned +
                      u" として読み込みません - " + std::u16string(folder) + u"/" +
                      std::u16string(fileName));
        return S_OK;
    }
    ShelfIndex *shelf = nullptr;
    if (FAILED(hr = loader.shelf(stack, shelfName, &shelf)) || !shelf)
        return hr;

    ComPtr<IPlayListBook> created;
    if (FAILED(hr = newBook(library, Bstr(fileName), &created)))
        return hr;
    // By now the book is known to be of this type, so a parameter chapter that cannot be opened is
    // an error and not a reason to skip.
    ComPtr<IPlayListChapter> parameter;
    if (FAILED(hr = openChapter(
                   library, connection.get(),
                   parameterText(description, &_VJPLCreationParameter::get_ParameterSchema),
                   u"parameter", &parameter)))
        return hr;
    if (!parameter)
        return missing(u"parameter チャプターを読み込めません。");
    // The file name, without its folder, is what mapBookRows writes into the path field of each
    // row, so a row seen on another shelf still tells which book it came from.
    if (FAILED(hr = appendChapter(created.get(), parameter.get())) ||
        FAILED(hr = appendChapter(created.get(), attribute.get())) ||
        FAILED(hr = mapBookRows(library, fileName, parameter.get(), description, &loader)))
        return hr;
    // Shelved only once it is whole.
    if (FAILED(hr = shelf->append(created.get(), fileName, loader.record())))
        return hr;
    *book = std::move(created);
    return S_OK;
}

// Prepares what all rows of a book need: a mapper for the type's keywords, the positions of title
// and path in the mapped record, and the path text. Of these only the path text differs between
// books of one type.
HRESULT kivVJPlayList::rowMapping(IPlayListLibrary *library, std::u16string_view pathText,
                                  _VJPLCreationParameter *description, RowMapping *mapping) const {
    ComPtr<IKWBRecordMapKeys> keywords =
        parameterKeys(description, &_VJPLCreationParameter::get_Keywords);
    KeywordPositions positions;
    HRESULT hr = getKeywordPositions(keywords.get(), &positions);
    if (FAILED(hr))
        return hr;
    // Position 0 stands for a keyword that is not in the list. Both are required, since finish
    // takes the row's tag from title and writes into path.
    mapping->title = positions.position(u"title");
    mapping->path = positions.position(u"path");
    if (!mapping->title || !mapping->path)
        return missing(u"キーワードに title または path がありません。");
    ComPtr<IDispatch> factory;
    if (FAILED(hr = library->get_dataObjectFactory(factory.put())))
        return hr;
    ComPtr<ITrove> trove = factory.as<ITrove>();
    if (!trove)
        return missing(u"データファクトリがありません。");
    if (FAILED(hr = trove->createRecordMapper(keywords.get(), mapping->mapper.put())))
        return hr;
    if (!mapping->mapper)
        return missing(u"レコードマッパーを作成できません。");
    mapping->access = mapping->mapper.as<IKWBRecordFieldAccess>();
    // Made once here and reused for each row, so finish does not have to allocate the same text
    // again and again.
    mapping->pathValue = Bstr(pathText);
    return S_OK;
}

// The first half of mapping a row: gives a new record arranged by the type's keywords. A null
// record is turned into a failure so that finish can rely on having one.
HRESULT kivVJPlayList::RowMapping::execute(IKWBRecord *record, ComPtr<IKWBRecord> *mapped) const {
    HRESULT hr = mapper->execute(record, mapped->put());
    if (SUCCEEDED(hr) && !*mapped)
        return missing(u"行をキーワードで対応付けられません。");
    return hr;
}

// The second half: reads the row's tag out of the title field and then overwrites the path field
// with the book's path text. It works on the mapped record, so execute must have succeeded before.
HRESULT kivVJPlayList::RowMapping::finish(IKWBRecord *mapped, Bstr *tag) const {
    HRESULT hr = fieldValue(access.get(), mapped, title, tag);
    return FAILED(hr) ? hr : setFieldValue(access.get(), mapped, path, pathValue.get());
}

// Both halves for a single row. mapBookRows calls them apart instead, to run each over all rows at
// once.
HRESULT kivVJPlayList::RowMapping::map(IKWBRecord *record, ComPtr<IKWBRecord> *mapped,
                                       Bstr *tag) const {
    HRESULT hr = execute(record, mapped);
    return FAILED(hr) ? hr : finish(mapped->get(), tag);
}

// The same mapping for callers that want the tag as a string, which is set only when the mapping
// succeeded.
HRESULT kivVJPlayList::RowMapping::map(IKWBRecord *record, ComPtr<IKWBRecord> *mapped,
                                       std::u16string *tag) const {
    Bstr text;
    HRESULT hr = map(record, mapped, &text);
    if (SUCCEEDED(hr))
        *tag = text.str();
    return hr;
}

// Gives each row of the chapter a mapped record in place of the one read from the file, and the
// row's title as its tag. The loader is optional: with one, the mapper is kept per type; without
// one, as for detached books, it is made anew for this call.
HRESULT kivVJPlayList::mapBookRows(IPlayListLibrary *library, std::u16string_view pathText,
                                   IPlayListChapter *chapter, _VJPLCreationParameter *description,
                                   Loader *loader) {
    RowMapping mapping;
    Loader::TypeParts *parts = loader ? &loader->typeParts(description) : nullptr;
    HRESULT hr = S_OK;
    // Only the path text is set afresh for a further book. After "a.xml" has filled the parts,
    // "b.xml" of the same type takes over mapper, access and both positions and sets pathValue to
    // "b.xml".
    if (parts && parts->mapper) {
        mapping.mapper = parts->mapper;
        mapping.access = parts->access;
        mapping.title = parts->titlePosition;
        mapping.path = parts->pathPosition;
        mapping.pathValue = Bstr(pathText);
    } else {
        if (FAILED(hr = rowMapping(library, pathText, description, &mapping)))
            return hr;
        // Filled only after rowMapping has succeeded, so a failed attempt leaves no half-set parts
        // and the next book of the type tries again. The view reader kept here is what fieldView
        // uses later for the classifications.
        if (parts) {
            parts->mapper = mapping.mapper;
            parts->access = mapping.access;
            parts->view = mapping.mapper.as<IKWBRecordFieldView>();
            parts->titlePosition = mapping.title;
            parts->pathPosition = mapping.path;
        }
    }
    ComPtr<IPlayListRows> rows;
    if (FAILED(hr = chapterRows(chapter, &rows)))
        return hr;
    LONG count = 0;
    if (FAILED(hr = rows->get_count(&count)))
        return hr;
    // Each step runs over all rows before the next: the steps go through
    // code of their own, which one row at a time through all of them would
    // keep pushing out of the instruction cache.
    const auto size = static_cast<std::size_t>(std::max<LONG>(count, 0));
    // The three lists share one index: entry i holds the row, its mapped record and its tag,
    // carried from one loop to the next.
    std::vector<ComPtr<IPlayListRow>> rowAt(size);
    std::vector<ComPtr<IKWBRecord>> mappedAt(size);
    std::vector<Bstr> tagAt(size);
    for (std::size_t i = 0; i < size; ++i) {
        ComPtr<IKWBRecord> record;
        if (FAILED(hr = rows->get_item(static_cast<LONG>(i), rowAt[i].put())) ||
            FAILED(hr = rowRecord(rowAt[i].get(), &record)) ||
            FAILED(hr = mapping.execute(record.get(), &mappedAt[i])))
            return hr;
    }
    for (std::size_t i = 0; i < size; ++i)
        if (FAILED(hr = mapping.finish(mappedAt[i].get(), &tagAt[i])))
            return hr;
    // The rows take their new records and tags only in this last loop, so an error in the mapping
    // above comes before the first replacement.
    for (std::size_t i = 0; i < size; ++i)
        if (FAILED(hr = rowAt[i]->putref_record(mappedAt[i].get())) ||
            FAILED(hr = rowAt[i]->put_tagName(tagAt[i].get())))
            return hr;
    return S_OK;
}

// Loads an album onto the path shelf, then gives it a title book and files its rows by author,
// genre or whatever other shelves are not fixed. `loaded` becomes true only when all of this is
// done; success with false means the album was skipped. An error may leave part of it in the
// library, which the record of loadGuarded is there to take back.
HRESULT kivVJPlayList::loadAlbumBook(Loader &loader, std::u16string_view folder,
                                     _VJPLCreationParameter *description,
                                     std::u16string_view fileName, bool *loaded,
                                     IKWBConnection *document) {
    *loaded = false;
    IPlayListLibrary *library = loader.library();
    if (!library)
        return S_OK;
    ComPtr<IPlayListBook> album;
    HRESULT hr = loadBookToShelf(loader, folder, description, fileName, u"path", &album, document);
    if (FAILED(hr) || !album)
        return hr;

    // The parameter and attribute chapters, then the target chapters.
    std::array<std::u16string_view, 2 + TargetChapters.size()> names = {u"parameter", u"attribute"};
    std::copy(TargetChapters.begin(), TargetChapters.end(), names.begin() + 2);
    std::array<ComPtr<IPlayListChapter>, names.size()> chapters;
    // The results come back in the order of `names`: 0 is parameter, 1 is attribute and from 2 on
    // the targets, which the index arithmetic below depends on.
    if (FAILED(hr = namedChapters(library, album.get(), names, chapters.data())))
        return hr;
    const ComPtr<IPlayListChapter> &parameter = chapters[0];
    const ComPtr<IPlayListChapter> &attribute = chapters[1];
    std::vector<std::pair<std::u16string_view, ComPtr<IPlayListChapter>>> targets;
    // Absent target chapters are dropped here, so `targets` holds just those the book has, each
    // next to its name. targetRows is later filled in the same order and shares its index.
    for (std::size_t i = 2; i < chapters.size(); ++i)
        if (chapters[i])
            targets.emplace_back(names[i], chapters[i]);
    if (!parameter || !attribute)
        return missing(u"ブックのチャプターがそろっていません。");

    ComPtr<IKWBField> typeField;
    std::u16string type;
    if (FAILED(hr = attributeField(attribute.get(), u"type", &typeField)) || !typeField ||
        FAILED(hr = fieldText(typeField.get(), &type)))
        return hr;
    // Done before the title book is made, so the attribute chapter handed to that book already has
    // the file name in it.
    if (FAILED(hr = recordFileName(album.get(), attribute.get(), fileName)))
        return hr;
    IPlayListStack *stack = loader.stack(type);
    if (!stack)
        return S_OK;

    ComPtr<IKWBField> titleField;
    if (FAILED(hr = attributeField(attribute.get(), u"title", &titleField)))
        return hr;
    // An album without a title field gets no title book but is still classified below.
    if (titleField) {
        std::u16string title;
        ShelfIndex *titleShelf = nullptr;
        if (FAILED(hr = fieldText(titleField.get(), &title)) ||
            FAILED(hr = loader.shelf(stack, u"title", &titleShelf)))
            return hr;
        if (!titleShelf)
            return missing(u"スタックに title 棚がありません。");
        // The title book is given the same chapter objects as the path book, so the file is not
        // read again. There is no search for an equal title: two albums with one title append two
        // books.
        ComPtr<IPlayListBook> titleBook;
        if (FAILED(hr = newBook(library, Bstr(title), &titleBook)) ||
            FAILED(hr = appendChapter(titleBook.get(), parameter.get())) ||
            FAILED(hr = appendChapter(titleBook.get(), attribute.get())))
            return hr;
        for (const auto &target : targets)
            if (FAILED(hr = appendChapter(titleBook.get(), target.second.get())))
                return hr;
        if (FAILED(hr = titleShelf->append(titleBook.get(), title, loader.record())))
            return hr;
    }

    // The classification shelves: every shelf of the stack but the fixed
    // ones, first of each tag, in shelf order.
    ComPtr<IPlayListShelves> shelves;
    if (FAILED(hr = stack->get_shelves(shelves.put())))
        return hr;
    LONG shelfCount = 0;
    if (!shelves || FAILED(hr = shelves->get_count(&shelfCount)))
        return hr;
    // With the shelves made by createTypeStack, this leaves author and genre, in that order.
    std::vector<std::u16string> classifications;
    for (LONG i = 0; i < shelfCount; ++i) {
        ComPtr<IPlayListShelf> shelf;
        std::u16string tag;
        if (FAILED(hr = shelves->get_item(i, shelf.put())) || !shelf ||
            FAILED(hr = tagName(shelf.get(), &tag)))
            return hr;
        if (std::find(FixedShelves.begin(), FixedShelves.end(), tag) == FixedShelves.end() &&
            std::find(classifications.begin(), classifications.end(), tag) == classifications.end())
            classifications.push_back(std::move(tag));
    }
    // Nothing to classify by, so the album is complete and counts as loaded.
    if (classifications.empty()) {
        *loaded = true;
        return S_OK;
    }

    // The keywords are read once per type, as its mapper is made once.
    Loader::TypeParts &parts = loader.typeParts(description);
    // The flag is set only after the read succeeded, so a failed read is tried again with the next
    // album of the type.
    if (!parts.positionsRead) {
        if (FAILED(hr = getKeywordPositions(
                       parameterKeys(description, &_VJPLCreationParameter::get_Keywords).get(),
                       &parts.positions)))
            return hr;
        parts.positionsRead = true;
    }
    const KeywordPositions &positions = parts.positions;
    ComPtr<IPlayListRows> rows;
    LONG rowCount = 0;
    if (FAILED(hr = chapterRows(parameter.get(), &rows)) || FAILED(hr = rows->get_count(&rowCount)))
        return hr;
    // Each row and its record are read once for all classifications, and
    // the target chapters' row lists once for all rows.
    std::vector<ComPtr<IPlayListRow>> rowAt(static_cast<std::size_t>(rowCount));
    std::vector<ComPtr<IKWBRecord>> recordAt(static_cast<std::size_t>(rowCount));
    std::vector<ComPtr<IPlayListRows>> targetRows;
    // The rows' records are the type mapper's results.
    Bstr text;
    // `text` and `ascii` are the storage that `value` may point into. They stand outside the loops
    // so their room is reused, which means `value` holds only until the next fieldView call.
    std::u16string ascii;
    std::u16string_view value;
    for (const std::u16string &classification : classifications) {
        // A classification shelf and the keyword it files by have the same name. Position 0 means
        // that the type has no such keyword, and the whole load then fails instead of leaving the
        // shelf empty.
        const LONG position = positions.position(classification);
        if (!position)
            return missing(u"キーワードに " + classification + u" がありません。");
        ShelfIndex *shelf = nullptr;
        if (FAILED(hr = loader.shelf(stack, classification, &shelf)) || !shelf)
            return hr;
        for (LONG i = 0; i < rowCount; ++i) {
            ComPtr<IPlayListRow> &row = rowAt[static_cast<std::size_t>(i)];
            ComPtr<IKWBRecord> &record = recordAt[static_cast<std::size_t>(i)];
            // The first classification fills both lists and the later ones find the record there.
            // With author and genre over 10 rows, 10 records are read and not 20.
            if (!record && (FAILED(hr = rows->get_item(i, row.put())) ||
                            FAILED(hr = rowRecord(row.get(), &record))))
                return hr;
            if (FAILED(hr = fieldView(parts, record.get(), position, &text, &ascii, &value)))
                return hr;
            // A row without a value stays out of this classification only: a song with no genre is
            // still filed under its author.
            if (isBlank(value))
                continue;
            ShelfIndex::Entry *entry = nullptr;
            if (FAILED(hr = shelf->findEntry(value, &entry)))
                return hr;
            // The first row with a value not yet on the shelf creates its book, and later rows
            // join it. Rows with authors A, B, A give two books, A with two rows and B with one.
            // As the shelf lasts for the whole library, rows of other albums by A join the same
            // book.
            if (!entry) {
                ComPtr<IPlayListBook> book;
                if (FAILED(hr = createEmptyBook(value, description, library, &book, &loader)))
                    return hr;
                if (!book)
                    return missing(u"分類ブックを作成できません。");
                if (FAILED(hr = shelf->append(book.get(), value, loader.record(), &entry)))
                    return hr;
                if (!entry)
                    return missing(u"分類ブックを棚に登録できません。");
            }
            // The album's own row object is added and not a copy of it, so the path field set by
            // mapBookRows goes along.
            if (FAILED(hr = addClassifiedRow(loader, *entry, u"parameter", row.get())))
                return hr;
            if (targets.empty())
                continue;
            // Fetched at the first row that has a value, so an album whose rows are all blank
            // never reads these lists.
            if (targetRows.empty())
                for (const auto &target : targets)
                    if (FAILED(hr = chapterRows(target.second.get(), &targetRows.emplace_back())))
                        return hr;
            // Target rows are matched to the parameter row by index alone. A list that gives no
            // row at that index is passed over without an error.
            for (std::size_t t = 0; t < targets.size(); ++t) {
                ComPtr<IPlayListRow> targetRow;
                if (FAILED(hr = targetRows[t]->get_item(i, targetRow.put())))
                    return hr;
                if (targetRow && FAILED(hr = addClassifiedRow(loader, *entry, targets[t].first,
                                                              targetRow.get())))
                    return hr;
            }
        }
    }
    *loaded = true;
    return S_OK;
}

// Adds a row to one chapter of a classification book. If the loader succeeds without giving a row
// list, the row is left out and the call still succeeds.
HRESULT kivVJPlayList::addClassifiedRow(Loader &loader, ShelfIndex::Entry &entry,
                                        std::u16string_view chapterName, IPlayListRow *row) {
    IPlayListRows *rows = nullptr;
    HRESULT hr = loader.bookRows(entry, chapterName, &rows);
    if (FAILED(hr) || !rows)
        return hr;
    ComPtr<IPlayListRow> added;
    if (FAILED(hr = rows->add(row, added.put())))
        return hr;
    // Noted only after the add went through, so an undo never tries to take out a row that was not
    // added. Outside a guarded load there is no record and nothing is noted.
    if (loader.record())
        loader.record()->rowAdded(rows, row);
    return S_OK;
}

// Puts the book's file name, as passed and without its folder, into the path field of the
// attribute chapter. Names that begin with a blank are written quoted.
HRESULT kivVJPlayList::recordFileName(IPlayListBook *book, IPlayListChapter *attribute,
                                      std::u16string_view fileName) {
    ComPtr<IKWBField> path;
    HRESULT hr = ensureAttributeField(book, attribute, u"path", &path);
    if (FAILED(hr))
        return hr;
    return path->put_value(Bstr(quoteIfLeadingBlank(fileName)));
}

// Makes a book with the given tag and the parameter and attribute chapters of the type's empty
// resource, without putting it on a shelf. With a loader the type's parts, and where it has one a
// loaded document, are reused; without one everything is read for this call. A missing library,
// schema map, description or factory gives a null book with success.
HRESULT kivVJPlayList::createEmptyBook(std::u16string_view tag, _VJPLCreationParameter *description,
                                       IPlayListLibrary *library, ComPtr<IPlayListBook> *book,
                                       Loader *loader) {
    *book = nullptr;
    if (!library || !m_schemaNamedMap || !description)
        return S_OK;
    ComPtr<IDispatch> factory;
    HRESULT hr = library->get_dataObjectFactory(factory.put());
    if (FAILED(hr))
        return hr;
    ComPtr<ITrove> trove = factory.as<ITrove>();
    if (!trove)
        return S_OK;
    std::optional<Loader::TypeParts> local;
    Loader::TypeParts *parts = loader ? &loader->typeParts(description) : &local.emplace();
    if (!parts->emptyBookRead && FAILED(hr = readEmptyBookParts(description, parts)))
        return hr;
    const std::u16string &emptyResource = parts->emptyResource;
    // The path the file was read from here, when the loader had no copy.
    std::optional<std::u16string> readPath;
    ComPtr<IKWBConnection> connection;
    // The loader may answer with no connection and still succeed; the file is then read below.
    if (loader && FAILED(hr = loader->emptyBook(emptyResource, &connection)))
        return hr;
    if (!connection) {
        if (FAILED(hr = trove->createConnection(connection.put())))
            return hr;
        if (!connection)
            return missing(u"接続を作成できません。");
        VARIANT_BOOL loaded = VARIANT_FALSE;
        readPath = loadablePath(emptyResource);
        if (FAILED(hr = connection->loadFile(Bstr(*readPath), &loaded)))
            return hr;
    }
    ComPtr<IPlayListBook> created;
    ComPtr<IPlayListChapter> parameter;
    ComPtr<IPlayListChapter> attribute;
    if (FAILED(hr = newBook(library, Bstr(tag), &created)) ||
        FAILED(hr = openChapterOf(library, connection.get(), parts->parameterSchema.get(),
                                  parts->parameterSchemaPath, parts->parameterTag, &parameter)) ||
        FAILED(hr = openChapterOf(library, connection.get(), parts->attributeSchema.get(),
                                  parts->attributeSchemaPath, parts->attributeTag, &attribute)))
        return hr;
    if (!parameter || !attribute)
        return missing(u"空のブック " + (readPath ? *readPath : emptyResource) +
                       u" を読み込めません。");
    // The first result is kept apart because the second add overwrites `hr`. Both must be exactly
    // S_OK before the loader is told which chapters the book has, since another success code would
    // not prove that the chapter was taken.
    HRESULT parameterAdded = S_OK;
    if (FAILED(hr = parameterAdded = appendChapter(created.get(), parameter.get())) ||
        FAILED(hr = appendChapter(created.get(), attribute.get())))
        return hr;
    // Both chapters taken: the book holds those two and no other.
    if (loader && parameterAdded == S_OK && hr == S_OK)
        loader->emptyBookMade(created.get(),
                              {{u"parameter", parameter.get()}, {u"attribute", attribute.get()}});
    *book = std::move(created);
    return S_OK;
}

// Collects what is the same for each empty book of a type. A schema absent from the map is no
// error here; openChapterOf reports it when the chapter is opened.
HRESULT kivVJPlayList::readEmptyBookParts(_VJPLCreationParameter *description,
                                          Loader::TypeParts *parts) const {
    parts->emptyResource = parameterText(description, &_VJPLCreationParameter::get_EmptyResource);
    parts->parameterSchemaPath =
        parameterText(description, &_VJPLCreationParameter::get_ParameterSchema);
    parts->attributeSchemaPath =
        parameterText(description, &_VJPLCreationParameter::get_AttributeSchema);
    HRESULT hr = S_OK;
    if (FAILED(hr = schemaOf(parts->parameterSchemaPath, &parts->parameterSchema)) ||
        FAILED(hr = schemaOf(parts->attributeSchemaPath, &parts->attributeSchema)))
        return hr;
    // Set last, so after a failure the next call reads everything again.
    parts->emptyBookRead = true;
    return S_OK;
}

// The variant of openChapter for a schema that has already been looked up. The path is used only
// in the error text, and the tag is a ready BSTR so that none is made for each book.
HRESULT kivVJPlayList::openChapterOf(IPlayListLibrary *library, IKWBConnection *connection,
                                     IKWBSchema *schema, std::u16string_view schemaPath, BSTR tag,
                                     ComPtr<IPlayListChapter> *chapter) const {
    *chapter = nullptr;
    if (!schema)
        return missing(u"スキーマ " + std::u16string(schemaPath) +
                       u" がスキーママップにありません。");
    return library->createChapter(schema, connection, tag, chapter->put());
}

// Reads a book from a file without putting it on a shelf. The book is null with success when an
// argument or the schema map is missing, or when the connection reports that the file was not
// loaded.
HRESULT kivVJPlayList::loadDetachedBook(std::u16string_view path,
                                        _VJPLCreationParameter *description,
                                        IPlayListLibrary *library, ComPtr<IPlayListBook> *book) {
    *book = nullptr;
    if (!library || !m_schemaNamedMap || !description)
        return S_OK;
    ComPtr<IDispatch> factory;
    HRESULT hr = library->get_dataObjectFactory(factory.put());
    if (FAILED(hr))
        return hr;
    ComPtr<ITrove> trove = factory.as<ITrove>();
    if (!trove)
        return S_OK;
    ComPtr<IKWBConnection> connection;
    if (FAILED(hr = trove->createConnection(connection.put())))
        return hr;
    if (!connection)
        return missing(u"接続を作成できません。");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(hr = connection->loadFile(Bstr(path), &loaded)) || !loaded)
        return hr;
    return detachedBookOver(connection.get(), path, description, library, book);
}

// The same from a connection that is already loaded. `path` is not opened here: it goes into the
// error text and into the path field of the rows.
HRESULT kivVJPlayList::detachedBookOver(IKWBConnection *connection, std::u16string_view path,
                                        _VJPLCreationParameter *description,
                                        IPlayListLibrary *library, ComPtr<IPlayListBook> *book) {
    *book = nullptr;
    if (!library || !m_schemaNamedMap || !description)
        return S_OK;
    ComPtr<IPlayListChapter> parameter;
    ComPtr<IPlayListChapter> attribute;
    HRESULT hr = S_OK;
    if (FAILED(hr = openChapter(
                   library, connection,
                   parameterText(description, &_VJPLCreationParameter::get_ParameterSchema),
                   u"parameter", &parameter)) ||
        FAILED(hr = openChapter(
                   library, connection,
                   parameterText(description, &_VJPLCreationParameter::get_AttributeSchema),
                   u"attribute", &attribute)))
        return hr;
    if (!parameter || !attribute)
        return missing(u"ブック " + std::u16string(path) + u" のチャプターを読み込めません。");
    return finishDetachedBook(library, path, parameter.get(), attribute.get(), description, book);
}

// The common end of the ways to make a detached book. A book whose attribute chapter has no title
// field is given up: the result stays null and the call succeeds.
HRESULT kivVJPlayList::finishDetachedBook(IPlayListLibrary *library, std::u16string_view pathText,
                                          IPlayListChapter *parameter, IPlayListChapter *attribute,
                                          _VJPLCreationParameter *description,
                                          ComPtr<IPlayListBook> *book) {
    ComPtr<IPlayListBook> created;
    HRESULT hr = newBook(library, Bstr(), &created);
    if (FAILED(hr) || FAILED(hr = appendChapter(created.get(), parameter)) ||
        FAILED(hr = appendChapter(created.get(), attribute)))
        return hr;
    ComPtr<IKWBField> titleField;
    // The book is created before its title is known, so the tag is put in afterwards. The caller
    // gets the book only once its rows are mapped as well.
    std::u16string title;
    if (FAILED(hr = attributeField(attribute, u"title", &titleField)) || !titleField ||
        FAILED(hr = fieldText(titleField.get(), &title)) ||
        FAILED(hr = created->put_tagName(Bstr(title))) ||
        FAILED(hr = mapBookRows(library, pathText, parameter, description)))
        return hr;
    *book = std::move(created);
    return S_OK;
}

namespace {

// Whether a chapter's record set reads by the schema the map holds: the
// set keeps its own copy, read from the same file.
bool sameSchema(IKWBSchema *held, IKWBSchema *mapped) {
    // Identity settles the usual case without fetching two path strings.
    if (kiv::com::sameObject(held, mapped))
        return true;
    Bstr heldPath;
    Bstr mappedPath;
    // Two schemas without a path would compare equal as empty strings, so the path must have a
    // length before it counts as a match.
    return SUCCEEDED(held->get_schemaPath(heldPath.put())) &&
           SUCCEEDED(mapped->get_schemaPath(mappedPath.put())) && heldPath.length() > 0 &&
           heldPath.str() == mappedPath.str();
}

// The field values of one row, in field order. Every string of `values` is
// written over, so the strings of the previous row lend it their room.
HRESULT readRowValues(IPlayListRow *row, RecordValues &io, std::vector<std::u16string> *values) {
    ComPtr<IKWBRecord> record;
    HRESULT hr = rowRecord(row, &record);
    if (FAILED(hr) || !record)
        return FAILED(hr) ? hr : missing(u"行にレコードがありません。");
    return io.read(record.get(), values);
}

} // namespace

// A mapper without keywords is created only to ask it for the interface that moves all values of a
// record at once. Without a factory or without that interface m_io stays null, and read and write
// go field by field through m_texts. The call succeeds in both cases.
HRESULT RecordValues::open(ITrove *factory) {
    m_io = nullptr;
    ComPtr<IKWBRecordMapper> mapper;
    HRESULT hr = factory ? factory->createRecordMapper(nullptr, mapper.put()) : S_OK;
    if (FAILED(hr))
        return hr;
    m_io = mapper.as<IKWBRecordValues>();
    return S_OK;
}

HRESULT RecordValues::read(IKWBRecord *record, std::vector<std::u16string> *values) {
    if (m_io && record)
        return m_io->readValues(record, values);
    HRESULT hr = recordValues(record, &m_texts);
    // Resized to the number of fields, so strings left from a longer row are cut off, and `assign`
    // reuses the room of those that remain. The copy also frees m_texts for the next write.
    values->resize(m_texts.size());
    for (std::size_t j = 0; j < m_texts.size(); ++j)
        (*values)[j].assign(m_texts[j].view());
    return hr;
}

HRESULT RecordValues::write(IKWBRecord *record, const std::vector<std::u16string> &values,
                            bool everyField, bool readsEmpty) {
    if (m_io && record)
        return m_io->writeValues(record, values, everyField, readsEmpty);
    // m_texts is the same buffer that read fills, which is possible because read copies its
    // results out. One object must therefore not be used for two transfers at the same time.
    m_texts.resize(values.size());
    for (std::size_t j = 0; j < values.size(); ++j)
        m_texts[j] = Bstr(values[j]);
    return putRecordValues(record, m_texts, everyField, readsEmpty);
}

// Passes the values of each row to `append`, in order, and stops at the first failure. The vector
// is overwritten by the next row, so `append` has to copy whatever it wants to keep.
HRESULT copyRowValues(IPlayListChapter *from, RecordValues &io,
                      const std::function<HRESULT(const std::vector<std::u16string> &)> &append) {
    ComPtr<IPlayListRows> source;
    LONG count = 0;
    HRESULT hr = chapterRows(from, &source);
    if (FAILED(hr) || FAILED(hr = source->get_count(&count)))
        return hr;
    std::vector<std::u16string> values;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        if (FAILED(hr = source->get_item(i, row.put())) ||
            FAILED(hr = readRowValues(row.get(), io, &values)))
            return hr;
        // Only an empty row at the very end is left out. Of three rows with an empty third, two
        // are passed on; an empty second row is passed on like the others, so the rows after it
        // keep their distance.
        if (i == count - 1 && std::all_of(values.begin(), values.end(),
                                          [](const std::u16string &v) { return v.empty(); }))
            break;
        if (FAILED(hr = append(values)))
            return hr;
    }
    return S_OK;
}

namespace {

// Adds to `to` a row of a new record of the chapter's set holding `values`.
HRESULT appendRowValues(IPlayListLibrary *library, IPlayListRows *to, RecordValues &io,
                        const std::vector<std::u16string> &values) {
    // The row is made without a record and joins the list before its record is asked for, so that
    // the record belongs to the target chapter's set. In the other order there would be nothing to
    // write into.
    ComPtr<IPlayListRow> row;
    ComPtr<IPlayListRow> added;
    ComPtr<IKWBRecord> record;
    HRESULT hr = library->createRow(nullptr, row.put());
    if (FAILED(hr) || !row || FAILED(hr = to->add(row.get(), added.put())) ||
        FAILED(hr = rowRecord(row.get(), &record)))
        return FAILED(hr) ? hr : missing(u"行のレコードを作成できません。");
    return io.write(record.get(), values, false, false);
}

// Copies the rows of `from` into new records of `to`: `to` holds what
// reading a file written from `from` back would give.
HRESULT copyRows(IPlayListLibrary *library, IPlayListChapter *from, IPlayListChapter *to) {
    ComPtr<IPlayListRows> target;
    HRESULT hr = chapterRows(to, &target);
    if (FAILED(hr))
        return hr;
    ComPtr<IDispatch> factory;
    RecordValues io;
    if (FAILED(hr = library->get_dataObjectFactory(factory.put())) ||
        FAILED(hr = io.open(factory.as<ITrove>().get())))
        return hr;
    // The lambda refers to local variables, which is sound because copyRowValues calls it only
    // before returning.
    return copyRowValues(from, io, [&](const std::vector<std::u16string> &values) {
        return appendRowValues(library, target.get(), io, values);
    });
}

} // namespace

// Makes a detached book out of one in memory instead of reading its file. `empty` is a loaded
// connection on which the new chapters are opened before the rows of `source` are copied in.
// Success with `copied` false means the source does not have the expected form, and the caller has
// to get the book another way. If `uncopied` is given, the parameter rows are not copied and their
// source chapter is handed back through it.
HRESULT kivVJPlayList::copyDetachedBook(IPlayListBook *source, IKWBConnection *empty,
                                        std::u16string_view pathText,
                                        _VJPLCreationParameter *description,
                                        IPlayListLibrary *library, ComPtr<IPlayListBook> *book,
                                        bool *copied, ComPtr<IPlayListChapter> *uncopied) {
    *book = nullptr;
    *copied = false;
    if (uncopied)
        *uncopied = nullptr;
    if (!source || !empty || !library || !m_schemaNamedMap || !description)
        return S_OK;
    // Pairs the chapter found in the source with the new one that takes its rows. `from` stays
    // null when the source has no such chapter.
    struct Part {
        std::u16string_view tag;
        std::u16string schemaPath;
        ComPtr<IKWBSchema> schema;
        ComPtr<IPlayListChapter> from;
        ComPtr<IPlayListChapter> to;
    };
    std::array<Part, 2> parts{
        Part{u"parameter",
             parameterText(description, &_VJPLCreationParameter::get_ParameterSchema),
             {},
             {},
             {}},
        Part{u"attribute",
             parameterText(description, &_VJPLCreationParameter::get_AttributeSchema),
             {},
             {},
             {}}};
    HRESULT hr = S_OK;
    for (Part &part : parts)
        if (FAILED(hr = schemaOf(part.schemaPath, &part.schema)))
            return hr;

    // Every chapter of the book must be one of the two, once, over its
    // schema: a file written from other chapters is read back otherwise.
    ComPtr<IPlayListChapters> chapters;
    LONG count = 0;
    if (FAILED(hr = source->get_chapters(chapters.put())) || !chapters ||
        FAILED(hr = chapters->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListChapter> chapter;
        ComPtr<IDispatch> recordSet;
        std::u16string tag;
        if (FAILED(hr = chapters->get_item(i, chapter.put())) || !chapter ||
            FAILED(hr = tagName(chapter.get(), &tag)) ||
            FAILED(hr = chapter->get_recordSet(recordSet.put())))
            return hr;
        auto records = recordSet.as<IKWBRecordSet>();
        if (!records)
            continue; // written by no one
        ComPtr<IKWBSchema> schema;
        if (FAILED(hr = records->get_schema(schema.put())))
            return hr;
        auto part =
            std::find_if(parts.begin(), parts.end(), [&](const Part &p) { return p.tag == tag; });
        // Any mismatch ends the attempt with success and `copied` false. Chapters parameter,
        // attribute, parameter stop at the third, because `from` is then already taken; so does a
        // target chapter that has a record set, as its tag matches neither part.
        if (part == parts.end() || part->from || !part->schema || !schema ||
            !sameSchema(schema.get(), part->schema.get()))
            return S_OK;
        part->from = std::move(chapter);
    }

    // A part that the source lacks keeps what the empty document gave it.
    for (Part &part : parts) {
        if (FAILED(hr = openChapter(library, empty, part.schemaPath, part.tag, &part.to)))
            return hr;
        if (!part.to)
            return missing(u"空のブックのチャプターを読み込めません。");
        // Only parameter, the first part, can be left to the caller. The attribute rows are copied
        // in any case, as finishDetachedBook takes the title from them.
        if (uncopied && &part == &parts[0])
            *uncopied = part.from;
        else if (part.from && FAILED(hr = copyRows(library, part.from.get(), part.to.get())))
            return hr;
    }
    *copied = true;
    // `copied` is already true at this point, so the result code has to be checked first:
    // finishing can still fail, or give a null book when there is no title field.
    return finishDetachedBook(library, pathText, parts[0].to.get(), parts[1].to.get(), description,
                              book);
}

// Opens a single file as a book on no shelf, finding out its type from the file itself. A file
// that does not exist, or whose type none of the descriptions has, gives a null book with success.
HRESULT kivVJPlayList::createTemporaryBook(BSTR strBookPath, _VJPLCreationParameters *varParameters,
                                           IPlayListLibrary *varLibrary, IPlayListBook **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!varParameters || !varLibrary)
        return S_OK;
    ComPtr<IDispatch> factory;
    HRESULT hr = varLibrary->get_dataObjectFactory(factory.put());
    if (FAILED(hr))
        return hr;
    ComPtr<ITrove> trove = factory.as<ITrove>();
    std::optional<std::string> file = existingFile(textOf(strBookPath));
    if (!trove || !file)
        return S_OK;
    const std::u16string path = toUtf16(*file);
    ComPtr<IKWBConnection> connection;
    if (FAILED(hr = trove->createConnection(connection.put())) || !connection)
        return hr;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(hr = connection->loadFile(Bstr(path), &loaded)))
        return hr;
    std::vector<ComPtr<_VJPLCreationParameter>> descriptions;
    if (FAILED(hr = parameterList(varParameters, &descriptions)) || descriptions.empty())
        return hr;
    ComPtr<IKWBSchema> attributeSchema;
    // The type is not known yet, so the first description's attribute schema is used to find it.
    // This requires that schema to be able to read the type field of a book of any of the types.
    if (FAILED(hr = schemaOf(parameterText(descriptions.front().get(),
                                           &_VJPLCreationParameter::get_AttributeSchema),
                             &attributeSchema)) ||
        !attributeSchema)
        return hr;
    ComPtr<IPlayListChapter> attribute;
    if (FAILED(hr = varLibrary->createChapter(attributeSchema.get(), connection.get(),
                                              Bstr(u"attribute"), attribute.put())) ||
        !attribute)
        return hr;
    ComPtr<IKWBField> typeField;
    std::u16string type;
    if (FAILED(hr = attributeField(attribute.get(), u"type", &typeField)) || !typeField ||
        FAILED(hr = fieldText(typeField.get(), &type)))
        return hr;
    // The first description with the book's type is used and the rest are not looked at. Its own
    // schemas then open the chapters, whichever schema was used to read the type.
    for (const auto &description : descriptions) {
        if (typeOf(description.get()) != type)
            continue;
        // The book is read from the connection already loaded: its file is
        // parsed once.
        if (!loaded)
            return S_OK;
        ComPtr<IPlayListBook> book;
        if (FAILED(hr = detachedBookOver(connection.get(), path, description.get(), varLibrary,
                                         &book)))
            return hr;
        return book.copyTo(lpResult);
    }
    return S_OK;
}

// ---- the movie pass ------------------------------------------------------------------------

HRESULT kivVJPlayList::createMovieUtility(BSTR strPath, _VJPLCreationParameter *varParameter,
                                          LONG nThumbnailWidth, LONG nThumbnailHeight,
                                          OLE_COLOR clrBackGround, _movieUtility **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<movieUtility> utility;
    HRESULT hr = readyMovieUtility(strPath, varParameter, nThumbnailWidth, nThumbnailHeight,
                                   clrBackGround, &utility);
    if (FAILED(hr) || !utility)
        return hr;
    // QueryInterface adds the reference that the caller will own; the local pointer gives up its
    // own on return.
    return utility->QueryInterface(_movieUtility::iid, reinterpret_cast<void **>(lpResult));
}

// Creates a utility and initializes it from a parameter object that the factory builds out of the
// arguments. The result is set only when the utility reports itself ready, so the callers never
// hold one that is not initialized.
HRESULT kivVJPlayList::readyMovieUtility(BSTR strPath, _VJPLCreationParameter *varParameter,
                                         LONG nThumbnailWidth, LONG nThumbnailHeight,
                                         OLE_COLOR clrBackGround, ComPtr<movieUtility> *result) {
    *result = nullptr;
    auto factory = kiv::com::makeCom<movieUtilityfactory>();
    auto utility = kiv::com::makeCom<movieUtility>();
    if (!factory || !utility)
        return E_OUTOFMEMORY;
    ComPtr<_movieUtilityParameter> parameter;
    HRESULT hr = factory->createParameter(strPath, varParameter, nThumbnailWidth, nThumbnailHeight,
                                          clrBackGround, parameter.put());
    if (FAILED(hr))
        return hr;
    // Not being ready is separate from failing: it returns success and leaves the result null,
    // which both callers test for.
    bool ready = false;
    if (FAILED(hr = utility->initializeUtility(parameter.get(), &ready)) || !ready)
        return hr;
    *result = std::move(utility);
    return S_OK;
}

// Runs the movie utility over the rows of all books on one shelf of a type. The result is true
// when the pass reached its end, whether or not a row changed; it stays false when the utility,
// the stack or the shelf is not there.
HRESULT kivVJPlayList::updateMovieResourceInfo(BSTR strPath, IPlayListLibrary *varLibrary,
                                               _VJPLCreationParameter *varParameter, BSTR strShelf,
                                               LONG nThumbnailWidth, LONG nThumbnailHeight,
                                               OLE_COLOR clrBackGround, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    // SysStringLen gives 0 for a null BSTR as well as for an empty one, so both are caught here.
    if (SysStringLen(strPath) == 0 || !varLibrary || !varParameter || SysStringLen(strShelf) == 0)
        return S_OK;
    ComPtr<movieUtility> utility;
    HRESULT hr = readyMovieUtility(strPath, varParameter, nThumbnailWidth, nThumbnailHeight,
                                   clrBackGround, &utility);
    if (FAILED(hr) || !utility)
        return hr;
    ComPtr<IPlayListStacks> stacks;
    ComPtr<IPlayListNode> stackNode;
    // The stack is looked up by the type name, which is the tag createTypeStack gave it.
    if (FAILED(hr = varLibrary->get_stacks(stacks.put())) || !stacks ||
        FAILED(hr = namedNode(varLibrary, stacks.get(), typeOf(varParameter), &stackNode)))
        return hr;
    ComPtr<IPlayListStack> stack = stackNode.as<IPlayListStack>();
    if (!stack)
        return S_OK;
    ComPtr<IPlayListShelves> shelves;
    ComPtr<IPlayListNode> shelfNode;
    if (FAILED(hr = stack->get_shelves(shelves.put())) || !shelves ||
        FAILED(hr = namedNode(varLibrary, shelves.get(), textOf(strShelf), &shelfNode)))
        return hr;
    ComPtr<IPlayListShelf> shelf = shelfNode.as<IPlayListShelf>();
    ComPtr<IPlayListBooks> books;
    if (!shelf || FAILED(hr = shelf->get_books(books.put())) || !books)
        return hr;
    LONG bookCount = 0;
    if (FAILED(hr = books->get_count(&bookCount)))
        return hr;
    // Every row of the pass names its movie below the one type folder.
    const std::unique_ptr<kiv::shell::Confiner> movies = utility->movieFolder();
    for (LONG b = 0; b < bookCount; ++b) {
        ComPtr<IPlayListBook> book;
        ComPtr<IPlayListChapter> parameter;
        if (FAILED(hr = books->get_item(b, book.put())) || !book ||
            FAILED(hr = namedChapter(varLibrary, book.get(), u"parameter", &parameter)))
            return hr;
        ComPtr<IPlayListRows> rows;
        LONG rowCount = 0;
        // A book whose parameter rows cannot be reached is passed over and its error dropped, so
        // the remaining books are still handled. An error on a single row below, in contrast, ends
        // the whole pass with the result false.
        if (!parameter || FAILED(hr = chapterRows(parameter.get(), &rows)) ||
            FAILED(hr = rows->get_count(&rowCount)))
            continue;
        for (LONG r = 0; r < rowCount; ++r) {
            ComPtr<IPlayListRow> row;
            // Required by updateRow but not read afterwards: the pass does not report which rows
            // changed.
            VARIANT_BOOL updated = VARIANT_FALSE;
            if (FAILED(hr = rows->get_item(r, row.put())) ||
                FAILED(hr = utility->updateRow(row.get(), movies.get(), &updated)))
                return hr;
        }
    }
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

} // namespace kiv::vj
