#pragma once

#include "playlistops/PlayListTool.h"

#include <QPointer>
#include <QWidget>

#include <array>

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
    kiv::com::ComPtr<IPlayListChapter> getChapter(IUnknown *library, IUnknown *book,
                                                  int kind) override;
    bool setParentWnd(QWidget *owner) override;
    bool removeFolder(std::string_view path) override;
    std::unique_ptr<CProgressUI> createProgressUI(int steps, bool cancelEnabled) override;

    // The facade's moveBook and renameBookForPlayList land here.
    bool moveBookInShelf(IUnknown *shelf, LONG from, LONG to, LONG &newIndex);
    bool renameMyList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                      std::string_view newTagName, IUnknown *parameter);

  private:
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
};
