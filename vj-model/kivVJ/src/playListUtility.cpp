/*
 * Carries out row edits and attribute edits on playlist books behind a COM dispatch interface. An
 * edit of rows first resolves the book with rowChapters, which reads the row lists of chapter 0
 * and of chapters 2 onwards through a temporary data book. It then looks at the row counts, and
 * after that applies the same change list by list. upRow and downRow share moveOneRow, while
 * addRow and insertBeforeRow share copyRow. Success with VARIANT_FALSE means that the request did
 * not apply, and a failed HRESULT that a step went wrong.
 */
#include "playListUtility.h"

#include "Dispatch.h"
#include "kivVJModule.h"

#include <set>

namespace kiv::vj {

namespace {

using namespace kivVJModule;

// An absent object is reported as E_POINTER together with a readable text, and the utility is
// named as the source of the error.
HRESULT missing(std::u16string_view what) {
    return failure(E_POINTER, what, playListUtility::Source, _playListUtility::iid);
}

// A getter may succeed and still deliver null. That case becomes a failure here, so a caller that
// has checked the HRESULT can use the library without a second check. chaptersOf and rowAt follow
// the same rule.
HRESULT libraryOf(IPlayListBook *book, ComPtr<IPlayListLibrary> *library) {
    HRESULT hr = book->get_playListLibrary(library->put());
    if (SUCCEEDED(hr) && !*library)
        return missing(u"ブックにライブラリがありません。");
    return hr;
}

HRESULT chaptersOf(IPlayListBook *book, ComPtr<IPlayListChapters> *chapters) {
    HRESULT hr = book->get_chapters(chapters->put());
    if (SUCCEEDED(hr) && !*chapters)
        return missing(u"ブックにチャプターの一覧がありません。");
    return hr;
}

// The row lists of the row chapters of a book, through its data book.
struct RowChapters {
    // The library of the book passed to rowChapters, not one asked of the temporary data book. New
    // rows are created from it.
    ComPtr<IPlayListLibrary> library;
    // rows and counts run in parallel: counts[i] is the length of rows[i] when it was read. The
    // counts are not refreshed after an edit, so they serve for checks made before the change.
    std::vector<ComPtr<IPlayListRows>> rows;
    std::vector<LONG> counts;

    // With counts of 5 and 3, index 2 is held by all and index 3 is not. A negative index is
    // refused before the loop, because the upper-bound test alone would let it pass.
    bool allHold(LONG index) const {
        if (index < 0)
            return false;
        for (LONG count : counts)
            if (index >= count)
                return false;
        return true;
    }
};

// The book must not be null: getListDataBook answers a null book with success and a null result,
// which chaptersOf would then dereference. The callers rule this out first. After a failure `out`
// may be partly filled and must not be used.
HRESULT rowChapters(playListUtility *utility, IPlayListBook *book, RowChapters *out) {
    HRESULT hr = libraryOf(book, &out->library);
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListBook> data;
    if (FAILED(hr = utility->getListDataBook(book, data.put())))
        return hr;
    ComPtr<IPlayListChapters> chapters;
    if (FAILED(hr = chaptersOf(data.get(), &chapters)))
        return hr;
    LONG count = 0;
    if (FAILED(hr = chapters->get_count(&count)))
        return hr;
    // The order of the data book is kept, so entry 0 comes from chapter 0 of the book, entry 1
    // from chapter 2, entry 2 from chapter 3 and so on. copyRow relies on this when it pairs the
    // chapters of two books.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListChapter> chapter;
        if (FAILED(hr = chapters->get_item(i, chapter.put())))
            return hr;
        ComPtr<IPlayListRows> rows;
        if (FAILED(hr = chapterRows(chapter.get(), &rows)))
            return hr;
        LONG rowCount = 0;
        if (FAILED(hr = rows->get_count(&rowCount)))
            return hr;
        out->rows.push_back(std::move(rows));
        out->counts.push_back(rowCount);
    }
    return S_OK;
}

// A row operation on a row that one of the row chapters lacks fails the call,
// before anything has changed.
HRESULT missingRow(LONG index) {
    return missing(u"行 " + toUtf16(std::to_string(index)) + u" がないチャプターがあります。");
}

HRESULT rowAt(IPlayListRows *rows, LONG index, ComPtr<IPlayListRow> *row) {
    HRESULT hr = rows->get_item(index, row->put());
    if (SUCCEEDED(hr) && !*row)
        return missing(u"行がありません。");
    return hr;
}

// A new row of `library` holding `source`'s record and tag name: how a row
// moves (its neighbours keep their objects).
HRESULT movedRow(IPlayListLibrary *library, IPlayListRow *source, ComPtr<IPlayListRow> *moved) {
    // The new row belongs to no row list yet; the caller places it with insertBefore.
    HRESULT hr = library->createRow(nullptr, moved->put());
    if (FAILED(hr))
        return hr;
    if (!*moved)
        return missing(u"行を作成できません。");
    // The record object itself is handed on by reference, with no copying of field by field as in
    // copyRow. The source row is about to be removed, so the record goes on living in the new row.
    ComPtr<IDispatch> record;
    Bstr tag;
    if (FAILED(hr = source->get_record(record.put())) ||
        FAILED(hr = (*moved)->putref_record(record.get())) ||
        FAILED(hr = source->get_tagName(tag.put())))
        return hr;
    return (*moved)->put_tagName(tag);
}

HRESULT setResult(VARIANT_BOOL *result, bool value) {
    *result = kiv::com::toVariantBool(value);
    return S_OK;
}

} // namespace

