#include "playlistops/PlayListTool.h"

#include "PlayListToolImpl.h"

#include <new>

CPlayListTool::CPlayListTool(CPlayListShellInterface &shell)
    : m_impl(new (std::nothrow) CPlayListToolImpl(shell)) {}

CPlayListTool::CPlayListTool(NoImplementation) {}

CPlayListTool::~CPlayListTool() = default;

bool CPlayListTool::getRowCount(IUnknown *book, LONG &count) {
    return m_impl && m_impl->getRowCount(book, count);
}

bool CPlayListTool::restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                           bool myLists) {
    return m_impl && m_impl->restoreFromRestoreFile(library, stack, albums, myLists);
}

kiv::com::ComPtr<IKWBField> CPlayListTool::getAttributeField(IUnknown *chapter,
                                                             std::string_view key) {
    return m_impl ? m_impl->getAttributeField(chapter, key) : nullptr;
}

kiv::com::ComPtr<IPlayListChapter> CPlayListTool::getChapter(IUnknown *library, IUnknown *book,
                                                             int kind) {
    return m_impl ? m_impl->getChapter(library, book, kind) : nullptr;
}
