// The generic node: tag name, library, child list and creation identifier.
// Every typed node owns one and forwards the IPlayListNode members to it.
#pragma once

#include "internal.h"

namespace kivpl2 {

class PlayListNode final
    : public kiv::com::ComObject<PlayListNode, IPlayListNode, ISupportErrorInfo, IOwnNode> {
  public:
    static constexpr IID errorInfoIid = IPlayListNode::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    PlayListNode() = default;
    explicit PlayListNode(ComPtr<IPlayListNodeList> childNodes)
        : m_childNodes(std::move(childNodes)) {}
    ~PlayListNode() override;

    // A new generic node with the given child list (null for none).
    static ComPtr<PlayListNode> make(ComPtr<IPlayListNodeList> childNodes);

    HRESULT get_tagName(BSTR *pVal) override;
    HRESULT put_tagName(BSTR newVal) override;
    HRESULT get_childNodes(IPlayListNodeList **pVal) override;
    HRESULT putref_childNodes(IPlayListNodeList *newVal) override;
    HRESULT get_playListLibrary(IPlayListLibrary **pVal) override;
    HRESULT cloneNode(VARIANT_BOOL deep, IPlayListNode **lpResult) override;
    HRESULT get_creationIdentifier(BSTR *pVal) override;

    PlayListNode *genericNode() override { return this; }

    const std::u16string &creationIdentifier() const { return m_creationIdentifier; }
    void setTagName(std::u16string_view name) { m_tagName = name; }
    void setCreationIdentifier(std::u16string id) { m_creationIdentifier = std::move(id); }
    // Gives the node an identifier from its library's issuer, if it has both.
    void takeIdentifierFromLibrary();
    const ComPtr<IPlayListLibrary> &library() const { return m_library; }
    // The node-reference bookkeeping of the library, which is there only
    // when the library is one of this module's.
    ILibraryNodeReferences *libraryReferences() const { return m_libraryReferences; }
    void setLibrary(IPlayListLibrary *library);
    // The same for a library that hands over its own bookkeeping of node
    // references (null for none), so that it need not be asked for it.
    void setLibrary(IPlayListLibrary *library, ILibraryNodeReferences *references);
    const ComPtr<IPlayListNodeList> &childNodes() const { return m_childNodes; }
    ComPtr<IPlayListNodeList> takeChildNodes() { return std::move(m_childNodes); }

    // The copy every kind's cloneNode starts from: same library and tag
    // name, a fresh identifier, and a child list of the same type that holds
    // clones of the members only when deep is exactly VARIANT_TRUE.
    ComPtr<PlayListNode> cloneCommon(VARIANT_BOOL deep) const;
    // The same made in `copy`, a node without a library.
    void cloneCommonInto(PlayListNode &copy, VARIANT_BOOL deep) const;

  private:
    void dropLibrary();

    std::u16string m_tagName;
    std::u16string m_creationIdentifier;
    ComPtr<IPlayListLibrary> m_library;
    // The library's own bookkeeping of node references; null for a library
    // of another module.
    ILibraryNodeReferences *m_libraryReferences = nullptr;
    ComPtr<IPlayListNodeList> m_childNodes;
};

} // namespace kivpl2
