#include "PlayListToolImpl.h"

#include "playlistops/PlayListShellInterface.h"

#include "kivcom/com.h"

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

// The interface an argument offers; none for a null argument or one that
// does not offer it. Any other failure of the question is an error.
template <class I> ComPtr<I> ask(IUnknown *object) {
    ComPtr<I> result;
    if (!object)
        return result;
    const HRESULT hr = object->QueryInterface(I::iid, result.putVoid());
    if (hr != E_NOINTERFACE)
        check(hr);
    return result;
}

std::string tagNameOf(IPlayListNode *node) {
    Bstr name;
    check(node->get_tagName(name.put()));
    return name.utf8();
}

} // namespace

CPlayListToolImpl::CPlayListToolImpl(CPlayListShellInterface &shell)
    : CPlayListTool(NoImplementation{}), m_shell(shell) {}

CPlayListToolImpl::~CPlayListToolImpl() = default;

_playListUtility *CPlayListToolImpl::utility() {
    if (!m_utility)
        kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &m_utility);
    return m_utility.get();
}

bool CPlayListToolImpl::getRowCount(IUnknown *book, LONG &count) {
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListBook || !utility())
        return false;
    check(m_utility->getRowCount(playListBook.get(), &count));
    return true;
}

bool CPlayListToolImpl::restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                               bool myLists) {
    // Restoring needs the archive reader, which the player does not have yet:
    // an empty shelf stays empty and says so.
    auto stackNode = ask<IPlayListStack>(stack);
    const std::string type = stackNode ? tagNameOf(stackNode.get()) : std::string();
    m_shell.writeLog(2, "CPlayListToolImpl::restoreFromRestoreFile(): " + type +
                            (albums ? " albums" : "") + (myLists ? " my lists" : "") +
                            ": restore archives are not supported yet");
    return false;
}

ComPtr<IKWBField> CPlayListToolImpl::getAttributeField(IUnknown *chapter, std::string_view key) {
    auto attributes = ask<IPlayListChapter>(chapter);
    if (!attributes || !utility())
        return nullptr;
    ComPtr<IKWBField> field;
    check(m_utility->getAttributeField(attributes.get(), Bstr::fromUtf8(key), field.put()));
    return field;
}

ComPtr<IPlayListChapter> CPlayListToolImpl::getChapter(IUnknown *library, IUnknown *book,
                                                       int kind) {
    const char *name = kind == ParameterChapter   ? "parameter"
                       : kind == AttributeChapter ? "attribute"
                                                  : nullptr;
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListBook = ask<IPlayListBook>(book);
    if (!name || !playListLibrary || !playListBook)
        return nullptr;
    ComPtr<IPlayListChapters> chapters;
    check(playListBook->get_chapters(chapters.put()));
    ComPtr<IPlayListNamedNodeMap> map;
    check(playListLibrary->createNamedNodeMap(chapters.get(), map.put()));
    ComPtr<IPlayListNode> node;
    check(map->getNamedItem(Bstr::fromUtf8(name), node.put()));
    return ask<IPlayListChapter>(node.get());
}
