/*
 * Forwards the playlist operations to a CPlayListToolImpl and supplies a fallback result when
 * there is none. The work is done in that class; here a call either passes its arguments on or,
 * with m_impl null, returns at once. The usual fallbacks are false, a null pointer or an empty
 * string, but the archive calls return 2, setParentWnd returns true and createProgressUI returns a
 * CNullProgressDlg. A caller thus needs no check of its own before calling, yet cannot tell a
 * missing implementation from an ordinary failure by the result alone.
 */
#include "playlistops/PlayListTool.h"

#include "PlayListToolImpl.h"

#include <new>

using kiv::com::ComPtr;

// With std::nothrow, a failed allocation of the implementation leaves m_impl null instead of
// throwing, and the methods then use their fallbacks. An exception thrown inside the
// CPlayListToolImpl constructor still reaches the caller.
CPlayListTool::CPlayListTool(CPlayListShellInterface &shell)
    : m_impl(new (std::nothrow) CPlayListToolImpl(shell)) {}

// Builds a tool without an implementation on purpose, so that its methods give their fallback
// results.
CPlayListTool::CPlayListTool(NoImplementation) {}

// Defaulted in this source, where CPlayListToolImpl is a complete type, as an owning smart pointer
// needs to delete it.
CPlayListTool::~CPlayListTool() = default;

// A null result covers both a shelf the implementation did not return and a missing
// implementation, so test it before use.
ComPtr<IPlayListShelf> CPlayListTool::getShelf(IUnknown *library, std::string_view stack,
                                               std::string_view shelf) {
    return m_impl ? m_impl->getShelf(library, stack, shelf) : nullptr;
}

ComPtr<IPlayListBook> CPlayListTool::getBook(IUnknown *library, std::string_view stack,
                                             std::string_view shelf, std::string_view bookName) {
    return m_impl ? m_impl->getBook(library, stack, shelf, bookName) : nullptr;
}

ComPtr<IPlayListBook> CPlayListTool::getBookAt(IUnknown *library, std::string_view stack,
                                               std::string_view shelf, LONG index) {
    return m_impl ? m_impl->getBookAt(library, stack, shelf, index) : nullptr;
}

bool CPlayListTool::upRow(IUnknown *book, LONG index) {
    return m_impl && m_impl->upRow(book, index);
}

// False also stands for a missing implementation, so a caller that enables a command by this
// answer leaves it disabled then.
bool CPlayListTool::isUpRow(IUnknown *book, LONG index) {
    return m_impl && m_impl->isUpRow(book, index);
}

bool CPlayListTool::downRow(IUnknown *book, LONG index) {
    return m_impl && m_impl->downRow(book, index);
}

bool CPlayListTool::isDownRow(IUnknown *book, LONG index) {
    return m_impl && m_impl->isDownRow(book, index);
}

// Without an implementation newIndex is not written, so read it only after a true result.
bool CPlayListTool::moveBook(IUnknown *shelf, LONG from, LONG to, LONG &newIndex) {
    return m_impl && m_impl->moveBookInShelf(shelf, from, to, newIndex);
}

// Goes to renameMyList in the implementation; the two names differ, which matters when searching
// for the code that does the renaming.
bool CPlayListTool::renameBookForPlayList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                                          std::string_view newTagName, IUnknown *parameter) {
    return m_impl && m_impl->renameMyList(library, shelf, book, newTagName, parameter);
}

// The pointer is not owned by the caller under this signature, and it is null when no
// implementation exists.
const CPlayListParameters *CPlayListTool::getParameters(std::string_view typeName) {
    return m_impl ? m_impl->getParameters(typeName) : nullptr;
}

bool CPlayListTool::removeBookForAlbum(IUnknown *library, IUnknown *book, IUnknown *fileResource,
                                       IUnknown *parameter) {
    return m_impl && m_impl->removeBookForAlbum(library, book, fileResource, parameter);
}

