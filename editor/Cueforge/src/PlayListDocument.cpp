/*
 * Builds a playlist book from a file or XML text, edits its rows and turns it back into a file or
 * text. A book made here has the rows chapter at index 0 and the attributes chapter at index 1,
 * and the accessors rely on that order. Reading creates both chapters from the type's schemes and
 * maps each row to the type's columns; saving loads the type's empty file and has the book put its
 * chapters into it. Inserting is done here for the rows chapter and the target chapters, while
 * moves and deletions go through the playlist utility. Most failures come back as false or null,
 * but a missing utility or database object throws.
 */
#include "PlayListDocument.h"

#include "DocumentTemplate.h"
#include "MainFrame.h"
#include "Paths.h"
#include "PlayList.h"

namespace cueforge {

namespace {

// Rows must be created by the library their book belongs to, so it is asked of the book; without a
// book the result is null.
ComPtr<IPlayListLibrary> libraryOf(IPlayListBook *book) {
    ComPtr<IPlayListLibrary> library;
    if (book)
        book->get_playListLibrary(library.put());
    return library;
}

// A new row inserted before the row now at `position` (at the end when there
// is none there); the chapter gives it an empty record of its record set.
ComPtr<IPlayListRow> insertNewRow(IPlayListLibrary *library, IPlayListChapter *chapter,
                                  LONG position) {
    ComPtr<IPlayListRows> rows = rowsOf(chapter);
    ComPtr<IPlayListRow> row, reference, inserted;
    if (!library || !rows || FAILED(library->createRow(nullptr, row.put())) || !row)
        return nullptr;
    // The result is not checked: when no row stands at the position, the reference stays null and
    // the new row goes to the end.
    rows->get_item(position, reference.put());
    if (FAILED(rows->insertBefore(row.get(), reference.get(), inserted.put())))
        return nullptr;
    return row;
}

} // namespace

PlayListDocument::PlayListDocument(std::shared_ptr<PlayListTemplate> playListTemplate)
    : m_template(std::move(playListTemplate)) {
    // Throwing here means that a constructed document has its utility, which is why the other
    // methods use m_utility without testing it.
    kiv::com::check(CoCreateInstance(CLSID_playListUtility, nullptr, CLSCTX_INPROC_SERVER,
                                     _playListUtility::iid, m_utility.putVoid()));
}

PlayListDocument::~PlayListDocument() = default;

// Index 0 is the rows chapter because buildBook adds it first.
ComPtr<IPlayListChapter> PlayListDocument::parameters() const {
    return chapterAt(m_book.get(), 0);
}

// Index 1 is the attributes chapter, the second one buildBook adds.
ComPtr<IPlayListChapter> PlayListDocument::attributes() const {
    return chapterAt(m_book.get(), 1);
}

LONG PlayListDocument::Count() const {
    return rowCount(parameters().get());
}

bool PlayListDocument::isAvail() const {
    return m_book && chapterCount(m_book.get()) > 0;
}

ComPtr<IPlayListBook> PlayListDocument::getListDataBook() const {
    ComPtr<IPlayListBook> book;
    // The utility's result code is not examined; on failure the caller sees whatever the book
    // pointer holds, normally null.
    if (m_book)
        m_utility->getListDataBook(m_book.get(), book.put());
    return book;
}

ComPtr<IPlayListBook> PlayListDocument::getListTargetBook() const {
    ComPtr<IPlayListBook> book;
    if (m_book)
        m_utility->getListTargetBook(m_book.get(), book.put());
    return book;
}

// The new book is built completely in a local pointer and takes the place of the old one only on
// success, so a failed read loses nothing.
bool PlayListDocument::readDocument(const std::string &source, int sourceType) {
    ComPtr<IPlayListBook> book = buildBook(source, sourceType);
    if (!book)
        return false;
    m_book = book;
    return true;
}

// Returns null on failure and leaves m_book alone. Only a chapter that cannot be created is
// reported to the user; the other failures are silent and left to the caller. The database object
// is fetched through PlayList, so StartupError can pass through here.
ComPtr<IPlayListBook> PlayListDocument::buildBook(const std::string &source, int sourceType) {
    if (!m_template || (sourceType != stPath && sourceType != stXML))
        return nullptr;
    ComPtr<ITrove> trove = PlayList::getDatabase();
    ComPtr<IKWBSchema> schema = loadSchema(trove.get(), fileEdge(m_template->getScheme(0)));
    if (!schema)
        return nullptr;
    ComPtr<IKWBConnection> connection;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // Only a path goes through fileEdge; XML text must reach loadXml unchanged.
    const std::string data = sourceType == stPath ? fileEdge(source) : source;
    // The call can succeed and still not load the document, so both the result code and the loaded
    // flag are tested.
    if (FAILED(trove->createConnection(connection.put())) || !connection ||
        FAILED(connection->loadXml(bstr(data), SourceType(sourceType), &loaded)) || !isTrue(loaded))
        return nullptr;

    ComPtr<IPlayListLibrary> library = PlayList::getMainFrame().getLibrary();
    ComPtr<IPlayListBook> book;
    if (!library || FAILED(library->createBook(nullptr, book.put())) || !book)
        return nullptr;

    // Shared by both chapter creations: it shows the message and returns the null that buildBook
    // passes on.
    auto notOpened = [&] {
        PlayList::showMessage(source + " を開くことが出来ませんでした。");
        return nullptr;
    };
    // Each tag serves twice: it tells createChapter which part of the loaded document to use and
    // is then set as the chapter's own tag name.
    const Bstr parameterTag = bstr("parameter"), attributeTag = bstr("attribute");
    ComPtr<IPlayListChapter> parameter, attribute;
    if (FAILED(library->createChapter(schema.get(), connection.get(), parameterTag,
                                      parameter.put())) ||
        !parameter)
        return notOpened();
    parameter->put_tagName(parameterTag);
    // Both chapters read the same connection but have their own scheme: 0 for the rows, 1 for the
    // attributes.
    ComPtr<IKWBSchema> attributeSchema =
        loadSchema(trove.get(), fileEdge(m_template->getScheme(1)));
    if (!attributeSchema)
        return nullptr;
    if (FAILED(library->createChapter(attributeSchema.get(), connection.get(), attributeTag,
                                      attribute.put())) ||
        !attribute)
        return notOpened();
    attribute->put_tagName(attributeTag);

    ComPtr<IPlayListChapters> chapters;
    if (FAILED(book->get_chapters(chapters.put())) || !chapters)
        return nullptr;
    // Empties the new book of any chapters it came with. Removing index 0 each time stays valid as
    // the others move up: with 2 chapters, the first pass removes one and the second finds the
    // other at 0.
    for (LONG count = chapterCount(book.get()); count > 0; --count) {
        ComPtr<IPlayListChapter> first = chapterAt(book.get(), 0), removed;
        chapters->remove(first.get(), removed.put());
    }
    ComPtr<IPlayListChapter> added;
    // The order of these two calls fixes the indexes: parameters() reads chapter 0 and
    // attributes() chapter 1. Swapping them would make every row operation work on the attributes.
    chapters->add(parameter.get(), added.put());
    chapters->add(attribute.get(), added.put());

    // Each row's pairs are put in the column order of the type; a column a
    // row lacks takes one of its spare pairs and is written with the next
    // save.
    ComPtr<IPlayListRows> rows = rowsOf(parameter.get());
    LONG count = 0;
    if (rows && SUCCEEDED(rows->get_count(&count)) && count > 0) {
        ComPtr<IKWBRecordMapper> mapper;
        // One mapper, made from the type's keywords, serves all rows; if it cannot be made, the
        // whole read fails.
        if (FAILED(trove->createRecordMapper(m_template->keywords.get(), mapper.put())) || !mapper)
            return nullptr;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListRow> row;
            rows->get_item(i, row.put());
            ComPtr<IKWBRecord> mapped;
            // The mapped record replaces the row's own only when mapping succeeded; otherwise the
            // row keeps its record as it was read.
            if (row && SUCCEEDED(mapper->execute(recordOf(row.get()).get(), mapped.put())) &&
                mapped)
                row->putref_record(mapped.get());
        }
    }
    return book;
}

