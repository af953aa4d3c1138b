// The playlist tool: the one entry point through which the player changes
// its playlist libraries. A tool is made on the stack for one command; every
// operation takes the interface pointers it is given and asks each for the
// interface it needs. A failed call of the library raises kiv::com::ComError,
// which the tool does not catch.
#pragma once

#include "playlistops/PlayListParameters.h"
#include "playlistops/PlayListToolTypes.h"
#include "playlistops/ProgressUI.h"

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CPlayListInnerResourceUpdater;
class CPlayListShellInterface;
class CPlayListToolImpl;
class QWidget;

class CPlayListTool {
  public:
    // Chapter kinds of getChapter.
    enum ChapterKind { ParameterChapter = 0, AttributeChapter = 1 };

    explicit CPlayListTool(CPlayListShellInterface &shell);
    virtual ~CPlayListTool();
    CPlayListTool(const CPlayListTool &) = delete;
    CPlayListTool &operator=(const CPlayListTool &) = delete;

    // ---- lookups ----
    // The shelf of a stack; none when the library is not one or the shelf is
    // missing. A stack the library lacks raises E_POINTER.
    virtual kiv::com::ComPtr<IPlayListShelf> getShelf(IUnknown *library, std::string_view stack,
                                                      std::string_view shelf);
    // The book of that tag name; none for an empty name or a missing shelf or book.
    virtual kiv::com::ComPtr<IPlayListBook> getBook(IUnknown *library, std::string_view stack,
                                                    std::string_view shelf,
                                                    std::string_view bookName);
    // The book at 0 <= index < books; none otherwise.
    virtual kiv::com::ComPtr<IPlayListBook> getBookAt(IUnknown *library, std::string_view stack,
                                                      std::string_view shelf, LONG index);

    // ---- row moves: nothing is marked, the caller marks the book ----
    virtual bool upRow(IUnknown *book, LONG index);
    virtual bool isUpRow(IUnknown *book, LONG index);
    virtual bool downRow(IUnknown *book, LONG index);
    virtual bool isDownRow(IUnknown *book, LONG index);

