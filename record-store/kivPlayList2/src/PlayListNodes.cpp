/*
 * Gives the typed nodes their dispatch tables and the behaviour that goes beyond the generic node:
 * writing a book out and filling a chapter from a record set. Both book methods have writeBook
 * produce a connection, then take its XML or save it to a file. Setting a chapter's record set
 * empties its rows list, hands the set to that list and makes one row per record. Failures along
 * the way mostly end in S_OK with an empty or partial result, so callers must look at the result
 * itself.
 */
#include "PlayListNodes.h"

#include "BookWriter.h"
#include "Dispatch.h"
#include "PlayListLibrary.h"

#include "Trove2.h"

namespace kivpl2 {

using namespace kivpl2::dispatch;

// The table is built once, on the first call. The getter and the putter of a property share one
// id, as IDispatch expects, so a new member needs an id that is still free for its kind.
const kiv::com::DispatchTable &PlayListStack::dispatchTable() {
    static const kiv::com::DispatchTable table{
        KIVPL2_NODE_DISPATCH_MEMBERS,
        call(u"shelves", 1, Get, &IPlayListStack::get_shelves),
        childListPut(u"shelves", 1),
    };
    return table;
}

const kiv::com::DispatchTable &PlayListShelf::dispatchTable() {
    static const kiv::com::DispatchTable table{
        KIVPL2_NODE_DISPATCH_MEMBERS,
        call(u"books", 1, Get, &IPlayListShelf::get_books),
        childListPut(u"books", 1),
    };
    return table;
}

const kiv::com::DispatchTable &PlayListBook::dispatchTable() {
    static const kiv::com::DispatchTable table{
        KIVPL2_NODE_DISPATCH_MEMBERS,
        call(u"chapters", 1, Get, &IPlayListBook::get_chapters),
        childListPut(u"chapters", 1),
        call(u"getXMLFromChapters", 2, Method, &IPlayListBook::getXMLFromChapters),
        call(u"saveBook", 3, Method, &IPlayListBook::saveBook),
        call(u"updated", 4, Get, &IPlayListBook::get_updated),
        put(u"updated", 4, &IPlayListBook::put_updated),
    };
    return table;
}

const kiv::com::DispatchTable &PlayListChapter::dispatchTable() {
    static const kiv::com::DispatchTable table{
        KIVPL2_NODE_DISPATCH_MEMBERS,
        call(u"rows", 1, Get, &IPlayListChapter::get_rows),
        childListPut(u"rows", 1),
        call(u"recordSet", 2, Get, &IPlayListChapter::get_recordSet),
        put(u"recordSet", 2, &IPlayListChapter::put_recordSet),
    };
    return table;
}

// Assigning the property through dispatch runs putref_record, since the row has no separate put.
const kiv::com::DispatchTable &PlayListRow::dispatchTable() {
    static const kiv::com::DispatchTable table{
        KIVPL2_NODE_DISPATCH_MEMBERS,
        call(u"record", 1, Get, &IPlayListRow::get_record),
        put(u"record", 1, &IPlayListRow::putref_record),
    };
    return table;
}

// ---- book ------------------------------------------------------------------

HRESULT PlayListBook::getXMLFromChapters(IUnknown *connectionSource, IPlayListChapters *chapters,
                                         BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    Bstr xml;
    ComPtr<IKWBConnection> output;
    // A failed write is not reported as an error: the string stays null and the caller gets an
    // empty one.
    if (SUCCEEDED(writeBook(node()->library().get(), connectionSource, chapters, &output)))
        output->get_xml(xml.put());
    *lpResult = xml.isNull() ? allocOut(u"") : xml.detach();
    return S_OK;
}

HRESULT PlayListBook::saveBook(IUnknown *connectionSource, IPlayListChapters *chapters,
                               BSTR filePath, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    ComPtr<IKWBConnection> output;
    // S_OK comes back even when nothing was written; success shows in *lpResult alone, which is
    // VARIANT_FALSE up to this point.
    if (FAILED(writeBook(node()->library().get(), connectionSource, chapters, &output)))
        return S_OK;
    // The connection saves through a temporary file in the destination's
    // folder renamed into place, so an old book survives a failed save whole.
    VARIANT_BOOL saved = VARIANT_FALSE;
    // The flag is passed on just when the call itself succeeded, so a failing saveFile cannot
    // report a saved book.
    if (SUCCEEDED(output->saveFile(filePath, &saved)))
        *lpResult = saved;
    return S_OK;
}

HRESULT PlayListBook::get_updated(VARIANT_BOOL *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_updated;
    return S_OK;
}

HRESULT PlayListBook::put_updated(VARIANT_BOOL newVal) {
    m_updated = newVal;
    return S_OK;
}

// ---- chapter -----------------------------------------------------------------

HRESULT PlayListChapter::get_recordSet(IDispatch **pVal) {
    return m_recordSet.copyTo(pVal);
}

namespace {

// Empties a rows list; ours in one step, another's from the front.
void removeAllRows(IPlayListRows *rows) {
    if (auto contents = ComPtr<IPlayListRows>(rows).as<INodeListContents>()) {
        contents->removeAll();
        return;
    }
    // Takes out the first row until none is left. If a call fails or the count does not fall, the
    // loop gives up, since a list that ignores remove would keep it running for ever.
    LONG count = 0;
    while (SUCCEEDED(rows->get_count(&count)) && count > 0) {
        ComPtr<IPlayListNode> first;
        ComPtr<IPlayListNode> next;
        LONG after = count;
        if (FAILED(rows->get_item(0, first.put())) || !first ||
            FAILED(rows->remove(first.get(), next.put())) || FAILED(rows->get_count(&after)) ||
            after >= count)
            return;
    }
}

} // namespace

HRESULT PlayListChapter::put_recordSet(IDispatch *newVal) {
    // The set is kept even if no rows can be made from it, so get_recordSet returns what was given
    // last.
    m_recordSet = newVal;
    ComPtr<IPlayListRows> rows;
    if (FAILED(get_rows(rows.put())) || !rows)
        return S_OK;
    // The old rows go before the new set is read, so the rows are lost even if reading the set
    // then fails.
    removeAllRows(rows.get());
    // The list learns of the set before rows are added, as its add may bind a row to a new record.
    rows->putref_recordSet(newVal);

    const ComPtr<IPlayListLibrary> &library = node()->library();
    auto recordSet = m_recordSet.as<IKWBRecordSet>();
    // Without a library to make rows, or with an object that is no IKWBRecordSet, the chapter ends
    // up with an emptied list.
    if (!library || !recordSet)
        return S_OK;
    LONG count = 0;
    if (FAILED(recordSet->get_count(&count)))
        return S_OK;
    auto contents = rows.as<INodeListContents>();
    // A count of zero or less is kept out, since a negative one would turn into a huge size_t.
    if (contents && count > 0)
        contents->reserve(static_cast<std::size_t>(count));
    // A library and rows list of our own take the rows without the
    // interface calls of createRow and add: each row is one of ours, is
    // known by its own identifier and holds its record before it goes in.
    PlayListLibrary *own = nullptr;
    if (contents)
        if (ILibraryNodeReferences *references = node()->libraryReferences())
            own = static_cast<PlayListLibrary *>(references);
    // Exactly one of the two loops runs: this one if own was found, the one below if the list or
    // the library is foreign.
    for (LONG i = 0; own && i < count; ++i) {
        ComPtr<PlayListRow> row = own->makeRow();
        if (!row)
            continue;
        ComPtr<IKWBRecord> record;
        // A failing query ends the filling, and the rows made so far stay. A query that succeeds
        // without a record goes on to the branch below.
        if (FAILED(recordSet->queryItem(i, nullptr, record.put())))
            return S_OK;
        if (!record) {
            // Bound to a new record by the list, as add does.
            ComPtr<IPlayListRow> added;
            rows->add(row.get(), added.put());
            continue;
        }
        row->putref_record(record.get());
        // Goes around the list's add, so the record has to be in the row already. The identifier
        // is the row's own, which appendNode depends on to tell duplicates.
        contents->appendNode(static_cast<IPlayListRow *>(row.get()),
                             row->node()->creationIdentifier());
    }
    for (LONG i = 0; !own && i < count; ++i) {
        ComPtr<IPlayListRow> row;
        // A row that cannot be made is skipped, so the list may hold fewer rows than the set has
        // records and their positions may differ.
        if (FAILED(library->createRow(nullptr, row.put())) || !row)
            continue;
        // Records made without definitions carry the set's own fields, so
        // the set recognises them when they are moved or removed.
        ComPtr<IKWBRecord> record;
        if (FAILED(recordSet->queryItem(i, nullptr, record.put())))
            break;
        // Set before add, so that the list receives a row that already has its record.
        row->putref_record(record.get());
        ComPtr<IPlayListRow> added;
        rows->add(row.get(), added.put());
    }
    return S_OK;
}

} // namespace kivpl2