const DispatchTable &playListUtility::dispatchTable() {
    using C = playListUtility::DefaultInterface;
    // A function-local static: the table is built on the first call, and later calls return the
    // same object. The entries point at members of the interface, so a call reaches the overrides
    // of this class.
    static const DispatchTable table{
        member(u"createAttributeField", 1, kMethod, &C::createAttributeField),
        member(u"deleteAttributeField", 2, kMethod, &C::deleteAttributeField),
        member(u"getAttributeField", 3, kMethod, &C::getAttributeField),
        member(u"buildLinkMovieChapter", 4, kMethod, &C::buildLinkMovieChapter),
        member(u"getListDataBook", 5, kMethod, &C::getListDataBook),
        member(u"getListTargetBook", 6, kMethod, &C::getListTargetBook),
        member(u"isUpRow", 7, kMethod, &C::isUpRow),
        member(u"upRow", 8, kMethod, &C::upRow),
        member(u"isDownRow", 9, kMethod, &C::isDownRow),
        member(u"downRow", 10, kMethod, &C::downRow),
        member(u"moveRow", 11, kMethod, &C::moveRow),
        member(u"deleteRow", 12, kMethod, &C::deleteRow),
        member(u"addRow", 13, kMethod, &C::addRow),
        member(u"insertBeforeRow", 14, kMethod, &C::insertBeforeRow),
        member(u"getRowCount", 15, kMethod, &C::getRowCount),
    };
    return table;
}

// ---- attributes --------------------------------------------------------------------

HRESULT playListUtility::createAttributeField(IPlayListBook *book, IPlayListChapter *chapter,
                                              BSTR strKey, IKWBField **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<IKWBField> field;
    // The namespace is needed here: the bare name would find this member function, which hides the
    // free function that does the work.
    HRESULT hr = kivVJModule::createAttributeField(book, chapter, textOf(strKey), &field);
    return FAILED(hr) ? hr : field.copyTo(lpResult);
}

HRESULT playListUtility::deleteAttributeField(IPlayListChapter *chapter, BSTR strKey,
                                              VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    ComPtr<IPlayListRow> row;
    ComPtr<IKWBField> field;
    HRESULT hr = findAttributeRow(chapter, textOf(strKey), &row, &field);
    // An attribute that does not exist is no error: the call succeeds and the result stays
    // VARIANT_FALSE.
    if (FAILED(hr) || !row)
        return hr;
    ComPtr<IPlayListRows> rows;
    ComPtr<IPlayListRow> next;
    if (FAILED(hr = chapterRows(chapter, &rows)) ||
        FAILED(hr = rows->remove(row.get(), next.put())))
        return hr;
    return setResult(lpResult, true);
}

