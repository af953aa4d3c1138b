/*
 * Builds the tables that let late-bound callers reach the typed lists by name, and gives the rows
 * list its record binding. Four lists share one table template, while the rows list spells out its
 * own because it also has a record set property. The inherited insert members call afterInsert
 * once the plain list has answered S_OK, and it may append a record to the stored set and hand it
 * to the row. Putting a record set only stores it: rows already in the list are not revisited, so
 * the set has to be there before rows are added.
 */
#include "TypedLists.h"

#include "Dispatch.h"

#include "Trove2.h"

namespace kivpl2 {

namespace {

using namespace kivpl2::dispatch;

// Typed and plain members share their names, so each cast picks the overload that takes IElem.
// Each pair of interfaces gets its own static table, built on first use.
template <class IList, class IElem> const kiv::com::DispatchTable &typedListTable() {
    // The typed members come first so that a name looked up late-bound finds them.
    static const kiv::com::DispatchTable table{
        call(u"add", 1, Method, static_cast<HRESULT (IList::*)(IElem *, IElem **)>(&IList::add)),
        call(u"remove", 2, Method,
             static_cast<HRESULT (IList::*)(IElem *, IElem **)>(&IList::remove)),
        call(u"item", 3, Get, static_cast<HRESULT (IList::*)(LONG, IElem **)>(&IList::get_item)),
        call(u"insertBefore", 4, Method,
             static_cast<HRESULT (IList::*)(IElem *, IElem *, IElem **)>(&IList::insertBefore)),
        KIVPL2_NODE_LIST_DISPATCH_MEMBERS};
    return table;
}

} // namespace

const kiv::com::DispatchTable &PlayListStacks::dispatchTable() {
    return typedListTable<IPlayListStacks, IPlayListStack>();
}

const kiv::com::DispatchTable &PlayListShelves::dispatchTable() {
    return typedListTable<IPlayListShelves, IPlayListShelf>();
}

const kiv::com::DispatchTable &PlayListBooks::dispatchTable() {
    return typedListTable<IPlayListBooks, IPlayListBook>();
}

const kiv::com::DispatchTable &PlayListChapters::dispatchTable() {
    return typedListTable<IPlayListChapters, IPlayListChapter>();
}

// Getter and setter share id 4, which moves insertBefore to 5 here, against 4 in the other lists.
const kiv::com::DispatchTable &PlayListRows::dispatchTable() {
    using Rows = IPlayListRows;
    static const kiv::com::DispatchTable table{
        call(u"add", 1, Method,
             static_cast<HRESULT (Rows::*)(IPlayListRow *, IPlayListRow **)>(&Rows::add)),
        call(u"remove", 2, Method,
             static_cast<HRESULT (Rows::*)(IPlayListRow *, IPlayListRow **)>(&Rows::remove)),
        call(u"item", 3, Get,
             static_cast<HRESULT (Rows::*)(LONG, IPlayListRow **)>(&Rows::get_item)),
        call(u"recordSet", 4, Get, &Rows::get_recordSet),
        put(u"recordSet", 4, &Rows::putref_recordSet),
        call(u"insertBefore", 5, Method,
             static_cast<HRESULT (Rows::*)(IPlayListRow *, IPlayListRow *, IPlayListRow **)>(
                 &Rows::insertBefore)),
        KIVPL2_NODE_LIST_DISPATCH_MEMBERS};
    return table;
}

HRESULT PlayListRows::get_recordSet(IDispatch **pVal) {
    return m_recordSet.copyTo(pVal);
}

HRESULT PlayListRows::putref_recordSet(IDispatch *newVal) {
    m_recordSet = newVal;
    return S_OK;
}

HRESULT PlayListRows::afterInsert(IPlayListNode *node, IPlayListRow *element) {
    // The node is already in the list at this point, so S_FALSE means inserted but unbound, and
    // the HRESULT alone does not tell this from a refused duplicate.
    if (!m_recordSet)
        return S_FALSE;
    ComPtr<IPlayListRow> row(element);
    if (!row && FAILED(node->QueryInterface(IPlayListRow::iid, row.putVoid())))
        return S_OK; // only rows hold records
    ComPtr<IDispatch> current;
    HRESULT hr = row->get_record(current.put());
    // A row keeps a record it already holds, even one from another set.
    if (FAILED(hr) || current.as<IKWBRecord>())
        return hr;
    auto recordSet = m_recordSet.as<IKWBRecordSet>();
    if (!recordSet)
        return hr;
    ComPtr<IKWBRecord> record;
    recordSet->add(nullptr, record.put());
    row->putref_record(record.get());
    return hr;
}

} // namespace kivpl2
