// The typed nodes: stack, shelf, book, chapter and row. Each owns a generic
// node and answers IPlayListNode through it; what a kind adds lives here.
#pragma once

#include "PlayListNode.h"
#include "TypedLists.h"

namespace kivpl2 {

// A new list of class T as the child list of a node; null when out of memory.
template <class T> ComPtr<IPlayListNodeList> newChildList() {
    ComPtr<T> list = kiv::com::makeCom<T>();
    if (!list || !list->valid())
        return nullptr;
    return ComPtr<IPlayListNodeList>(static_cast<IPlayListNodeList *>(list.get()));
}

template <class Derived, class I>
class TypedNode : public kiv::com::ComObject<Derived, I, ISupportErrorInfo, IOwnNode> {
  public:
    static constexpr IID errorInfoIid = I::iid;

    explicit TypedNode(ComPtr<IPlayListNodeList> childNodes) : m_node(std::move(childNodes)) {}

    PlayListNode *node() { return &m_node; }
    const PlayListNode *node() const { return &m_node; }
    PlayListNode *genericNode() override { return &m_node; }

    HRESULT get_tagName(BSTR *pVal) override { return m_node.get_tagName(pVal); }
    HRESULT put_tagName(BSTR newVal) override { return m_node.put_tagName(newVal); }
    HRESULT get_childNodes(IPlayListNodeList **pVal) override {
        return m_node.get_childNodes(pVal);
    }
    HRESULT putref_childNodes(IPlayListNodeList *newVal) override {
        return m_node.putref_childNodes(newVal);
    }
    HRESULT get_playListLibrary(IPlayListLibrary **pVal) override {
        return m_node.get_playListLibrary(pVal);
    }
    HRESULT get_creationIdentifier(BSTR *pVal) override {
        return m_node.get_creationIdentifier(pVal);
    }

    // The kinds' cloneNode: a new node of the same kind whose generic node
    // is the common copy; the kind then copies what it adds.
    HRESULT cloneNode(VARIANT_BOOL deep, IPlayListNode **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        ComPtr<Derived> copy = make();
        if (!copy)
            return E_OUTOFMEMORY;
        m_node.cloneCommonInto(copy->m_node, deep);
        static_cast<const Derived &>(*this).copyStateTo(*copy.get());
        *lpResult = static_cast<I *>(copy.detach());
        return S_OK;
    }

    // A new node of the kind with its own child list; null when out of memory.
    static ComPtr<Derived> make() { return kiv::com::makeCom<Derived>(); }

  protected:
    // The child list as the typed list interface.
    template <class IList> HRESULT getChildList(IList **pVal) {
        if (!pVal)
            return E_POINTER;
        *pVal = nullptr;
        const ComPtr<IPlayListNodeList> &list = m_node.childNodes();
        return list ? list->QueryInterface(IList::iid, reinterpret_cast<void **>(pVal)) : S_OK;
    }
    // Any node list becomes the child list; anything else is ignored.
    HRESULT putChildList(IUnknown *newVal) {
        ComPtr<IPlayListNodeList> list;
        if (newVal && SUCCEEDED(newVal->QueryInterface(IPlayListNodeList::iid, list.putVoid())))
            m_node.putref_childNodes(list.get());
        return S_OK;
    }

  private:
    // The generic node lives inside the typed node: no one else holds it,
    // so it needs no block and no count of its own.
    PlayListNode m_node;
};

class PlayListStack final : public TypedNode<PlayListStack, IPlayListStack> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
    PlayListStack() : TypedNode(newChildList<PlayListShelves>()) {}

    HRESULT get_shelves(IPlayListShelves **pVal) override { return getChildList(pVal); }
    HRESULT put_shelves(IPlayListShelves *newVal) override { return putChildList(newVal); }

    void copyStateTo(PlayListStack &) const {}
};

class PlayListShelf final : public TypedNode<PlayListShelf, IPlayListShelf> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
    PlayListShelf() : TypedNode(newChildList<PlayListBooks>()) {}

    HRESULT get_books(IPlayListBooks **pVal) override { return getChildList(pVal); }
    HRESULT put_books(IPlayListBooks *newVal) override { return putChildList(newVal); }

    void copyStateTo(PlayListShelf &) const {}
};

class PlayListBook final : public TypedNode<PlayListBook, IPlayListBook> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
    PlayListBook() : TypedNode(newChildList<PlayListChapters>()) {}

    HRESULT get_chapters(IPlayListChapters **pVal) override { return getChildList(pVal); }
    HRESULT put_chapters(IPlayListChapters *newVal) override { return putChildList(newVal); }
    HRESULT getXMLFromChapters(IUnknown *connectionSource, IPlayListChapters *chapters,
                               BSTR *lpResult) override;
    HRESULT saveBook(IUnknown *connectionSource, IPlayListChapters *chapters, BSTR filePath,
                     VARIANT_BOOL *lpResult) override;
    HRESULT get_updated(VARIANT_BOOL *pVal) override;
    HRESULT put_updated(VARIANT_BOOL newVal) override;

    void copyStateTo(PlayListBook &copy) const { copy.m_updated = m_updated; }

  private:
    VARIANT_BOOL m_updated = VARIANT_FALSE;
};

class PlayListChapter final : public TypedNode<PlayListChapter, IPlayListChapter> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
    PlayListChapter() : TypedNode(newChildList<PlayListRows>()) {}

    HRESULT get_rows(IPlayListRows **pVal) override { return getChildList(pVal); }
    HRESULT put_rows(IPlayListRows *newVal) override { return putChildList(newVal); }
    HRESULT get_recordSet(IDispatch **pVal) override;
    HRESULT put_recordSet(IDispatch *newVal) override;

    // A clone shares the record set; its rows are not rebuilt from it.
    void copyStateTo(PlayListChapter &copy) const { copy.m_recordSet = m_recordSet; }

  private:
    ComPtr<IDispatch> m_recordSet;
};

class PlayListRow final : public TypedNode<PlayListRow, IPlayListRow> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
    PlayListRow() : TypedNode(nullptr) {}

    HRESULT get_record(IDispatch **pVal) override { return m_record.copyTo(pVal); }
    HRESULT putref_record(IDispatch *newVal) override {
        m_record = newVal;
        return S_OK;
    }

    void copyStateTo(PlayListRow &copy) const { copy.putref_record(m_record.get()); }

  private:
    ComPtr<IDispatch> m_record;
};

} // namespace kivpl2
