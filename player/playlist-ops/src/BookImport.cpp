// Import of a book file with its resource files into the album or my-list
// shelf of its list type, finding books of a shelf by title or uuid, and
// turning a my list into an album.
#include "PendingImport.h"
#include "PlayListToolImpl.h"

#include "ComQuery.h"
#include "ToolSupport.h"
#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/ParameterFieldIndexesFactory.h"
#include "playlistops/RestoreObjects.h"

#include "kivshell/confine.h"
#include "kivshell/filecopy.h"
#include "kivshell/path.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::playlistops::albumFolderOf;
using kiv::playlistops::ask;
using kiv::playlistops::creationText;
using kiv::playlistops::namedItem;
using kiv::playlistops::tagNameOf;

namespace {

// stat follows links, so a link to a regular file passes as well, while a missing path or a broken
// link gives false.
bool isRegularFile(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A title as a file name: the characters no Windows file name may hold
// become blanks; a title that leaves nothing is "untitled".
std::string toFileName(std::string_view title) {
    // Replacing byte by byte leaves UTF-8 text whole, as its multi-byte characters hold no ASCII
    // bytes. "A/B?" becomes "A B " here, then "A B" once the end is trimmed, and "A B.xml" at
    // last.
    std::string name(title);
    for (char &c : name)
        if (c == '"' || c == '*' || c == ',' || c == '/' || c == ':' || c == '<' || c == '>' ||
            c == '?' || c == '\\' || c == '|' || c == '\0')
            c = ' ';
    // Windows drops blanks and dots at the end of a name. A title of "..." loses everything here
    // and ends as "untitled.xml".
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    if (name.empty())
        name = "untitled";
    if (kiv::shell::extension(name).empty())
        name += ".xml";
    return name;
}

} // namespace

// Fills books with one entry for each information, in the same order, so the caller can pair them
// by index. Mode 2 looks up by title and mode 4 by uuid, the same numbers as the title and uuid
// bits of getBookFileAttributes(). False means the arguments were refused and books is unchanged;
// true says nothing about how many books were found.
bool CPlayListToolImpl::findBookByUuid(
    std::vector<IPlayListBook *> &books, int mode,
    const std::vector<PlayListTool::PlayListInfomation> &informations, IUnknown *library,
    IUnknown *shelf) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListShelf = ask<IPlayListShelf>(shelf);
    if ((mode != 2 && mode != 4) || !playListLibrary || !playListShelf || informations.empty())
        return false;
    books.clear();
    ComPtr<IPlayListBooks> shelfBooks;
    check(playListShelf->get_books(shelfBooks.put()));
    if (mode == 2) {
        for (const PlayListTool::PlayListInfomation &information : informations) {
            ComPtr<IPlayListNode> node =
                namedItem(playListLibrary.get(), shelfBooks.get(), information.title);
            books.push_back(ask<IPlayListBook>(node.get()).get());
        }
        return true;
    }
    // The uuid each book file carries, first book first.
    std::map<std::string, IPlayListBook *> byUuid;
    // Stays 0 when the shelf gives no collection; each uuid asked for then yields a null entry.
    LONG count = 0;
    if (shelfBooks)
        check(shelfBooks->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> book;
        check(shelfBooks->get_item(i, book.put()));
        if (!book)
            continue;
        ComPtr<IPlayListChapter> attributes =
            getChapter(playListLibrary.get(), book.get(), AttributeChapter);
        ComPtr<IKWBField> field = getAttributeField(attributes.get(), "Uuid");
        // A book without a uuid field cannot be asked for by uuid and is left out of the map.
        if (!field)
            continue;
        Bstr value;
        check(field->get_value(value.put()));
        // emplace does not overwrite: when the books at 0 and 3 carry the same uuid, the one at 0
        // stays. Reading all uuids into the map first means each book's attributes are read once,
        // however many informations are asked for.
        byUuid.emplace(value.utf8(), book.get());
    }
    for (const PlayListTool::PlayListInfomation &information : informations) {
        auto found = byUuid.find(information.uuid);
        books.push_back(found == byUuid.end() ? nullptr : found->second);
    }
    return true;
}

