// Restore: the books of an extracted archive imported into the library, and
// the rebuilding of empty shelves from the profile's restore files.
#include "ImportFiles.h"
#include "PendingImport.h"
#include "PlayListToolImpl.h"
#include "RestoreLists.h"
#include "ToolSupport.h"

#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/PlayListShellInterface.h"
#include "playlistops/RestoreObjects.h"

#include "ComQuery.h"
#include "kivarchiver/Archiver.h"
#include "kivcom/com.h"
#include "kivcom/flushes.h"
#include "kivshell/durable.h"
#include "kivshell/folder.h"
#include "kivshell/journal.h"
#include "kivshell/path.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::albumFolderOf;
using kiv::playlistops::ask;
using kiv::playlistops::booksOf;
using kiv::playlistops::compareTagName;
using kiv::playlistops::creationText;
using kiv::playlistops::tagNameOf;
using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;

namespace {

const char *restoreFileKey(std::string_view type) {
    if (type == "PlayList")
        return "MOVIE_RESTORE_FILE_PATH";
    if (type == "LinkMovie")
        return "LINKMOVIE_RESTORE_FILE_PATH";
    if (type == "RepeatEffect")
        return "REPEATEFFECT_RESTORE_FILE_PATH";
    if (type == "OnAirContents")
        return "ON_AIR_CONTENTS_RESTORE_FILE_PATH";
    return nullptr;
}

// Flushes files, then folders, on a thread of its own, or at once where no
// thread can be had; the thread is waited for on every way out.
class BackgroundFlush {
  public:
    BackgroundFlush(std::vector<std::string> files, std::set<std::string> folders)
        : m_files(std::move(files)), m_folders(std::move(folders)) {
        try {
            m_thread = std::thread([this] { m_flushed = run(); });
        } catch (const std::system_error &) {
            m_flushed = run();
        }
    }
    ~BackgroundFlush() { wait(); }
    BackgroundFlush(const BackgroundFlush &) = delete;
    BackgroundFlush &operator=(const BackgroundFlush &) = delete;
    // True when every file was flushed.
    bool wait() {
        if (m_thread.joinable())
            m_thread.join();
        return m_flushed;
    }
    // The folders flushed, once wait() returned.
    const std::set<std::string> &flushedFolders() const { return m_flushedFolders; }

  private:
    bool run() {
        const bool flushed = kiv::shell::syncFiles(m_files);
        if (flushed)
            for (const std::string &file : m_files)
                kiv::com::fileStep("fsync", file);
        for (const std::string &folder : m_folders) {
            if (kiv::shell::syncFolder(folder))
                m_flushedFolders.insert(folder);
            kiv::com::fileStep("fsync folder", folder);
        }
        return flushed;
    }
    std::vector<std::string> m_files;
    std::set<std::string> m_folders;
    std::set<std::string> m_flushedFolders;
    bool m_flushed = false;
    std::thread m_thread;
};

} // namespace

// One book this run brought in, and the book it is to replace.
struct CPlayListToolImpl::RestoredBook {
    std::string type;
    std::string shelfName;
    ComPtr<IPlayListShelf> shelf;
    ComPtr<IPlayListBook> book;
    ComPtr<IPlayListBook> replaced;
};

bool CPlayListToolImpl::removeBookFromShelf(IUnknown *library, std::string_view type,
                                            std::string_view shelfName, IPlayListShelf *shelf,
                                            IPlayListBook *book) {
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
    ComPtr<_kivVJFileResource> resource = m_shell.getFileResource(type);
    if (shelfName == "playlist")
        return removeBookForPlayList(library, shelf, book, resource.get(), parameter.get());
    return removeBookForAlbum(library, book, resource.get(), parameter.get());
}