    // ---- book edits ----
    // Moves the book at `from` before the book at `to` (to the end for -1 or
    // a `to` beyond the books); `newIndex` receives where it landed. False,
    // nothing moved, for to = from or from + 1, to below -1 or a `from`
    // outside the books. Nothing is marked.
    virtual bool moveBook(IUnknown *shelf, LONG from, LONG to, LONG &newIndex);
    // False for an empty name, a name another book of the shelf has, or
    // arguments of the wrong kind.
    virtual bool renameBookForPlayList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                                       std::string_view newTagName, IUnknown *parameter);
    // The type's column set, owned by the tool; none for another name.
    virtual const CPlayListParameters *getParameters(std::string_view typeName);
    // Both deletions release the book's resource references (when a file
    // resource is given) and delete its book file at once.
    virtual bool removeBookForAlbum(IUnknown *library, IUnknown *book, IUnknown *fileResource,
                                    IUnknown *parameter);
    virtual bool removeBookForPlayList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                                       IUnknown *fileResource, IUnknown *parameter);
    virtual bool setBookUpdated(IUnknown *book);
    // The new, empty my list appended to the shelf; none for an empty name or
    // one the shelf has.
    virtual kiv::com::ComPtr<IPlayListBook> addBookForPlayList(IUnknown *library, IUnknown *shelf,
                                                               std::string_view tagName,
                                                               IUnknown *parameter);

    // ---- row copies and deletions ----
    // Where the source rows inserted at `insertIndex` land: [first, end).
    // False for a row index outside the source (first = end then).
    virtual bool calculateInsertPos(IUnknown *destination, LONG insertIndex, IUnknown *source,
                                    const std::vector<int> &rows, LONG &first, LONG &end);
    // Copies the rows, in the list's order, before the row at `reference`
    // (appending for -1, -2 or a reference outside 0..rows), counts their
    // resource references and marks the destination. False, nothing
    // inserted, for a row index outside the source.
    virtual bool insertBefore(IUnknown *library, IUnknown *destination, LONG reference,
                              IUnknown *source, const std::vector<int> &rows,
                              IUnknown *fileResource);
    // Sorts `rows` descending with each index once, releases the rows'
    // references, deletes them and marks the book. False, nothing changed,
    // for no index or an index outside the rows.
    virtual bool removeRows(IUnknown *library, IUnknown *book, std::vector<int> &rows,
                            IUnknown *fileResource);

    // ---- export and import ----
    // Writes the book as the book file `path` (folder D, name N) with the
    // folder D/N.files beside it holding a copy of every resource file its
    // rows use, the rows pointing there. 0 done, 1 cancelled, 2 failed; all
    // or nothing: a failed or cancelled export removes the folder it made
    // with its copies and writes no book file. A `path` that is a link to a
    // file writes that file; one that is the book's own file, one of its
    // resource files or in a folder of them is refused as archive() refuses.
    // (`export` is a keyword.)
    virtual int export_(std::string_view path, IUnknown *library,
                        const PlayListTool::ArchiveInformation &information);
    // Reads "type", "title" and "Uuid" of a book file of the creation
    // parameter's kind; true only when "Uuid" was found.
    virtual bool getBookFileAttributes(std::string_view path,
                                       PlayListTool::PlayListInfomation *information,
                                       IUnknown *library, IUnknown *parameter);
    // One entry per information, in order: the shelf's book that matches it
    // or null. Mode 2 matches the title with the tag name, mode 4 the uuid
    // with the attribute "Uuid". False, `books` untouched, for another mode,
    // no information or arguments of the wrong kind.
    virtual bool findBookByUuid(std::vector<IPlayListBook *> &books, int mode,
                                const std::vector<PlayListTool::PlayListInfomation> &informations,
                                IUnknown *library, IUnknown *shelf);
    // Imports a book file into the shelf ("playlist": a my list, else an
    // album), copying the resource files it names from `sourceFolder` into a
    // new import folder of its type. An empty title keeps the book's own;
    // no folder name makes a new one. The new book, borrowed; none on
    // failure, with everything the import brought taken back.
    virtual kiv::com::ComPtr<IPlayListBook>
    importBook(std::string_view bookFile, std::string_view sourceFolder, IUnknown *library,
               IUnknown *shelf, IUnknown *fileResource, CPlayListInnerResourceUpdater *updater,
               std::string_view newTitle, std::optional<std::string> resourceFolderName = {});
    // Why the last importBook, export_ or archive failed when a resource file
    // could not be copied: the first such file and the reason; else empty.
    virtual std::string copyFailure() const;
    // Turns the my list into an album of the shelf, titled `title`, that
    // uses the same resource files. The updater must be given; the
    // conversion makes its own.
    virtual bool convertToAlbum(IUnknown *library, IUnknown *book, IUnknown *albumShelf,
                                CPlayListInnerResourceUpdater *updater, std::string_view title);

    // ---- restore ----
    // ---- archive and restore ----
    // Operation 0 saves the books with their resource files into the archive
    // file, 1 saves and then deletes them, 2 only deletes them (the name may
    // be empty). 0 done, 1 cancelled, 2 failed. Books are deleted only after
    // an archive that, read back, holds every entry whole; a failed or
    // cancelled run leaves an older file of that name as it was.
    // An ARCHIVE that is a link to a file replaces that file and keeps the
    // link. One that would land on the run's own input (a chosen book's
    // file, a resource file of one, a temporary folder of a run) is refused
    // before anything is written: result 2, and refusal() says why.
    virtual int archive(int operation, const std::string &fileName, IUnknown *library,
                        const std::vector<PlayListTool::ArchiveInformation> &infos);
    // Why the last archive() or export_() was refused for its output, for
    // the operator; empty when it was not.
    virtual std::string refusal() const;
    // Imports the entries' books from the extraction folder, whose merge
    // folders must be extracted already. Whole or nothing: false leaves the
    // library as it was, except that an overwrite whose old book could not
    // be removed or renamed keeps the new book under its free title.
    virtual bool restore(IUnknown *library, const std::string &folder, const std::string &mergeXml,
                         PlayListTool::RestoreInformations *entries);

    // The rows of the book's first chapter. False when the argument is not a
    // book or the row helper cannot be made; `count` is then untouched.
    virtual bool getRowCount(IUnknown *book, LONG &count);
    // Rebuilds the albums and/or the my lists of the stack's list type from
    // the restore archive the profile names for it.
    virtual bool restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                        bool myLists);
    // Appends to `indexes` each entry that would give a second book of one
    // title on one shelf of one type (the first holder of a name is never
    // listed; entries of another method always are). False for no entry.
    virtual bool getOverlapIndexes(const PlayListTool::RestoreInformations &entries,
                                   std::vector<int> &indexes);
    // Checks every entry by its method, writes the outcome into its nStatus
    // and appends the index of each entry with a status other than 0. False
    // when the library is not one, there is no entry, or a check could not
    // be carried out (the entries after it keep their status).
    virtual bool verifyRestoreInformation(IUnknown *library,
                                          PlayListTool::RestoreInformations &entries,
                                          std::vector<int> &indexes);
    // Reads an archive list's merge section: list type -> merge folder inside
    // `folder` (the first record of a type wins). False, the map untouched,
    // for an empty text, a missing folder, an unreadable section or a merge
    // path that is not one "merge*.files" folder of `folder`.
    virtual bool getMergeFolders(const std::string &mergeXml, const std::string &folder,
                                 std::map<std::string, std::string> &folders);

    // ---- chapters and attributes ----
    // The key's field of an "attribute" chapter; none when there is none.
    virtual kiv::com::ComPtr<IKWBField> getAttributeField(IUnknown *chapter, std::string_view key);
    // A new key row of a book's "attribute" chapter and its value field;
    // none without the chapter.
    virtual kiv::com::ComPtr<IKWBField> createAttributeField(IUnknown *book, IUnknown *chapter,
                                                             std::string_view key);
    // The "parameter" or "attribute" chapter of a book; none for another kind.
    virtual kiv::com::ComPtr<IPlayListChapter> getChapter(IUnknown *library, IUnknown *book,
                                                          int kind);

    // ---- progress and temporary folders ----
    // The owner of later progress dialogs; the tool forgets it when it goes.
    virtual bool setParentWnd(QWidget *owner);
    // Deletes a temporary folder tree the tool made: only a folder whose real
    // path lies directly in the real temporary folder with a name beginning
    // "Qel". Links are removed as links. False when refused or when the
    // folder is still there afterwards.
    virtual bool removeFolder(std::string_view path);
    // A progress dialog over the owner for more than four steps while the
    // owner lives, else a silent sink. The shell counts the operation as
    // running while the sink lives.
    virtual std::unique_ptr<CProgressUI> createProgressUI(int steps, bool cancelEnabled);

    // Where later operations get their progress sinks instead of
    // createProgressUI: console programs report on sinks of their own.
    using ProgressFactory = std::function<std::unique_ptr<CProgressUI>(int steps, bool cancel)>;
    virtual void setProgressFactory(ProgressFactory factory);

    // How a restore runs its long waits (its files reaching the disk) and
    // the thumbnail drawing of the updaters it makes; by default on the
    // caller's thread. The type is CPlayListInnerResourceUpdater::WorkRunner.
    using WorkRunner = std::function<void(const std::function<void()> &work)>;
    virtual void setWorkRunner(WorkRunner runner);

    // The folder temporary trees are made in: $TMPDIR when it names a
    // folder, else the system's.
    static std::string getTemporaryFolder();

  protected:
    // The implementation is a tool itself and must not make another one; a
    // test double takes this road too.
    struct NoImplementation {};
    explicit CPlayListTool(NoImplementation);

  private:
    std::unique_ptr<CPlayListToolImpl> m_impl;
};
