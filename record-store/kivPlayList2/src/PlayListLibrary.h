// The library: root of a playlist tree and maker of all its nodes.
#pragma once

#include "PlayListNode.h"

namespace kivpl2 {

class PlayListRow;

class PlayListLibrary final
    : public kiv::com::ComObject<PlayListLibrary, IPlayListLibrary, ISupportErrorInfo,
                                 ILibraryNodeReferences> {
  public:
    static constexpr IID errorInfoIid = IPlayListLibrary::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    // A new library with its own issuer, an empty stacks list and a new
    // record database factory; fails with the factory's HRESULT when that
    // cannot be created.
    static HRESULT construct(ComPtr<PlayListLibrary> *out);

    // Nodes hold their library by a counted reference, and the library holds
    // its tree: left alone, the two would keep each other alive for ever. So
    // when the last reference from outside goes and only nodes still hold
    // the library, it lets go of its tree; what callers still hold of it
    // keeps working, and the rest is freed.
    ULONG Release() override;

    HRESULT get_tagName(BSTR *pVal) override { return m_node->get_tagName(pVal); }
    HRESULT put_tagName(BSTR newVal) override { return m_node->put_tagName(newVal); }
    HRESULT get_childNodes(IPlayListNodeList **pVal) override {
        return m_node->get_childNodes(pVal);
    }
    HRESULT putref_childNodes(IPlayListNodeList *newVal) override {
        return m_node->putref_childNodes(newVal);
    }
    HRESULT get_playListLibrary(IPlayListLibrary **pVal) override;
    HRESULT cloneNode(VARIANT_BOOL deep, IPlayListNode **lpResult) override;
    HRESULT get_creationIdentifier(BSTR *pVal) override {
        return m_node->get_creationIdentifier(pVal);
    }

    HRESULT get_dataObjectFactory(IDispatch **pVal) override;
    HRESULT putref_dataObjectFactory(IDispatch *newVal) override;
    HRESULT get_logger(IDispatch **pVal) override;
    HRESULT putref_logger(IDispatch *newVal) override;
    HRESULT get_idIssuer(IPlayListIDIssuer **pVal) override;
    HRESULT putref_idIssuer(IPlayListIDIssuer *newVal) override;
    HRESULT get_updated(VARIANT_BOOL *pVal) override;
    HRESULT put_updated(VARIANT_BOOL newVal) override;
    HRESULT get_stacks(IPlayListStacks **pVal) override;
    HRESULT putref_stacks(IPlayListStacks *newVal) override;
    HRESULT createStack(BSTR tagName, IPlayListStack **lpResult) override;
    HRESULT createShelf(BSTR tagName, IPlayListShelf **lpResult) override;
    HRESULT createBook(BSTR tagName, IPlayListBook **lpResult) override;
    HRESULT createNamedNodeMap(IPlayListNodeList *nodeList,
                               IPlayListNamedNodeMap **lpResult) override;
    HRESULT getIndexByNodeFromNodeList(IPlayListNode *ref, IPlayListNodeList *nodeList,
                                       LONG *lpResult) override;
    HRESULT createChapter(IUnknown *schema, IUnknown *connection, BSTR tagName,
                          IPlayListChapter **lpResult) override;
    HRESULT createRow(BSTR tagName, IPlayListRow **lpResult) override;

    // A new row of this library without a tag name, as createRow makes it.
    ComPtr<PlayListRow> makeRow();

    void nodeReferenceAdded() override { ++m_nodeReferences; }
    void nodeReferenceDropped() override { --m_nodeReferences; }

  private:
    // Makes a node of kind T that names this library, with the tag name and
    // a fresh identifier.
    template <class T> ComPtr<T> makeNode(BSTR tagName);
    void debug(const char16_t *line);

    ComPtr<PlayListNode> m_node;
    ComPtr<IPlayListIDIssuer> m_idIssuer;
    ComPtr<IDispatch> m_logger;
    ComPtr<IDispatch> m_dataObjectFactory;
    VARIANT_BOOL m_updated = VARIANT_FALSE;
    ULONG m_nodeReferences = 0;
    bool m_releasingTree = false;
};

} // namespace kivpl2
