#pragma once

#include "playlistops/PlayListTool.h"

#include "Trove2.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CParameterFieldIndexesFactory;

// The names the imports of one operation gave in an import folder they
// share, so that a later import gives a file of its own none of them, and a
// file an earlier import placed the name it has there: by name match key the
// row path that holds the name, by row path the name.
struct PlacedNames {
    std::map<std::u16string, std::string> byName;
    std::map<std::string, std::string> byPath;
    // The name of a file by the file a row found, and by the row's path
    // without case and with forward slashes: another path finds the same
    // file as Windows does, and once the file has gone into the import
    // folder a later import finds it by that path.
    std::map<std::string, std::string> bySource;
    std::map<std::u16string, std::string> byFoldedPath;
};

// What one generateResourceFileMerge did, so that a caller can take it back,
// and the rule its sources follow.
struct ResourceMergeJournal {
    struct Transfer {
        std::string source;
        std::string destination;
        bool moved = false;
    };
    // Where the files come from. Trusted: the list type's own folder, whose
    // rows may name any file. Outside: a folder of foreign data (an imported
    // book's), from which only regular files below it are taken, in mode 0
    // not even a link.
    enum class Sources { Trusted, Outside };
    Sources sources = Sources::Trusted;
    // The files are copied into a folder that must last: each copy is
    // flushed to disk before it is named, and the folders are flushed at the
    // end of the merge. False for a temporary folder that is packed and
    // removed (an archive's merge folders), whose copies are never flushed
    // and which takes a second name of a file in place of a copy where it can.
    bool durable = true;
    // When set, the folders that got or lost names are added here instead of
    // being flushed at the end of the merge: a caller that merges for many
    // books flushes each folder once (a restore while the books are made,
    // and before any book is replaced).
    std::set<std::string> *folderFlushes = nullptr;
    // Moves come out of a temporary folder that is removed afterwards (an
    // extracted archive): the names leaving it need no flush.
    bool temporarySources = false;
    std::vector<Transfer> transfers;
    // Existing sources that were not brought (a failed copy or move, a path
    // refused).
    int failures = 0;
    // Of those, the copies and moves that failed, and the first of them: its
    // source and why.
    int failedTransfers = 0;
    std::string firstFailedTransfer;

    // Removes the copies and moves the moved files back, last first; true
    // when every one went.
    bool undo();
};

class CPlayListToolImpl : public CPlayListTool {
  public:
    explicit CPlayListToolImpl(CPlayListShellInterface &shell);
    ~CPlayListToolImpl() override;