HRESULT playListUtility::getAttributeField(IPlayListChapter *chapter, BSTR strKey,
                                           IKWBField **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<IKWBField> field;
    HRESULT hr = attributeField(chapter, textOf(strKey), &field);
    return FAILED(hr) ? hr : field.copyTo(lpResult);
}

// ---- data and target books ------------------------------------------------------------

HRESULT playListUtility::getListDataBook(IPlayListBook *varBook, IPlayListBook **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // No book gives no data book, and that counts as success. Callers that go on to use the result
    // have to rule out a null book themselves.
    if (!varBook)
        return S_OK;
    ComPtr<IPlayListLibrary> library;
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr = libraryOf(varBook, &library);
    if (FAILED(hr) || FAILED(hr = chaptersOf(varBook, &chapters)))
        return hr;
    ComPtr<IPlayListBook> data;
    ComPtr<IPlayListChapters> dataChapters;
    // The data book is a new book of the same library, filled below with chapter 0 and then the
    // target chapters. Chapters 0, 1, 2, 3 of the source give a data book of 0, 2, 3; chapter 1 is
    // left out.
    if (FAILED(hr = library->createBook(nullptr, data.put())) ||
        FAILED(hr = chaptersOf(data.get(), &dataChapters)))
        return hr;
    LONG count = 0;
    if (FAILED(hr = chapters->get_count(&count)))
        return hr;
    // An empty book has no chapter 0 to fetch, and yields an empty data book instead of a failure.
    if (count > 0) {
        ComPtr<IPlayListChapter> first;
        ComPtr<IPlayListChapter> added;
        if (FAILED(hr = chapters->get_item(0, first.put())) ||
            FAILED(hr = dataChapters->add(first.get(), added.put())))
            return hr;
    }
    ComPtr<IPlayListBook> target;
    ComPtr<IPlayListChapters> targetChapters;
    // `count` is reused: from here on it holds the number of target chapters, no longer that of
    // the source book.
    if (FAILED(hr = getListTargetBook(varBook, target.put())) ||
        FAILED(hr = chaptersOf(target.get(), &targetChapters)) ||
        FAILED(hr = targetChapters->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListChapter> chapter;
        ComPtr<IPlayListChapter> added;
        if (FAILED(hr = targetChapters->get_item(i, chapter.put())) ||
            FAILED(hr = dataChapters->add(chapter.get(), added.put())))
            return hr;
    }
    return data.copyTo(lpResult);
}

HRESULT playListUtility::getListTargetBook(IPlayListBook *varBook, IPlayListBook **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!varBook)
        return S_OK;
    ComPtr<IPlayListLibrary> library;
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr = libraryOf(varBook, &library);
    if (FAILED(hr) || FAILED(hr = chaptersOf(varBook, &chapters)))
        return hr;
    ComPtr<IPlayListBook> target;
    ComPtr<IPlayListChapters> targetChapters;
    if (FAILED(hr = library->createBook(nullptr, target.put())) ||
        FAILED(hr = chaptersOf(target.get(), &targetChapters)))
        return hr;
    LONG count = 0;
    if (FAILED(hr = chapters->get_count(&count)))
        return hr;
    // Chapters 0 and 1 are not targets. A book of four chapters gives a target book of two, and a
    // book of two or fewer gives an empty book, not null.
    for (LONG i = 2; i < count; ++i) {
        ComPtr<IPlayListChapter> chapter;
        ComPtr<IPlayListChapter> added;
        if (FAILED(hr = chapters->get_item(i, chapter.put())) ||
            FAILED(hr = targetChapters->add(chapter.get(), added.put())))
            return hr;
    }
    return target.copyTo(lpResult);
}

// ---- rows ------------------------------------------------------------------------------