// Wraps importBookInner() with a progress window. The 5 steps are only a start value, as
// stageImport() sets the range anew once it knows the sizes of the files.
ComPtr<IPlayListBook>
CPlayListToolImpl::importBook(std::string_view bookFile, std::string_view sourceFolder,
                              IUnknown *library, IUnknown *shelf, IUnknown *fileResource,
                              CPlayListInnerResourceUpdater *updater, std::string_view newTitle,
                              std::optional<std::string> resourceFolderName, int fileMode) {
    m_copyFailure.clear();
    std::unique_ptr<CProgressUI> progress = createProgressUI(5, false);
    ComPtr<IPlayListBook> book =
        importBookInner(bookFile, sourceFolder, library, shelf, fileResource, updater, newTitle,
                        resourceFolderName, fileMode, progress.get());
    progress.reset();
    return book;
}

// Runs the import in two halves: stageImport() brings the resource files, finishImport() puts the
// book into the library. A null result can come from either half.
ComPtr<IPlayListBook> CPlayListToolImpl::importBookInner(
    std::string_view bookFile, std::string_view sourceFolder, IUnknown *library, IUnknown *shelf,
    IUnknown *fileResource, CPlayListInnerResourceUpdater *updater, std::string_view newTitle,
    const std::optional<std::string> &resourceFolderName, int fileMode, CProgressUI *progress) {
    // Tested before anything is copied, because finishImport() uses the updater only after the
    // book is already in the library.
    if (!updater)
        return nullptr;
    std::unique_ptr<PendingImport> pending = stageImport(
        bookFile, sourceFolder, library, shelf, newTitle, resourceFolderName, fileMode, progress);
    if (!pending)
        return nullptr;
    return finishImport(*pending, fileResource, updater, progress);
}

