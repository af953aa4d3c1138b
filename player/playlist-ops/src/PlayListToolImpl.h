#pragma once

#include "playlistops/PlayListTool.h"

class CPlayListToolImpl : public CPlayListTool {
  public:
    explicit CPlayListToolImpl(CPlayListShellInterface &shell);
    ~CPlayListToolImpl() override;

    bool getRowCount(IUnknown *book, LONG &count) override;
    bool restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                bool myLists) override;
    kiv::com::ComPtr<IKWBField> getAttributeField(IUnknown *chapter, std::string_view key) override;
    kiv::com::ComPtr<IPlayListChapter> getChapter(IUnknown *library, IUnknown *book,
                                                  int kind) override;

  private:
    // The row and attribute helper of the VJ library, made on first use.
    _playListUtility *utility();

    CPlayListShellInterface &m_shell;
    kiv::com::ComPtr<_playListUtility> m_utility;
};
