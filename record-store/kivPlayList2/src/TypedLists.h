// The typed lists: each owns a plain node list, forwards the plain members
// to it and adds members that take and give its element interface.
// PlayListRows also binds records of its record set to the rows it takes.
#pragma once

#include "PlayListNode.h"
#include "PlayListNodeList.h"

namespace kivpl2 {

template <class Derived, class IList, class IElem>
class TypedNodeList
    : public kiv::com::ComObject<Derived, IList, ISupportErrorInfo, INodeListContents> {
  public:
    static constexpr IID errorInfoIid = IList::iid;

    TypedNodeList() : m_list(kiv::com::makeCom<PlayListNodeList>()) {}
    bool valid() const { return bool(m_list); }

    // IPlayListNodeList, acting on the owned list.
    HRESULT add(IPlayListNode *node, IPlayListNode **lpResult) override {
        return insertBefore(node, nullptr, lpResult);
    }
    HRESULT get_item(LONG index, IPlayListNode **pVal) override {
        return m_list->get_item(index, pVal);
    }
    HRESULT get_count(LONG *pVal) override { return m_list->get_count(pVal); }
    HRESULT remove(IPlayListNode *ref, IPlayListNode **lpResult) override {
        return m_list->remove(ref, lpResult);
    }
    HRESULT insertBefore(IPlayListNode *node, IPlayListNode *ref,
                         IPlayListNode **lpResult) override {
        HRESULT hr = m_list->insertBefore(node, ref, lpResult);
        return hr == S_OK ? derived().afterInsert(node, nullptr) : hr;
    }
    // A new, empty list of the same class.
    HRESULT clone(IPlayListNodeList **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        ComPtr<Derived> copy = kiv::com::makeCom<Derived>();
        if (!copy || !copy->valid())
            return E_OUTOFMEMORY;
        derived().copySettingsTo(*copy.get());
        *lpResult = static_cast<IPlayListNodeList *>(copy.detach());
        return S_OK;
    }

    // The typed members.
    HRESULT add(IElem *element, IElem **lpResult) override {
        return insertBefore(element, nullptr, lpResult);
    }
    HRESULT remove(IElem *ref, IElem **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        ComPtr<IPlayListNode> refNode;
        if (ref) {
            HRESULT hr = ref->QueryInterface(IPlayListNode::iid, refNode.putVoid());
            if (FAILED(hr))
                return hr;
        }
        ComPtr<IPlayListNode> next;
        m_list->remove(refNode.get(), next.put());
        if (next && lpResult)
            next->QueryInterface(IElem::iid, reinterpret_cast<void **>(lpResult));
        return S_OK;
    }
    // S_FALSE whatever the outcome, as the typed item always answered.
    HRESULT get_item(LONG index, IElem **pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = nullptr;
        if (IPlayListNode *member = m_list->at(index))
            member->QueryInterface(IElem::iid, reinterpret_cast<void **>(pVal));
        return S_FALSE;
    }
    // A refused element is still handed back; the HRESULT (S_FALSE) tells.
    HRESULT insertBefore(IElem *element, IElem *ref, IElem **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        if (!element)
            return S_OK;
        // One of our nodes is its element interface's node and tells its
        // identifier without a copy: one query serves both.
        PlayListNode *generic = ownGenericNode(element);
        ComPtr<IPlayListNode> queried;
        HRESULT hr = S_OK;
        if (!generic && FAILED(hr = element->QueryInterface(IPlayListNode::iid, queried.putVoid())))
            return hr;
        IPlayListNode *node = generic ? static_cast<IPlayListNode *>(element) : queried.get();
        ComPtr<IPlayListNode> refNode;
        if (ref) {
            hr = ref->QueryInterface(IPlayListNode::iid, refNode.putVoid());
            if (FAILED(hr))
                return hr;
        }
        hr = generic ? m_list->insertKnown(node, generic->creationIdentifier(), refNode.get())
                     : m_list->insertBefore(node, refNode.get(), nullptr);
        if (SUCCEEDED(hr) && lpResult) {
            element->AddRef();
            *lpResult = element;
        }
        return hr == S_OK ? derived().afterInsert(node, element) : hr;
    }

    void removeAll() override { m_list->removeAll(); }
    void reserve(std::size_t count) override { m_list->reserve(count); }
    bool appendNode(IPlayListNode *node, std::u16string_view id) override {
        return m_list->appendNode(node, id);
    }

    // Hooks for PlayListRows. `element` is the node as the element interface
    // when the caller handed it in as such, else null.
    HRESULT afterInsert(IPlayListNode *, IElem *) { return S_OK; }
    void copySettingsTo(Derived &) const {}

  private:
    Derived &derived() { return static_cast<Derived &>(*this); }

    ComPtr<PlayListNodeList> m_list;
};

class PlayListStacks final : public TypedNodeList<PlayListStacks, IPlayListStacks, IPlayListStack> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
};

class PlayListShelves final
    : public TypedNodeList<PlayListShelves, IPlayListShelves, IPlayListShelf> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
};

class PlayListBooks final : public TypedNodeList<PlayListBooks, IPlayListBooks, IPlayListBook> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
};

class PlayListChapters final
    : public TypedNodeList<PlayListChapters, IPlayListChapters, IPlayListChapter> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
};

class PlayListRows final : public TypedNodeList<PlayListRows, IPlayListRows, IPlayListRow> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT get_recordSet(IDispatch **pVal) override;
    HRESULT putref_recordSet(IDispatch *newVal) override;

    // A row that went in without a record gets a new empty one appended to
    // the record set. Rows refused as duplicates are left alone: binding
    // them would add a stray record element to the document.
    HRESULT afterInsert(IPlayListNode *node, IPlayListRow *element);
    void copySettingsTo(PlayListRows &copy) const { copy.m_recordSet = m_recordSet; }

  private:
    ComPtr<IDispatch> m_recordSet;
};

} // namespace kivpl2