// Reads the book file into a temporary book, works out where its resource files go and copies
// them, without putting the book on the shelf. The caller owns the result and must pass it either
// to finishImport() or to abandonImport(). A null return after the copying has started has already
// taken the copies back.
std::unique_ptr<CPlayListToolImpl::PendingImport> CPlayListToolImpl::stageImport(
    std::string_view bookFile, std::string_view sourceFolder, IUnknown *library, IUnknown *shelf,
    std::string_view newTitle, const std::optional<std::string> &resourceFolderName, int fileMode,
    CProgressUI *progress, std::set<std::string> *folderFlushes, bool temporarySources,
    std::set<std::string> *importFolders, std::string_view expectedType, PlacedNames *placedNames) {
    const std::string file = kiv::shell::toSlashes(bookFile);
    const std::string source = kiv::shell::toSlashes(sourceFolder);
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListShelf = ask<IPlayListShelf>(shelf);
    // Only a regular book file is read: a FIFO or a device would block.
    if (file.empty() || source.empty() || !isRegularFile(file) || !isFolder(source) ||
        !playListLibrary || !playListShelf || !progress)
        return nullptr;
    // Gives back a plain nullptr, which converts to the empty unique_ptr, so a refusal can be
    // logged and returned in one statement.
    auto finish = [this](std::string_view failure) {
        m_shell.writeLog(1, "CPlayListToolImpl::importBookInner(): " + std::string(failure));
        m_shell.writeLog(1, "CPlayListToolImpl::importBookInner(): finish");
        return nullptr;
    };

    // A missing manager or parameter list throws instead of returning null: it means the program's
    // own objects are not there, not that this book was refused.
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    ComPtr<_VJPLCreationParameters> parameters = m_shell.getCreationParameters();
    if (!manager || !parameters)
        throw ComError(E_POINTER);
    auto pending = std::make_unique<PendingImport>();
    pending->file = file;
    pending->library = playListLibrary;
    pending->shelf = playListShelf;
    pending->newTitle = std::string(newTitle);
    // The tag name of the shelf decides the kind of import. "playlist" means a my list, anything
    // else an album; the flag sets the name space used for listing files below and the manager
    // call in finishImport().
    pending->myList = tagNameOf(playListShelf.get()) == "playlist";

    // The temporary book makes the type and the resource files readable before anything is copied.
    check(manager->createTemporaryBook(Bstr::fromUtf8(file), parameters.get(),
                                       playListLibrary.get(), pending->temporary.put()));
    if (!pending->temporary)
        return nullptr;
    std::string type;
    if (ComPtr<IKWBField> field = getAttributeField(
            getChapter(playListLibrary.get(), pending->temporary.get(), AttributeChapter).get(),
            "type")) {
        Bstr value;
        check(field->get_value(value.put()));
        type = value.utf8();
    }
    // An empty expectedType accepts every type. Otherwise the comparison is exact, so a difference
    // in letter case alone refuses the book. Nothing has been copied yet.
    if (!expectedType.empty() && type != expectedType)
        return finish("ブックの種類 " + type + " が " + std::string(expectedType) + " と異なる");

    // Modes 0 and 1 read a folder of foreign data: only what lies below it.
    const ResourceMergeJournal::Sources sources = fileMode == 2
                                                      ? ResourceMergeJournal::Sources::Trusted
                                                      : ResourceMergeJournal::Sources::Outside;
    std::vector<UsingResourceFile> files;
    {
        CParameterFieldIndexesFactory factory(m_shell);
        const PlayListTool::ArchiveInformation information{type, pending->temporary.get(),
                                                           pending->myList ? "playlist" : ""};
        if (!getUsingResourceFiles(files, playListLibrary.get(), {information}, type, source,
                                   &factory, sources, fileMode))
            return finish("getUsingResourceFiles() が失敗");
    }
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
    if (!parameter)
        throw ComError(E_POINTER);
    const std::string dataFolder = m_shell.getBaseFolder(2);
    std::string folderName;
    // A name given by the caller is used as it is; without one the manager generates a new name
    // for this list type under the data folder.
    if (resourceFolderName) {
        folderName = *resourceFolderName;
    } else {
        Bstr generated;
        check(manager->genereteNewResourceFolderName(Bstr::fromUtf8(dataFolder), parameter.get(),
                                                     generated.put()));
        folderName = generated.utf8();
    }

    ComPtr<_VJPLReplacementResources> &replacements = pending->replacements;
    // Mode 2 maps each path onto itself, so "a/b.jpg" stays "a/b.jpg" and the rows keep naming the
    // files where they are. The other modes map the files into the import folder instead.
    if (fileMode == 2) {
        const HRESULT hr =
            kiv::com::createInstance(kivVJ::ProgIdVJPLReplacementResources, &replacements);
        // E_NOINTERFACE leaves replacements null: the loop below stops at its first file, and the
        // null test after both branches ends the import with a log line instead of an exception.
        if (hr != E_NOINTERFACE)
            check(hr);
        for (const UsingResourceFile &used : files) {
            if (!replacements)
                break;
            ComPtr<_VJPLReplacementResource> added;
            check(replacements->add(Bstr::fromUtf8(used.path), Bstr::fromUtf8(used.path),
                                    added.put()));
        }
    } else {
        replacements = createReplacementResources(files, folderName, placedNames);
    }
    if (!replacements)
        return finish("createReplacementResources() が失敗");

    std::vector<std::int64_t> marks;
    std::int64_t total = 0;
    for (const UsingResourceFile &used : files)
        total += used.size;
    // Progress follows bytes, not files: the marks are made from the summed sizes, and the range
    // is the number of marks.
    PlayListTool::createProgressMarks(marks, total, kiv::playlistops::ResourceMarkStep);
    progress->setRange(0, int(marks.size()));
    progress->setStep(1);

    // The folder name comes from the creation parameter and may hold backslashes, so both parts
    // are turned to slashes before they are joined.
    const std::string typeFolder =
        kiv::shell::combine(kiv::shell::toSlashes(dataFolder),
                            kiv::shell::toSlashes(creationText(
                                parameter.get(), &_VJPLCreationParameter::get_FolderName)));
    // Mode 2 needs no folder of its own, as its paths do not change. For the others the folder is
    // made before the merge, so a failure here has no copies to take back.
    if (fileMode != 2 &&
        !pending->importFolder.create(typeFolder, folderName, folderFlushes, importFolders))
        return finish("インポートフォルダ" +
                      kiv::shell::combine(typeFolder, kiv::shell::toSlashes(folderName)) +
                      " の作成失敗");

    // The merge is given this journal, so its settings must be in place before the call. The
    // sources value is the one the files were listed with, which keeps listing and copying under
    // the same rule.
    pending->journal.sources = sources;
    pending->journal.folderFlushes = folderFlushes;
    pending->journal.temporarySources = temporarySources;
    int merged = 0;
    try {
        // With false the first argument is the folder read from. The journal notes each transfer,
        // which is what lets abandonImport() undo a merge that stopped half-way.
        merged = generateResourceFileMerge(source, type, files, replacements.get(), marks, progress,
                                           false, fileMode, &pending->journal);
    } catch (...) {
        // What the merge brought before it threw goes back too.
        abandonImport(*pending);
        throw;
    }
    // A file that could not be brought would leave its rows naming nothing:
    // the import fails and takes back what it brought.
    if (merged != 0 || pending->journal.failedTransfers > 0) {
        // Taken before the import is abandoned, so the text does not depend on what the undo
        // leaves in the journal.
        m_copyFailure = pending->journal.firstFailedTransfer;
        abandonImport(*pending);
        return nullptr;
    }
    return pending;
}