bool CPlayListTool::removeBookForPlayList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                                          IUnknown *fileResource, IUnknown *parameter) {
    return m_impl && m_impl->removeBookForPlayList(library, shelf, book, fileResource, parameter);
}

bool CPlayListTool::setBookUpdated(IUnknown *book) {
    return m_impl && m_impl->setBookUpdated(book);
}

ComPtr<IPlayListBook> CPlayListTool::addBookForPlayList(IUnknown *library, IUnknown *shelf,
                                                        std::string_view tagName,
                                                        IUnknown *parameter) {
    return m_impl ? m_impl->addBookForPlayList(library, shelf, tagName, parameter) : nullptr;
}

// Both first and end are outputs. They keep the caller's values when the implementation is
// missing, so they mean nothing after that false result.
bool CPlayListTool::calculateInsertPos(IUnknown *destination, LONG insertIndex, IUnknown *source,
                                       const std::vector<int> &rows, LONG &first, LONG &end) {
    return m_impl && m_impl->calculateInsertPos(destination, insertIndex, source, rows, first, end);
}

bool CPlayListTool::insertBefore(IUnknown *library, IUnknown *destination, LONG reference,
                                 IUnknown *source, const std::vector<int> &rows,
                                 IUnknown *fileResource) {
    return m_impl &&
           m_impl->insertBefore(library, destination, reference, source, rows, fileResource);
}

// Unlike insertBefore, this takes rows by non-const reference, so the implementation is free to
// change the list. Pass a copy if the original selection is still needed.
bool CPlayListTool::removeRows(IUnknown *library, IUnknown *book, std::vector<int> &rows,
                               IUnknown *fileResource) {
    return m_impl && m_impl->removeRows(library, book, rows, fileResource);
}

// A false result without an implementation leaves count as it was, which is not the same as a book
// with zero rows.
bool CPlayListTool::getRowCount(IUnknown *book, LONG &count) {
    return m_impl && m_impl->getRowCount(book, count);
}

// The result is a code, not a bool: without an implementation it is 2, which would read as true in
// a plain condition.
int CPlayListTool::archive(int operation, const std::string &fileName, IUnknown *library,
                           const std::vector<PlayListTool::ArchiveInformation> &infos) {
    return m_impl ? m_impl->archive(operation, fileName, library, infos) : 2;
}

// Empty without an implementation, even though archive returns 2 in that state. An empty text is
// therefore no proof that the archive call succeeded.
std::string CPlayListTool::refusal() const {
    return m_impl ? m_impl->refusal() : std::string();
}

bool CPlayListTool::restore(IUnknown *library, const std::string &folder,
                            const std::string &mergeXml,
                            PlayListTool::RestoreInformations *entries) {
    return m_impl && m_impl->restore(library, folder, mergeXml, entries);
}

bool CPlayListTool::getOverlapIndexes(const PlayListTool::RestoreInformations &entries,
                                      std::vector<int> &indexes) {
    return m_impl && m_impl->getOverlapIndexes(entries, indexes);
}

// Both entries and indexes are non-const references, so the implementation may alter the entries
// as well as fill the indexes.
bool CPlayListTool::verifyRestoreInformation(IUnknown *library,
                                             PlayListTool::RestoreInformations &entries,
                                             std::vector<int> &indexes) {
    return m_impl && m_impl->verifyRestoreInformation(library, entries, indexes);
}

bool CPlayListTool::getMergeFolders(const std::string &mergeXml, const std::string &folder,
                                    std::map<std::string, std::string> &folders) {
    return m_impl && m_impl->getMergeFolders(mergeXml, folder, folders);
}

bool CPlayListTool::restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                           bool myLists) {
    return m_impl && m_impl->restoreFromRestoreFile(library, stack, albums, myLists);
}

// Takes the chapter that getChapter returns. CPlayListSetManager reads a book's path this way:
// first the chapter of kind AttributeChapter, then the field with key "path".
ComPtr<IKWBField> CPlayListTool::getAttributeField(IUnknown *chapter, std::string_view key) {
    return m_impl ? m_impl->getAttributeField(chapter, key) : nullptr;
}