HRESULT playListUtility::getRowCount(IPlayListBook *varBook, LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = 0;
    if (!varBook)
        return S_OK;
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr = chaptersOf(varBook, &chapters);
    if (FAILED(hr))
        return hr;
    // The first chapter alone speaks for the whole book. Other row chapters may be shorter or
    // longer, which is why the editing methods compare an index with each chapter's own count.
    ComPtr<IPlayListChapter> first;
    if (FAILED(hr = chapters->get_item(0, first.put())))
        return hr;
    if (!first)
        return missing(u"ブックにチャプターがありません。");
    return rowCount(first.get(), lpResult);
}

// Only the lower bound is tested, without reading the book. An index beyond the last row therefore
// passes here, and upRow then fails at the check that all chapters hold the row.
HRESULT playListUtility::isUpRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    return setResult(lpResult, varBook && nIndex > 0);
}

HRESULT playListUtility::isDownRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varBook)
        return S_OK;
    LONG count = 0;
    HRESULT hr = getRowCount(varBook, &count);
    // With three rows, indexes 0 and 1 can move down and index 2 cannot. With no rows the limit is
    // -1, so index 0 is refused as well.
    return FAILED(hr) ? hr : setResult(lpResult, nIndex < count - 1);
}

HRESULT playListUtility::upRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) {
    return moveOneRow(varBook, nIndex, true, lpResult);
}

HRESULT playListUtility::downRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) {
    return moveOneRow(varBook, nIndex, false, lpResult);
}

HRESULT playListUtility::moveOneRow(IPlayListBook *book, LONG index, bool up,
                                    VARIANT_BOOL *result) {
    if (!result)
        return E_POINTER;
    *result = VARIANT_FALSE;
    VARIANT_BOOL movable = VARIANT_FALSE;
    // A row already at the edge, or a null book, ends the call here with success and
    // VARIANT_FALSE. It also guarantees a non-null book for rowChapters.
    HRESULT hr = up ? isUpRow(book, index, &movable) : isDownRow(book, index, &movable);
    if (FAILED(hr) || !movable)
        return hr;
    RowChapters chapters;
    if (FAILED(hr = rowChapters(this, book, &chapters)))
        return hr;
    // Every row chapter must hold the row before any of them changes.
    if (!chapters.allHold(index))
        return missingRow(index);
    // The reference is looked up before the removal, while the indexes still match. In A B C D,
    // moving C up (index 2) takes B at index 1 as reference; moving B down (index 1) takes D at
    // index 3. Both give A C B D. For the last but one row, index + 2 lies past the end, so
    // get_item is called directly instead of rowAt, which would turn a null reference into a
    // failure.
    for (const auto &rows : chapters.rows) {
        ComPtr<IPlayListRow> row;
        ComPtr<IPlayListRow> moved;
        ComPtr<IPlayListRow> reference;
        ComPtr<IPlayListRow> next;
        ComPtr<IPlayListRow> inserted;
        if (FAILED(hr = rowAt(rows.get(), index, &row)) ||
            FAILED(hr = movedRow(chapters.library.get(), row.get(), &moved)) ||
            FAILED(hr = rows->get_item(up ? index - 1 : index + 2, reference.put())) ||
            FAILED(hr = rows->remove(row.get(), next.put())) ||
            FAILED(hr = rows->insertBefore(moved.get(), reference.get(), inserted.put())))
            return hr;
    }
    return setResult(result, true);
}