// Puts a staged book into the library, updates it and counts its files. Null has two meanings:
// either the book did not go in, its files were taken back and *made is untouched, or the book is
// in but its update returned false, and *made holds it. A caller that must tell these apart, or
// take the book out again, has to pass made.
ComPtr<IPlayListBook> CPlayListToolImpl::finishImport(PendingImport &pending,
                                                      IUnknown *fileResource,
                                                      CPlayListInnerResourceUpdater *updater,
                                                      CProgressUI *progress,
                                                      ComPtr<IPlayListBook> *made) {
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    ComPtr<_VJPLCreationParameters> parameters = m_shell.getCreationParameters();
    if (!manager || !parameters)
        throw ComError(E_POINTER);
    const std::string dataFolder = m_shell.getBaseFolder(2);
    ComPtr<IPlayListBook> book;
    try {
        // Uses the flag set from the shelf while staging. Both calls take the same arguments and
        // differ only in where the book ends up.
        if (pending.myList) {
            progress->setText("マイリスにへインポート中...");
            check(manager->importBookForPlayList(
                Bstr::fromUtf8(dataFolder), parameters.get(), pending.replacements.get(),
                pending.library.get(), pending.temporary.get(), Bstr::fromUtf8(pending.file),
                Bstr::fromUtf8(pending.newTitle), book.put()));
        } else {
            progress->setText("アルバムにインポート中...");
            check(manager->importBookForAlbum(Bstr::fromUtf8(dataFolder), parameters.get(),
                                              pending.replacements.get(), pending.library.get(),
                                              pending.temporary.get(), Bstr::fromUtf8(pending.file),
                                              Bstr::fromUtf8(pending.newTitle), book.put()));
        }
    } catch (const ComError &) {
        // A COM error is treated like a call that returned no book: both go through the clean-up
        // below and give null. Exceptions of other types pass through to the caller.
        book = nullptr;
    }
    if (!book) {
        abandonImport(pending);
        return nullptr;
    }
    // Once the book is in, it stays with its files, and its files are
    // counted as a book of the library's, even when its update fails: a
    // caller that takes it out again counts them down.
    if (made)
        *made = book;
    // Called on both ways out of the update, after a normal return and before a rethrow, so the
    // count matches the book that is now in the library.
    auto countIn = [&] {
        if (auto resource = ask<_kivVJFileResource>(fileResource)) {
            VARIANT_BOOL counted = VARIANT_FALSE;
            check(resource->refBook(VARIANT_TRUE, pending.library.get(), book.get(), &counted));
        }
    };
    bool updated = false;
    try {
        updated = updater->updateBook(pending.library.get(), book.get());
    } catch (...) {
        countIn();
        throw;
    }
    countIn();
    // Null here does not undo anything: the book and its files stay in the library.
    return updated ? book : nullptr;
}