// Needs the book as well as the chapter, unlike getAttributeField, which only looks up a field.
ComPtr<IKWBField> CPlayListTool::createAttributeField(IUnknown *book, IUnknown *chapter,
                                                      std::string_view key) {
    return m_impl ? m_impl->createAttributeField(book, chapter, key) : nullptr;
}

ComPtr<IPlayListChapter> CPlayListTool::getChapter(IUnknown *library, IUnknown *book, int kind) {
    return m_impl ? m_impl->getChapter(library, book, kind) : nullptr;
}

// The test is inverted compared with the other forwards: without an implementation there is no one
// to hand the owner to, and the call counts as a success.
bool CPlayListTool::setParentWnd(QWidget *owner) {
    return !m_impl || m_impl->setParentWnd(owner);
}

bool CPlayListTool::removeFolder(std::string_view path) {
    return m_impl && m_impl->removeFolder(path);
}

// The fallback is a real object, so a caller can report progress without testing for a missing
// implementation.
std::unique_ptr<CProgressUI> CPlayListTool::createProgressUI(int steps, bool cancelEnabled) {
    return m_impl ? m_impl->createProgressUI(steps, cancelEnabled)
                  : std::make_unique<CNullProgressDlg>();
}

// The trailing underscore is needed because export is a C++ keyword. As with archive, 2 is the
// result without an implementation.
int CPlayListTool::export_(std::string_view path, IUnknown *library,
                           const PlayListTool::ArchiveInformation &information) {
    return m_impl ? m_impl->export_(path, library, information) : 2;
}

bool CPlayListTool::getBookFileAttributes(std::string_view path,
                                          PlayListTool::PlayListInfomation *information,
                                          IUnknown *library, IUnknown *parameter) {
    return m_impl && m_impl->getBookFileAttributes(path, information, library, parameter);
}

bool CPlayListTool::findBookByUuid(
    std::vector<IPlayListBook *> &books, int mode,
    const std::vector<PlayListTool::PlayListInfomation> &informations, IUnknown *library,
    IUnknown *shelf) {
    return m_impl && m_impl->findBookByUuid(books, mode, informations, library, shelf);
}

ComPtr<IPlayListBook> CPlayListTool::importBook(std::string_view bookFile,
                                                std::string_view sourceFolder, IUnknown *library,
                                                IUnknown *shelf, IUnknown *fileResource,
                                                CPlayListInnerResourceUpdater *updater,
                                                std::string_view newTitle,
                                                std::optional<std::string> resourceFolderName) {
    // The folder name is moved only when an implementation receives it. The final argument is
    // fixed at 1 here, so callers of this class cannot choose it.
    return m_impl ? m_impl->importBook(bookFile, sourceFolder, library, shelf, fileResource,
                                       updater, newTitle, std::move(resourceFolderName), 1)
                  : nullptr;
}

// Returns a text by value, empty when there is no implementation; importBook gives null in that
// state, so the text alone does not show success.
std::string CPlayListTool::copyFailure() const {
    return m_impl ? m_impl->copyFailure() : std::string();
}

bool CPlayListTool::convertToAlbum(IUnknown *library, IUnknown *book, IUnknown *albumShelf,
                                   CPlayListInnerResourceUpdater *updater, std::string_view title) {
    return m_impl && m_impl->convertToAlbum(library, book, albumShelf, updater, title);
}

// Without an implementation the factory is dropped silently, and createProgressUI goes on
// returning its CNullProgressDlg.
void CPlayListTool::setProgressFactory(ProgressFactory factory) {
    if (m_impl)
        m_impl->setProgressFactory(std::move(factory));
}

// Here too the runner is discarded when there is no implementation, and the caller gets no sign of
// it.
void CPlayListTool::setWorkRunner(WorkRunner runner) {
    if (m_impl)
        m_impl->setWorkRunner(std::move(runner));
}