// A request that does not fit (no book, no rows named, a repeated index, a row that some chapter
// lacks) succeeds with VARIANT_FALSE and changes nothing, where moveOneRow reports a missing row
// as a failure.
HRESULT playListUtility::moveRow(IPlayListBook *varBook, _VJPLRowMoveParameter *varParameter,
                                 LONG nInsert, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varBook || !varParameter)
        return S_OK;
    LONG count = 0;
    HRESULT hr = varParameter->get_count(&count);
    if (FAILED(hr) || count <= 0)
        return hr;
    std::vector<LONG> indexes;
    // Used only to detect repeats. The order of the move comes from `indexes`, which keeps the
    // caller's order; the set would sort it.
    std::set<LONG> distinct;
    for (LONG i = 0; i < count; ++i) {
        LONG index = 0;
        if (FAILED(hr = varParameter->get_item(i, &index)))
            return hr;
        // The insertion point must stay, and a row moves once.
        if (index == nInsert || !distinct.insert(index).second)
            return S_OK;
        indexes.push_back(index);
    }
    RowChapters chapters;
    if (FAILED(hr = rowChapters(this, varBook, &chapters)))
        return hr;
    for (LONG index : indexes)
        if (!chapters.allHold(index))
            return S_OK;
    // Either every chapter has the row to insert before, or none has (the
    // rows then go to the end of each).
    bool anyHasInsert = false;
    bool allHaveInsert = true;
    // With counts 4 and 4, insertion at 4 is held by neither, so the rows go to the end. With
    // counts 4 and 5 it is held by one only, and the call gives up so that the chapters stay in
    // step. A negative nInsert is held by none and also means the end.
    for (LONG rowCount : chapters.counts) {
        const bool has = nInsert >= 0 && nInsert < rowCount;
        anyHasInsert = anyHasInsert || has;
        allHaveInsert = allHaveInsert && has;
    }
    if (anyHasInsert && !allHaveInsert)
        return S_OK;

    for (const auto &rows : chapters.rows) {
        ComPtr<IPlayListRow> reference;
        if (anyHasInsert && FAILED(hr = rowAt(rows.get(), nInsert, &reference)))
            return hr;
        // All rows are collected and their replacements made before the first removal, since each
        // removal shifts the indexes behind it. In A B C D E with indexes 3, 1 and nInsert 0, D
        // and B are picked first, giving D B A C E.
        std::vector<ComPtr<IPlayListRow>> oldRows;
        std::vector<ComPtr<IPlayListRow>> newRows;
        for (LONG index : indexes) {
            ComPtr<IPlayListRow> row;
            ComPtr<IPlayListRow> moved;
            if (FAILED(hr = rowAt(rows.get(), index, &row)) ||
                FAILED(hr = movedRow(chapters.library.get(), row.get(), &moved)))
                return hr;
            oldRows.push_back(std::move(row));
            newRows.push_back(std::move(moved));
        }
        // Rows are removed by object and not by index, so the shifting does no harm here.
        for (const auto &row : oldRows) {
            ComPtr<IPlayListRow> next;
            if (FAILED(hr = rows->remove(row.get(), next.put())))
                return hr;
        }
        // Each row goes directly before the same reference, so the later ones land behind the
        // earlier ones and the caller's order holds. Without an insertion row the reference is
        // null and the rows go to the end.
        for (const auto &row : newRows) {
            ComPtr<IPlayListRow> inserted;
            if (FAILED(hr = rows->insertBefore(row.get(), reference.get(), inserted.put())))
                return hr;
        }
    }
    return setResult(lpResult, true);
}

// Unlike moving and copying, a null book is a failure here and not a quiet VARIANT_FALSE.
HRESULT playListUtility::deleteRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varBook)
        return missing(u"ブックがありません。");
    RowChapters chapters;
    HRESULT hr = rowChapters(this, varBook, &chapters);
    if (FAILED(hr))
        return hr;
    for (std::size_t i = 0; i < chapters.rows.size(); ++i) {
        // A chapter too short to have the row is passed over, and the others still lose theirs.
        // The result tells that the pass finished, not that a row was removed.
        if (nIndex < 0 || nIndex >= chapters.counts[i])
            continue;
        ComPtr<IPlayListRow> row;
        ComPtr<IPlayListRow> next;
        if (FAILED(hr = rowAt(chapters.rows[i].get(), nIndex, &row)) ||
            FAILED(hr = chapters.rows[i]->remove(row.get(), next.put())))
            return hr;
    }
    return setResult(lpResult, true);
}

HRESULT playListUtility::addRow(IPlayListBook *varDestBook, LONG nIndex,
                                IPlayListBook *varSourceBook, VARIANT_BOOL *lpResult) {
    // -1 stands for no reference row, which makes copyRow append.
    return copyRow(varDestBook, nIndex, varSourceBook, -1, lpResult);
}