// The type's empty file is loaded into a fresh connection at each save, so nothing from an earlier
// save is carried over.
bool PlayListDocument::writeDocument(const std::string &destination) const {
    if (!m_book || !m_template || destination.empty())
        return false;
    ComPtr<ITrove> trove = PlayList::getDatabase();
    ComPtr<IKWBConnection> connection;
    VARIANT_BOOL loaded = VARIANT_FALSE, saved = VARIANT_FALSE;
    if (FAILED(trove->createConnection(connection.put())) || !connection ||
        FAILED(connection->loadFile(bstr(fileEdge(m_template->getTemplate(2))), &loaded)) ||
        !isTrue(loaded))
        return false;
    ComPtr<IPlayListChapters> chapters;
    if (FAILED(m_book->get_chapters(chapters.put())) || !chapters)
        return false;
    // A failed call and a call that reports nothing saved both count as failure.
    if (FAILED(m_book->saveBook(connection.get(), chapters.get(), bstr(fileEdge(destination)),
                                &saved)))
        return false;
    return isTrue(saved);
}

std::optional<std::string> PlayListDocument::documentXml() const {
    if (!m_book || !m_template)
        return std::nullopt;
    ComPtr<ITrove> trove = PlayList::getDatabase();
    ComPtr<IKWBConnection> connection;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(trove->createConnection(connection.put())) || !connection ||
        FAILED(connection->loadFile(bstr(fileEdge(m_template->getTemplate(2))), &loaded)) ||
        !isTrue(loaded))
        return std::nullopt;
    ComPtr<IPlayListChapters> chapters;
    Bstr xml;
    // The order of the tests matters: the chapters must have been fetched before the XML is asked
    // for, and || stops at the first failure.
    if (FAILED(m_book->get_chapters(chapters.put())) || !chapters ||
        FAILED(m_book->getXMLFromChapters(connection.get(), chapters.get(), xml.put())))
        return std::nullopt;
    return utf8(xml.get());
}