// Whole or nothing: every target is checked before the first import, the
// books to be replaced go only after every import went through, and a
// failure takes this run's imports out again.
bool CPlayListToolImpl::restore(IUnknown *library, const std::string &folder,
                                const std::string &mergeXml, RestoreInformations *entries) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary || !entries)
        return false;
    std::unique_ptr<CProgressUI> progress = createProgressUI(int(entries->size()) - 1, false);
    progress->setText("マイリストの復元を開始");
    // The new book files are flushed to disk together, once every book is
    // made and retitled, before the journal's mark and before any old book
    // is deleted. A book imported under a free title and retitled over its
    // old one is gone by then, and is not flushed at all.
    kiv::shell::FlushBatch batch;
    // Whole or nothing: an old book replaced is set aside, not deleted, until
    // every book of the run is in and on disk; any failure, or a kill,
    // brings the old books back and takes the new ones away.
    kiv::shell::ChangeJournal changes(m_shell.getBaseFolder(2), "restore");

    std::map<std::string, std::string> mergeFolders;
    if (!getMergeFolders(mergeXml, folder, mergeFolders))
        return false;
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!manager)
        return false;
    std::map<std::string, std::string> resourceFolderNames;
    // Types whose folders are one (by their settings) get import folders of
    // their own there: the names of their files are given type by type.
    std::set<std::string> namedFolders;
    for (const auto &[type, mergeFolder] : mergeFolders) {
        ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
        if (!parameter)
            return false;
        Bstr name, folderName;
        check(manager->genereteNewResourceFolderName(Bstr::fromUtf8(m_shell.getBaseFolder(2)),
                                                     parameter.get(), name.put()));
        check(parameter->get_FolderName(folderName.put()));
        std::error_code ignored;
        const std::filesystem::path typeFolder =
            std::filesystem::weakly_canonical(m_shell.resolvePath(folderName.utf8(), 2), ignored);
        const std::string generated = name.utf8();
        std::string chosen = generated;
        for (int n = 1; !chosen.empty(); ++n) {
            const std::string whole =
                kiv::shell::combine(typeFolder.string(), kiv::shell::toSlashes(chosen));
            if (!std::filesystem::exists(whole, ignored) && namedFolders.insert(whole).second)
                break;
            chosen = generated + "-" + std::to_string(n);
        }
        resourceFolderNames[type] = chosen;
    }
    progress->stepIt();

    // The targets, before anything changes.
    std::vector<RestoredBook> plan(entries->size());
    std::set<IPlayListBook *> replaced;
    // How many books of a shelf hold each title, counted once per shelf.
    std::map<IPlayListShelf *, std::map<std::string, int>> shelfTags;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const RestoreInformation &entry = (*entries)[i];
        if (entry.nMethod == PlayListTool::rmNoImport)
            continue;
        if (entry.nMethod != PlayListTool::rmImport && entry.nMethod != PlayListTool::rmOverWrite &&
            entry.nMethod != PlayListTool::rmRenameToNewElement)
            return false;
        RestoredBook &target = plan[i];
        target.type = entry.strType;
        target.shelfName = entry.strNameSpace.empty() ? "title" : entry.strNameSpace;
        target.shelf = getShelf(library, entry.strType, target.shelfName);
        if (!target.shelf || !m_shell.getCreationParameter(entry.strType))
            return false;
        if (entry.nMethod == PlayListTool::rmOverWrite) {
            target.replaced = getBook(library, entry.strType, target.shelfName, entry.strTitle);
            if (!target.replaced || !replaced.insert(target.replaced.get()).second)
                return false;
            // The successor takes the title only when no other book of the
            // shelf holds it too.
            auto [tags, first] = shelfTags.try_emplace(target.shelf.get());
            if (first)
                for (const ComPtr<IPlayListBook> &book : booksOf(target.shelf.get()))
                    ++tags->second[tagNameOf(book.get())];
            if (tags->second[entry.strTitle] != 1)
                return false;
        }
    }

    std::map<std::string, std::unique_ptr<CPlayListInnerResourceUpdater>> updaters;
    CPlayListInnerResourceUpdaterFactory updaterFactory(m_shell);
    const std::size_t count = entries->size();
    std::vector<std::unique_ptr<PendingImport>> pending(count);
    auto takeBack = [&] {
        // A book that cannot be taken out keeps its files, and so do the
        // other imports of its type: it may name a file one of them brought
        // into the import folder they share.
        std::set<std::string> kept;
        for (std::size_t i = plan.size(); i-- > 0;)
            if (plan[i].book && !removeBookFromShelf(library, plan[i].type, plan[i].shelfName,
                                                     plan[i].shelf.get(), plan[i].book.get()))
                kept.insert(plan[i].type);
        for (std::size_t i = pending.size(); i-- > 0;) {
            if (!pending[i] || kept.count(plan[i].type))
                continue;
            abandonImport(*pending[i]);
            // With every book out, what their updates drew in the import
            // folders this run made goes too.
            if (kept.empty())
                pending[i]->importFolder.removeWithContents();
        }
        // No old book has gone yet: what such a book names stays on disk, as
        // the library holds it, instead of being undone under it.
        if (!kept.empty())
            changes.commit();
        return false;
    };
    auto progressText = [&](std::size_t i) {
        progress->setText("マイリストの復元中(" + std::to_string(i + 1) + "/" +
                          std::to_string(count) + ")");
    };

    // First every book's resource files come into their folders; the files
    // and the folders are flushed once for all while the books are made, and
    // no book is replaced, nor the restore told done, before that flush is
    // through: whatever stops the restore before then leaves the old books
    // as they were. The extraction folder the files leave is removed
    // afterwards. The import folder of a type is made (or found) by its first
    // book.
    std::optional<BackgroundFlush> flush;
    // The changes made when the flush began; the folders it flushed hold
    // their names on disk.
    std::size_t beforeFlush = 0;
    // The merge files of a large archive take seconds to reach the disk.
    auto waitForFlush = [&] {
        bool flushed = false;
        if (m_workRunner)
            m_workRunner([&] { flushed = flush->wait(); });
        else
            flushed = flush->wait();
        return flushed;
    };
    try {
        std::set<std::string> folderFlushes;
        std::set<std::string> importFolders;
        // The books of a type take their files from one merge folder into
        // one import folder: a row path names the same file in every book.
        std::map<std::string, PlacedNames> placedNames;
        for (std::size_t i = 0; i < count; ++i) {
            const RestoreInformation &entry = (*entries)[i];
            if (entry.nMethod == PlayListTool::rmNoImport)
                continue;
            progressText(i);
            // An overwrite comes in under a free title first; it takes the old
            // one once the old book is gone.
            const std::string newTitle =
                entry.nMethod == PlayListTool::rmRenameToNewElement ? entry.strNewTitle : "";
            auto merge = mergeFolders.find(entry.strType);
            auto folderName = resourceFolderNames.find(entry.strType);
            std::optional<std::string> resourceFolderName;
            if (folderName != resourceFolderNames.end() && !folderName->second.empty())
                resourceFolderName = folderName->second;
            CNullProgressDlg silent;
            // A book file of another type than its entry says is refused: the
            // checks and the target were its entry's.
            pending[i] = stageImport(
                entry.strPath, merge != mergeFolders.end() ? merge->second : std::string(), library,
                plan[i].shelf.get(), newTitle, resourceFolderName, 0, &silent, &folderFlushes, true,
                &importFolders, entry.strType, &placedNames[entry.strType]);
            // A file of the archive that could not be brought would be lost
            // with the extraction folder.
            if (!pending[i] || pending[i]->journal.failedTransfers > 0)
                return takeBack();
        }
        std::vector<std::string> brought;
        for (const auto &each : pending)
            if (each)
                for (std::string &path : broughtFiles(*each))
                    brought.push_back(std::move(path));
        beforeFlush = changes.recorded();
        flush.emplace(std::move(brought), std::move(folderFlushes));

        for (std::size_t i = 0; i < count; ++i) {
            const RestoreInformation &entry = (*entries)[i];
            if (entry.nMethod == PlayListTool::rmNoImport) {
                progress->stepIt();
                continue;
            }
            progressText(i);
            RestoredBook &target = plan[i];
            ComPtr<_kivVJFileResource> resource = m_shell.getFileResource(entry.strType);
            auto &updater = updaters[entry.strType];
            if (!updater) {
                updater = updaterFactory.create(entry.strType);
                // A type without thumbnails (RepeatEffect) has nothing to update.
                if (!updater)
                    updater = std::make_unique<CPlayListInnerResourceUpdaterNull>();
                updater->setWorkRunner(m_workRunner);
            }
            CNullProgressDlg silent;
            // A book that is in goes with the others on any failure, its
            // files with it, even when its update failed or threw.
            if (!finishImport(*pending[i], resource.get(), updater.get(), &silent, &target.book)) {
                // The files went back with a failed import; the import folder
                // it made goes once the other imports' files have left it.
                waitForFlush();
                return takeBack();
            }
            // Only what takes its files back is kept until the flush is through.
            pending[i]->temporary = nullptr;
            pending[i]->replacements = nullptr;
            setBookUpdated(target.book.get());
            progress->stepIt();
        }
        // A flush that failed takes the new books out and their files back.
        if (!waitForFlush())
            return takeBack();
    } catch (...) {
        // An error thrown half-way takes this run's books out too.
        if (flush)
            flush->wait();
        try {
            takeBack();
        } catch (...) {
        }
        throw;
    }

    // Every import is in: the replaced books go (their files set aside by
    // the journal) and their successors take their titles. An old book that
    // cannot go (its file cannot be moved) stops this, and the successors of
    // it and of every old book after it leave the library again; the journal
    // then brings every file back as it was, the old books' included. In the
    // library as this run holds it, a successor whose old book is gone, or
    // may be, stays, under its free title if it could not take the old one.
    // A successor that cannot go either stays beside its old book. When every book of a type this
    // run brought went again, the import folder it made goes with what is in it: nothing names a
    // file there any more. The analyzer of a type and shelf serves each of its books.
    auto keepOldFrom = [&](std::size_t first) {
        std::set<std::string> staying;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (!plan[i].book)
                continue;
            bool out = false;
            if (i >= first && plan[i].replaced) {
                try {
                    out = removeBookFromShelf(library, plan[i].type, plan[i].shelfName,
                                              plan[i].shelf.get(), plan[i].book.get());
                } catch (...) {
                }
            }
            if (!out)
                staying.insert(plan[i].type);
        }
        for (std::size_t i = 0; i < plan.size(); ++i)
            if (plan[i].book && pending[i] && !staying.count(plan[i].type))
                pending[i]->importFolder.removeWithContents();
        return false;
    };
    std::map<std::pair<std::string, bool>, ComPtr<_VJPLPlayListAnalyzer>> analyzers;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        RestoredBook &target = plan[i];
        if (!target.replaced)
            continue;
        const std::string title = tagNameOf(target.replaced.get());
        bool removed = false;
        try {
            removed = removeBookFromShelf(library, target.type, target.shelfName,
                                          target.shelf.get(), target.replaced.get());
        } catch (...) {
            // A removal refused says so before it deletes the book's file; one
            // that threw may have deleted it already.
            keepOldFrom(bookFileStays(library, target.type, target.shelfName, target.replaced.get())
                            ? i
                            : i + 1);
            throw;
        }
        if (!removed)
            return keepOldFrom(i);
        ComPtr<_VJPLPlayListAnalyzer> &analyzer =
            analyzers[{target.type, target.shelfName == "playlist"}];
        bool retitled = false;
        try {
            retitled = retitleBook(library, target.type, target.shelfName, target.shelf.get(),
                                   target.book.get(), title, analyzer);
        } catch (...) {
            keepOldFrom(i + 1);
            throw;
        }
        if (!retitled)
            return keepOldFrom(i + 1);
    }
    // Told done only once the retitled books are on disk too: the journal's
    // commit flushes them, with their folders once, before its mark; in
    // another's journal, or without one, the batch flushes them here. The
    // import folders the flush above went through are not flushed again
    // unless something changed in them since.
    return changes.commit(flush->flushedFolders(), beforeFlush) && batch.commit();
}