HRESULT playListUtility::insertBeforeRow(IPlayListBook *varDestBook, LONG nIndex,
                                         IPlayListBook *varSourceBook, LONG nRefIndex,
                                         VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varDestBook || !varSourceBook)
        return S_OK;
    LONG destinationRows = 0;
    HRESULT hr = getRowCount(varDestBook, &destinationRows);
    if (FAILED(hr))
        return hr;
    // The first chapter of the destination decides. With three rows, 0 to 2 insert before that
    // row, and -1 or 3 append.
    const bool append = nRefIndex < 0 || nRefIndex >= destinationRows;
    return copyRow(varDestBook, nIndex, varSourceBook, append ? -1 : nRefIndex, lpResult);
}

// A copy (tag name and field values) of row `index` of every row chapter of
// `source`, appended to the same chapter of `destination` or inserted before
// its row `refIndex`.
HRESULT playListUtility::copyRow(IPlayListBook *destination, LONG index, IPlayListBook *source,
                                 LONG refIndex, VARIANT_BOOL *result) {
    if (!result)
        return E_POINTER;
    *result = VARIANT_FALSE;
    if (!destination || !source || index < 0)
        return S_OK;
    LONG sourceRows = 0;
    HRESULT hr = getRowCount(source, &sourceRows);
    // An index beyond the first chapter of the source is a quiet VARIANT_FALSE; one that only a
    // later chapter lacks is reported as a failure further down.
    if (FAILED(hr) || index >= sourceRows)
        return hr;
    RowChapters to;
    RowChapters from;
    if (FAILED(hr = rowChapters(this, destination, &to)) ||
        FAILED(hr = rowChapters(this, source, &from)))
        return hr;
    // Check every chapter on both sides before any of them changes.
    if (to.rows.size() < from.rows.size())
        return missing(u"コピー先のブックにチャプターが足りません。");
    if (!from.allHold(index))
        return missingRow(index);
    // The reference row must exist in each destination chapter that receives a copy. With refIndex
    // 2 and counts 3 and 2, the second chapter lacks it and the call fails. When appending there
    // is nothing to check.
    if (refIndex >= 0)
        for (std::size_t i = 0; i < from.rows.size(); ++i)
            if (refIndex >= to.counts[i])
                return missingRow(refIndex);

    // Chapters are paired by position. A destination with more row chapters than the source keeps
    // its extra ones unchanged.
    for (std::size_t i = 0; i < from.rows.size(); ++i) {
        ComPtr<IPlayListRow> sourceRow;
        ComPtr<IPlayListRow> row;
        ComPtr<IPlayListRow> reference;
        ComPtr<IPlayListRow> inserted;
        if (FAILED(hr = rowAt(from.rows[i].get(), index, &sourceRow)) ||
            FAILED(hr = to.library->createRow(nullptr, row.put())))
            return hr;
        if (!row)
            return missing(u"行を作成できません。");
        if (refIndex >= 0 && FAILED(hr = rowAt(to.rows[i].get(), refIndex, &reference)))
            return hr;
        // When appending, the reference was never filled and null is passed on. The new row is
        // placed first and gets its tag name and field values afterwards.
        if (FAILED(hr = to.rows[i]->insertBefore(row.get(), reference.get(), inserted.put())))
            return hr;
        Bstr tag;
        if (FAILED(hr = sourceRow->get_tagName(tag.put())) || FAILED(hr = row->put_tagName(tag)))
            return hr;
        // Values are copied between two records here, whereas movedRow passes the record on. The
        // source row stays in its book, and a shared record would make later edits show up in both
        // rows.
        ComPtr<IKWBRecord> newRecord;
        ComPtr<IKWBRecord> sourceRecord;
        bool copied = false;
        if (FAILED(hr = rowRecord(row.get(), &newRecord)) ||
            FAILED(hr = rowRecord(sourceRow.get(), &sourceRecord)) ||
            FAILED(hr = copyRecordFields(newRecord.get(), sourceRecord.get(), &copied)))
            return hr;
    }
    return setResult(result, true);
}

} // namespace kiv::vj