bool PlayListDocument::addRow() {
    // Count() is one past the last row, so no row stands there and the new one goes to the end:
    // with 3 rows, positions 0 to 2 are taken and it gets 3.
    return insertBeforeRow(Count());
}

bool PlayListDocument::insertBeforeRow(LONG position) {
    if (!m_book)
        return false;
    ComPtr<IPlayListLibrary> library = libraryOf(m_book.get());
    ComPtr<IPlayListRow> row = insertNewRow(library.get(), parameters().get(), position);
    if (!row)
        return false;
    // Fills the empty record with the type's new-row values by position; without a type the fields
    // stay empty.
    if (m_template)
        PlayList::copyRecord(recordOf(row.get()).get(), m_template->newRow.get());
    // The target chapters keep a row for every row of the rows chapter.
    ComPtr<IPlayListBook> targets = getListTargetBook();
    // The same position is used in each target chapter so that its rows stay aligned with the rows
    // chapter. These rows get no new-row values.
    for (LONG i = 0, count = chapterCount(targets.get()); i < count; ++i)
        insertNewRow(library.get(), chapterAt(targets.get(), i).get(), position);
    return true;
}

ComPtr<IKWBField> PlayListDocument::getAttributeField(const std::string &key) const {
    ComPtr<IPlayListChapter> chapter = attributes();
    ComPtr<IKWBField> field;
    if (chapter)
        m_utility->getAttributeField(chapter.get(), bstr(key), field.put());
    return field;
}

ComPtr<IKWBField> PlayListDocument::createAttributeField(const std::string &key) const {
    ComPtr<IPlayListChapter> chapter = attributes();
    ComPtr<IKWBField> field;
    // Creating a field needs the book as well as the chapter, whereas looking one up needs the
    // chapter alone.
    if (m_book && chapter)
        m_utility->createAttributeField(m_book.get(), chapter.get(), bstr(key), field.put());
    return field;
}

bool PlayListDocument::buildLinkMovieChapter(IKWBRecord *newRow, const std::string &folder,
                                             const std::string &author, const std::string &genre,
                                             int gatherX, int gatherY, int namingMethod) {
    ComPtr<IPlayListChapter> chapter = parameters();
    VARIANT_BOOL result = VARIANT_FALSE;
    if (!m_book || !chapter ||
        FAILED(m_utility->buildLinkMovieChapter(
            m_book.get(), chapter.get(), newRow, bstr(folder), bstr(author), bstr(genre),
            GatherType(gatherX), GatherType(gatherY), ListNamingMethod(namingMethod), &result)))
        return false;
    return isTrue(result);
}

// Shared path of the row operations: the member pointer selects the utility method. The result is
// false without a book, on a failed call or when the utility answers no; the position is passed on
// unchecked. It can be const although some operations change the book, because only the object
// behind m_book changes, not the pointer.
bool PlayListDocument::utilityCall(HRESULT (_playListUtility::*operation)(IPlayListBook *, LONG,
                                                                          VARIANT_BOOL *),
                                   LONG position) const {
    VARIANT_BOOL result = VARIANT_FALSE;
    if (!m_book || FAILED((m_utility.get()->*operation)(m_book.get(), position, &result)))
        return false;
    return isTrue(result);
}

bool PlayListDocument::deleteRow(LONG position) {
    return utilityCall(&_playListUtility::deleteRow, position);
}

bool PlayListDocument::isUpRow(LONG position) const {
    return utilityCall(&_playListUtility::isUpRow, position);
}

bool PlayListDocument::upRow(LONG position) {
    return utilityCall(&_playListUtility::upRow, position);
}

bool PlayListDocument::isDownRow(LONG position) const {
    return utilityCall(&_playListUtility::isDownRow, position);
}

bool PlayListDocument::downRow(LONG position) {
    return utilityCall(&_playListUtility::downRow, position);
}

// Shares the type with this document but takes neither its rows nor its last used file. The read's
// result is ignored, so callers should ask isAvail() before using the copy's rows.
std::unique_ptr<PlayListDocument> PlayListDocument::Clone(bool) const {
    auto copy = std::make_unique<PlayListDocument>(m_template);
    if (m_template)
        copy->readDocument(m_template->getTemplate(2), stPath);
    return copy;
}

} // namespace cueforge