// Lists the destination of each transfer noted in the journal, in the order noted.
std::vector<std::string> CPlayListToolImpl::broughtFiles(const PendingImport &pending) {
    std::vector<std::string> paths;
    for (const ResourceMergeJournal::Transfer &transfer : pending.journal.transfers)
        paths.push_back(transfer.destination);
    return paths;
}

// Takes back what stageImport() brought: first the files, then the import folder that held them.
// The staged import must not be handed to finishImport() afterwards, as its rows would name files
// that are gone.
void CPlayListToolImpl::abandonImport(PendingImport &pending) {
    pending.journal.undo();
    pending.importFolder.remove();
}

// Turns a book into an album by writing it to a temporary file and importing that file again under
// the given title. Mode 2 keeps the resource paths, so the new album uses the same files and just
// the book file passes through the temporary folder. False also covers an album that went in but
// whose update failed, since finishImport() returns null for it.
bool CPlayListToolImpl::convertToAlbum(IUnknown *library, IUnknown *book, IUnknown *albumShelf,
                                       CPlayListInnerResourceUpdater *updater,
                                       std::string_view title) {
    if (!library || !book || !updater || title.empty())
        return false;
    const std::string temporary = PlayListTool::makeTemporaryFolder();
    if (temporary.empty())
        return false;
    // The temporary folder goes on every way out.
    struct Remover {
        // Holds references only, so temporary must be declared before it: locals are destroyed in
        // reverse order, and the path is then still there when the destructor runs.
        CPlayListToolImpl &tool;
        const std::string &folder;
        ~Remover() { tool.removeFolder(folder); }
    } remover{*this, temporary};

    // A title may hold characters that mean something in a path: "A/B" unchanged would name a file
    // in a folder "A" that does not exist.
    const std::string file = kiv::shell::combine(temporary, toFileName(title));
    std::string type;
    ComPtr<IKWBField> field =
        getAttributeField(getChapter(library, book, AttributeChapter).get(), "type");
    if (!field)
        return false;
    {
        Bstr value;
        check(field->get_value(value.put()));
        type = value.utf8();
    }
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
    // No replacements are passed, so exportBook() makes an empty set and the book is written
    // without any path being mapped.
    const bool exported = exportBook(file, library, book, parameter.get(), nullptr);
    ComPtr<_kivVJFileResource> fileResource = m_shell.getFileResource(type);
    CPlayListInnerResourceUpdaterFactory factory(m_shell);
    std::unique_ptr<CPlayListInnerResourceUpdater> own = factory.create(type);
    ComPtr<IPlayListBook> album;
    if (exported && parameter && own) {
        // The resource paths are looked up below the album folder of this list type, which
        // stageImport() requires to exist.
        const std::string resourceFolder = albumFolderOf(parameter.get());
        // stageImport() refuses a null progress, so a silent object stands in where no window is
        // wanted.
        CNullProgressDlg progress;
        // With no folder name given one is generated, but mode 2 makes no folder of that name. The
        // updater made for this book's type is the one that updates the album.
        album = importBookInner(file, resourceFolder, library, albumShelf, fileResource.get(),
                                own.get(), title, std::nullopt, 2, &progress);
    }
    return album != nullptr;
}