// Whether the file a book was read from is still in its type's folder (the
// album folder, or the type's my-list folder) under the name its "path"
// attribute holds. A name or folder that cannot be told, or an error, counts
// as gone.
bool CPlayListToolImpl::bookFileStays(IUnknown *library, std::string_view type,
                                      std::string_view shelfName, IPlayListBook *book) noexcept {
    try {
        const std::string folder = bookFolder(type, shelfName);
        return !folder.empty() &&
               kiv::shell::findInFolder(folder, bookFileName(library, book)).has_value();
    } catch (...) {
        return false;
    }
}

std::string CPlayListToolImpl::bookFolder(std::string_view type, std::string_view shelfName) {
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
    if (!parameter)
        return {};
    return shelfName == "playlist"
               ? kiv::shell::toSlashes(
                     creationText(parameter.get(), &_VJPLCreationParameter::get_PlayListPath))
               : albumFolderOf(parameter.get());
}

std::string CPlayListToolImpl::bookFilePath(IUnknown *library, std::string_view type,
                                            std::string_view shelfName, IPlayListBook *book) {
    const std::string folder = bookFolder(type, shelfName);
    const std::string name = bookFileName(library, book);
    return folder.empty() || name.empty() ? std::string() : kiv::shell::combine(folder, name);
}