    kiv::com::ComPtr<IPlayListShelf> getShelf(IUnknown *library, std::string_view stack,
                                              std::string_view shelf) override;
    kiv::com::ComPtr<IPlayListBook> getBook(IUnknown *library, std::string_view stack,
                                            std::string_view shelf,
                                            std::string_view bookName) override;
    kiv::com::ComPtr<IPlayListBook> getBookAt(IUnknown *library, std::string_view stack,
                                              std::string_view shelf, LONG index) override;
    bool upRow(IUnknown *book, LONG index) override;
    bool isUpRow(IUnknown *book, LONG index) override;
    bool downRow(IUnknown *book, LONG index) override;
    bool isDownRow(IUnknown *book, LONG index) override;
    const CPlayListParameters *getParameters(std::string_view typeName) override;
    bool removeBookForAlbum(IUnknown *library, IUnknown *book, IUnknown *fileResource,
                            IUnknown *parameter) override;
    bool removeBookForPlayList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                               IUnknown *fileResource, IUnknown *parameter) override;
    bool setBookUpdated(IUnknown *book) override;
    kiv::com::ComPtr<IPlayListBook> addBookForPlayList(IUnknown *library, IUnknown *shelf,
                                                       std::string_view tagName,
                                                       IUnknown *parameter) override;
    bool calculateInsertPos(IUnknown *destination, LONG insertIndex, IUnknown *source,
                            const std::vector<int> &rows, LONG &first, LONG &end) override;
    bool insertBefore(IUnknown *library, IUnknown *destination, LONG reference, IUnknown *source,
                      const std::vector<int> &rows, IUnknown *fileResource) override;
    bool removeRows(IUnknown *library, IUnknown *book, std::vector<int> &rows,
                    IUnknown *fileResource) override;
    bool getRowCount(IUnknown *book, LONG &count) override;
    bool restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                bool myLists) override;
    bool getOverlapIndexes(const PlayListTool::RestoreInformations &entries,
                           std::vector<int> &indexes) override;
    bool verifyRestoreInformation(IUnknown *library, PlayListTool::RestoreInformations &entries,
                                  std::vector<int> &indexes) override;
    bool getMergeFolders(const std::string &mergeXml, const std::string &folder,
                         std::map<std::string, std::string> &folders) override;
    kiv::com::ComPtr<IKWBField> getAttributeField(IUnknown *chapter, std::string_view key) override;
    kiv::com::ComPtr<IKWBField> createAttributeField(IUnknown *book, IUnknown *chapter,
                                                     std::string_view key) override;
    kiv::com::ComPtr<IPlayListChapter> getChapter(IUnknown *library, IUnknown *book,
                                                  int kind) override;
    bool setParentWnd(QWidget *owner) override;
    std::string copyFailure() const override;
    bool removeFolder(std::string_view path) override;
    std::unique_ptr<CProgressUI> createProgressUI(int steps, bool cancelEnabled) override;
    void setProgressFactory(ProgressFactory factory) override;
    void setWorkRunner(WorkRunner runner) override;

    // ---- export and import ----
    int export_(std::string_view path, IUnknown *library,
                const PlayListTool::ArchiveInformation &information) override;
    bool getBookFileAttributes(std::string_view path, PlayListTool::PlayListInfomation *information,
                               IUnknown *library, IUnknown *parameter) override;
    bool findBookByUuid(std::vector<IPlayListBook *> &books, int mode,
                        const std::vector<PlayListTool::PlayListInfomation> &informations,
                        IUnknown *library, IUnknown *shelf) override;
    bool convertToAlbum(IUnknown *library, IUnknown *book, IUnknown *albumShelf,
                        CPlayListInnerResourceUpdater *updater, std::string_view title) override;
    // File mode 0 moves the resource files, 1 copies them, 2 leaves them.
    kiv::com::ComPtr<IPlayListBook>
    importBook(std::string_view bookFile, std::string_view sourceFolder, IUnknown *library,
               IUnknown *shelf, IUnknown *fileResource, CPlayListInnerResourceUpdater *updater,
               std::string_view newTitle, std::optional<std::string> resourceFolderName,
               int fileMode);
    kiv::com::ComPtr<IPlayListBook>
    importBookInner(std::string_view bookFile, std::string_view sourceFolder, IUnknown *library,
                    IUnknown *shelf, IUnknown *fileResource, CPlayListInnerResourceUpdater *updater,
                    std::string_view newTitle, const std::optional<std::string> &resourceFolderName,
                    int fileMode, CProgressUI *progress);
    // importBookInner in two halves, for a caller that imports many books and
    // flushes their resource folders once between the halves: the first reads
    // the book file and brings its resource files (the journal of `folderFlushes`
    // and `temporarySources` as in ResourceMergeJournal; a book file of another
    // type than `expectedType`, when one is given, is refused before anything
    // is brought); the second makes the book. Each takes back what the import
    // brought when it fails, except that a book already in the library when
    // its update fails stays with its files: `made`, when given, gets it.
    struct PendingImport;
    std::unique_ptr<PendingImport>
    stageImport(std::string_view bookFile, std::string_view sourceFolder, IUnknown *library,
                IUnknown *shelf, std::string_view newTitle,
                const std::optional<std::string> &resourceFolderName, int fileMode,
                CProgressUI *progress, std::set<std::string> *folderFlushes = nullptr,
                bool temporarySources = false, std::set<std::string> *importFolders = nullptr,
                std::string_view expectedType = {}, PlacedNames *placedNames = nullptr);
    kiv::com::ComPtr<IPlayListBook> finishImport(PendingImport &pending, IUnknown *fileResource,
                                                 CPlayListInnerResourceUpdater *updater,
                                                 CProgressUI *progress,
                                                 kiv::com::ComPtr<IPlayListBook> *made = nullptr);
    // The paths of the files the pending import moved or copied in.
    static std::vector<std::string> broughtFiles(const PendingImport &pending);
    // Takes back what a pending import brought (files and made folders).
    static void abandonImport(PendingImport &pending);
    // Writes the book to `path` through the VJ library with the rows'
    // resource paths replaced (none given: kept).
    bool exportBook(std::string_view path, IUnknown *library, IUnknown *book, IUnknown *parameter,
                    IUnknown *replacementResources);

    // ---- resource files of books ----
    bool getUsingResourceFiles(
        std::vector<UsingResourceFile> &files, IUnknown *library,
        const std::vector<PlayListTool::ArchiveInformation> &informations,
        std::string_view typeName, const std::string &sourceFolder,
        CParameterFieldIndexesFactory *factory,
        ResourceMergeJournal::Sources sources = ResourceMergeJournal::Sources::Trusted,
        int fileMode = 1);
    kiv::com::ComPtr<_VJPLReplacementResources>
    createReplacementResources(const std::vector<UsingResourceFile> &files,
                               std::string_view folderName, PlacedNames *placed = nullptr);
    bool measureArchive(IUnknown *library,
                        const std::vector<PlayListTool::ArchiveInformation> &informations,
                        std::vector<std::unique_ptr<CArchiveInnnerInformation>> &list,
                        std::string_view text);
    // Makes the folder; true when it is there. A file in the way stays and
    // the answer is false.
    bool createFolder(const std::string &path);
    // 0 done, 1 cancelled, 2 failed. `journal`, when given, records what was
    // brought and sets the rule for the sources.
    int generateResourceFileMerge(const std::string &root, std::string_view typeName,
                                  const std::vector<UsingResourceFile> &files,
                                  IUnknown *replacementResources,
                                  const std::vector<std::int64_t> &marks, CProgressUI *progress,
                                  bool direction, int fileMode,
                                  ResourceMergeJournal *journal = nullptr);
    // Makes the first free "merge%04d.files" in the root and records it in
    // the merge record set ("ACHIVE_MERGE_TYPE", "ACHIVE_MERGE_PATH").
    bool generateResourceFolder(const std::string &root, std::string_view typeName,
                                std::string &folder, IUnknown *recordSet);
    // A record set over the scheme file whose path the string `schemeId`
    // holds, loaded from the source `sourceId` holds: that XML text itself
    // when `sourceIsXml`, else a data file of that path. Both paths are in
    // the application folder. None when an id is not in the tool's string
    // table or the set does not load.
    kiv::com::ComPtr<IKWBRecordSet> createRecordSet(unsigned schemeId, unsigned sourceId,
                                                    bool sourceIsXml);

    // ---- archive and restore ----
    int archive(int operation, const std::string &fileName, IUnknown *library,
                const std::vector<PlayListTool::ArchiveInformation> &infos) override;
    std::string refusal() const override { return m_refusal; }
    // `checkBeforeRemoval`: the books are to be deleted after a success, so
    // the archive is read back and must hold every entry whole.
    int archiveInner(const std::string &fileName, IUnknown *library,
                     const std::vector<PlayListTool::ArchiveInformation> &infos,
                     std::vector<std::unique_ptr<CArchiveInnnerInformation>> &list,
                     const std::vector<std::int64_t> &archiveMarks, CProgressUI *progress,
                     bool checkBeforeRemoval);
    bool restore(IUnknown *library, const std::string &folder, const std::string &mergeXml,
                 PlayListTool::RestoreInformations *entries) override;

    // The facade's moveBook and renameBookForPlayList land here.
    bool moveBookInShelf(IUnknown *shelf, LONG from, LONG to, LONG &newIndex);
    bool renameMyList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                      std::string_view newTagName, IUnknown *parameter);

  private:
    struct RestoredBook;
    bool removeBookFromShelf(IUnknown *library, std::string_view type, std::string_view shelfName,
                             IPlayListShelf *shelf, IPlayListBook *book);
    bool bookFileStays(IUnknown *library, std::string_view type, std::string_view shelfName,
                       IPlayListBook *book) noexcept;
    // `analyzer` is the type and shelf's analyzer, made here when null.
    bool retitleBook(IUnknown *library, std::string_view type, std::string_view shelfName,
                     IPlayListShelf *shelf, IPlayListBook *book, const std::string &title,
                     kiv::com::ComPtr<_VJPLPlayListAnalyzer> &analyzer);
    // The book file an album is saved in, from its "path" attribute.
    std::string bookFileName(IUnknown *library, IPlayListBook *book);
    // The folder of the type's albums or my lists and the path of the
    // book's file in it, as the library saves it.
    std::string bookFolder(std::string_view type, std::string_view shelfName);
    std::string bookFilePath(IUnknown *library, std::string_view type, std::string_view shelfName,
                             IPlayListBook *book);
    // Why the output `target` (links followed) of an archive or export, given
    // as `given`, would land on the run's own input; empty when it would not.
    std::string ownFileClash(const std::string &given, const std::string &target, IUnknown *library,
                             const std::vector<PlayListTool::ArchiveInformation> &infos,
                             const std::vector<std::unique_ptr<CArchiveInnnerInformation>> &list,
                             bool exporting);
    // Files the album that the "path" shelf holds as `oldFile` under `newFile`.
    bool refileAlbum(IUnknown *library, std::string_view type, const std::string &oldFile,
                     const std::string &newFile);

    // The row and attribute helper of the VJ library, made on first use.
    _playListUtility *utility();
    // The same, for the edits: E_POINTER when none can be made.
    _playListUtility *rowHelper();
    bool askRow(IUnknown *book, LONG index,
                HRESULT (_playListUtility::*call)(IPlayListBook *, LONG, VARIANT_BOOL *));

    CPlayListShellInterface &m_shell;
    // PlayList, LinkMovie, RepeatEffect, OnAirContents.
    std::array<CPlayListParameters, 4> m_parameters;
    kiv::com::ComPtr<_playListUtility> m_utility;
    QPointer<QWidget> m_owner;
    ProgressFactory m_progressFactory;
    WorkRunner m_workRunner;
    std::string m_copyFailure;
    // Why the last archive or export was refused before it wrote anything.
    std::string m_refusal;
};