bool CPlayListToolImpl::retitleBook(IUnknown *library, std::string_view type,
                                    std::string_view shelfName, IPlayListShelf *shelf,
                                    IPlayListBook *book, const std::string &title,
                                    ComPtr<_VJPLPlayListAnalyzer> &analyzer) {
    if (tagNameOf(book) == title)
        return true;
    auto playListLibrary = ask<IPlayListLibrary>(library);
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!playListLibrary || !manager)
        return false;
    if (!analyzer) {
        ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
        ComPtr<_kivVJFactory> factory;
        const HRESULT hr = kiv::com::createInstance(kivVJ::ProgIdkivVJFactory, &factory);
        if (hr != E_NOINTERFACE)
            check(hr);
        if (!parameter || !factory)
            return false;
        check(factory->createPlayListAnalyzer(
            Bstr::fromUtf8(m_shell.getBaseFolder(2)), parameter.get(),
            shelfName == "playlist" ? VARIANT_TRUE : VARIANT_FALSE, analyzer.put()));
        if (!analyzer)
            return false;
    }
    // An album is filed in the "path" shelf too, under its book file's name;
    // the rename saves it to a file named after the new title.
    const bool album = shelfName != "playlist";
    const std::string oldFile = album ? bookFileName(library, book) : std::string();
    VARIANT_BOOL renamed = VARIANT_FALSE;
    check(manager->renameBookForPlayList(playListLibrary.get(), shelf, book, Bstr::fromUtf8(title),
                                         analyzer.get(), &renamed));
    if (renamed != VARIANT_TRUE)
        return false;
    return !album || refileAlbum(library, type, oldFile, bookFileName(library, book));
}

std::string CPlayListToolImpl::bookFileName(IUnknown *library, IPlayListBook *book) {
    ComPtr<IKWBField> field =
        getAttributeField(getChapter(library, book, CPlayListTool::AttributeChapter).get(), "path");
    if (!field)
        return {};
    Bstr value;
    check(field->get_value(value.put()));
    std::string name = value.utf8();
    // A name with a leading blank is stored in quotes.
    if (name.size() > 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return name;
}

bool CPlayListToolImpl::refileAlbum(IUnknown *library, std::string_view type,
                                    const std::string &oldFile, const std::string &newFile) {
    if (oldFile == newFile)
        return true;
    ComPtr<IPlayListShelf> pathShelf = getShelf(library, type, "path");
    if (!pathShelf || newFile.empty())
        return false;
    ComPtr<IPlayListBooks> books;
    check(pathShelf->get_books(books.put()));
    if (!books)
        return false;
    // The first book for which `match` holds, walking the shelf once.
    auto firstBook = [&books](auto match) {
        LONG count = 0;
        check(books->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListBook> each;
            check(books->get_item(i, each.put()));
            if (each && match(each.get()))
                return each;
        }
        return ComPtr<IPlayListBook>();
    };
    ComPtr<IPlayListBook> filed =
        firstBook([&](IPlayListBook *each) { return compareTagName(each, oldFile) == 0; });
    if (!filed)
        return false;
    check(filed->put_tagName(Bstr::fromUtf8(newFile)));
    // Placed by its name, as an import places an album.
    ComPtr<IPlayListBook> removed;
    check(books->remove(filed.get(), removed.put()));
    if (ComPtr<IPlayListBook> after =
            firstBook([&](IPlayListBook *each) { return compareTagName(each, newFile) > 0; })) {
        ComPtr<IPlayListBook> inserted;
        check(books->insertBefore(filed.get(), after.get(), inserted.put()));
        return true;
    }
    ComPtr<IPlayListBook> added;
    check(books->add(filed.get(), added.put()));
    return true;
}

bool CPlayListToolImpl::restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                               bool myLists) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto stackNode = ask<IPlayListStack>(stack);
    if ((!albums && !myLists) || !playListLibrary || !stackNode)
        return false;
    const std::string type = tagNameOf(stackNode.get());
    const char *key = restoreFileKey(type);
    if (!key)
        return false;
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
    ComPtr<_kivVJFileResource> resource = m_shell.getFileResource(type);
    if (!parameter || !resource)
        return false;
    const std::string setting = m_shell.getProfileString(key);
    if (setting.empty())
        return false;
    const std::string archivePath = m_shell.resolvePath(setting, 0);

    // A shelf is wiped only when each of its books reads 0 rows: a book
    // whose rows cannot be counted may hold some.
    auto emptyShelf = [&](const char *name) -> ComPtr<IPlayListShelf> {
        ComPtr<IPlayListShelf> shelf = getShelf(library, type, name);
        if (!shelf)
            return nullptr;
        for (const ComPtr<IPlayListBook> &book : booksOf(shelf.get())) {
            LONG rows = 0;
            if (!getRowCount(book.get(), rows) || rows != 0)
                return nullptr;
        }
        return shelf;
    };
    ComPtr<IPlayListShelf> albumShelf = albums ? emptyShelf("title") : nullptr;
    ComPtr<IPlayListShelf> myListShelf = myLists ? emptyShelf("playlist") : nullptr;
    albums = bool(albumShelf);
    myLists = bool(myListShelf);
    if (!albums && !myLists)
        return false;

    CPlayListRestoreObjects stages;
    CPlayListRestoreObjectFactory factory(m_shell);
    CPlayListRestoreObject *archiveFile = factory.createArchiveFile(library, archivePath);
    stages.push(archiveFile);
    CPlayListRestoreObject *list = archiveFile->createNext();
    if (!stages.push(list))
        return false;
    std::string merges, folder;
    list->getMergeInformation(merges);
    list->getTemporaryFolder(folder);
    // Nothing is imported from merge folders that did not come out whole.
    {
        KIVArchiver::CSimpleArchive archiver;
        CRestorePlayListFilter filter(true);
        CRestoreExtractionListener listener(folder);
        if (!archiver.extract(archivePath, folder, &filter, &listener) ||
            archiver.getErrors()->count() > 0)
            return false;
    }
    RestoreInformations *entries = nullptr;
    if (!list->getRestoreInformations(entries) || !entries)
        return false;
    for (RestoreInformation &entry : *entries) {
        if ((!albums && entry.strNameSpace.empty()) ||
            (!myLists && entry.strNameSpace == "playlist") || entry.strType != type)
            entry.nMethod = PlayListTool::rmNoImport;
    }
    std::vector<int> indexes;
    if (!getOverlapIndexes(*entries, indexes))
        return false;
    indexes.clear();
    if (!verifyRestoreInformation(library, *entries, indexes))
        return false;
    for (int index : indexes)
        if ((*entries)[std::size_t(index)].nStatus != 2)
            return false;

    // Each removal takes the first book; one that fails stops the wipe.
    auto wipe = [&](IPlayListShelf *shelf, bool myList) {
        for (;;) {
            std::vector<ComPtr<IPlayListBook>> books = booksOf(shelf);
            if (books.empty())
                return true;
            const bool removed = myList ? removeBookForPlayList(library, shelf, books.front().get(),
                                                                resource.get(), parameter.get())
                                        : removeBookForAlbum(library, books.front().get(),
                                                             resource.get(), parameter.get());
            if (!removed || booksOf(shelf).size() >= books.size())
                return false;
        }
    };
    if (albums && !wipe(albumShelf.get(), false))
        return false;
    if (myLists && !wipe(myListShelf.get(), true))
        return false;
    return restore(library, folder, merges, entries);
}
