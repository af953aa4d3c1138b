/*
 * Implements the undo steps, each of which applies itself to the window's document and returns the
 * memento that reverses it. The inverse records its state before the document is changed, since
 * afterwards the old text or row would be gone. Row steps then refresh the record table, set a
 * single selection and update the menu. A null result means that the step could not be applied and
 * there is nothing to reverse.
 */
#include "CueforgeMementos.h"

#include "CueforgeWindow.h"
#include "MainFrame.h"
#include "PlayList.h"
#include "PlayListDocument.h"

namespace cueforge {

namespace {

// The attributes that attribute boxes 1 to 3 show.
const char *attributeKey(int box) {
    switch (box) {
    case 1:
        return "title";
    case 2:
        return "organizer";
    case 3:
        return "organizerUrl";
    default:
        return nullptr;
    }
}

// Boxes map to the odd field positions of the row's record: box 0 to field 1, box 1 to field 3,
// box 2 to field 5. The window must not be null.
ComPtr<IKWBField> rowField(ICueforgeWindow *frm, LONG row, int box) {
    PlayListDocument *document = frm->getDocument();
    if (!document)
        return nullptr;
    return fieldAt(recordOf(rowAt(document->parameters().get(), row).get()).get(), 2 * box + 1);
}

void selectSingle(ICueforgeWindow *frm, std::optional<LONG> row) {
    frm->setSelection(row ? std::optional<Selection>(Selection{*row}) : std::nullopt);
}

void notifyRowSelection(ICueforgeWindow *frm) {
    PlayList::getMainFrame().notify(frm, MainFrame::RowSelectionChanged);
}

} // namespace

// Adds at the front, so that reading from the front gives the latest change first, the order in
// which changes have to be taken back. Null is not stored.
MementoPtr CueforgeMementos::Add(MementoPtr objNewMember) {
    if (objNewMember)
        m_items.push_front(objNewMember);
    return objNewMember;
}

// ---- field and attribute texts -----------------------------------------------------

void CueMementoChangeItem::setState(ICueforgeWindow *frm, LONG nRecord, int nIndex) {
    m_record = nRecord;
    m_index = nIndex;
    // While the field is being edited, the text to return to is the window's old text; otherwise
    // it is the value stored in the record.
    m_text = frm->isFieldEdited(nIndex) ? frm->oldText()
                                        : fieldValue(rowField(frm, nRecord, nIndex).get());
}

MementoPtr CueMementoChangeItem::changeState(ICueforgeWindow *frm) {
    ComPtr<IKWBField> field = rowField(frm, m_record, m_index);
    if (!field)
        return nullptr;
    // Must come before setState on the inverse, which takes the window's old text if the field is
    // being edited. Either way the inverse then holds the value about to be overwritten.
    frm->setOldText(fieldValue(field.get()));
    auto inverse = std::make_shared<CueMementoChangeItem>();
    inverse->setState(frm, m_record, m_index);
    setFieldValue(field.get(), m_text);
    // Box 0 is the one whose text is also passed to the window as the record's text, so it is
    // updated along with the field.
    if (m_index == 0)
        frm->setRecordText(int(m_record), m_text);
    return inverse;
}

void CueMementoChangeAttribute::setState(ICueforgeWindow *frm, int nIndex) {
    m_index = nIndex;
    m_text = frm->oldText();
}

MementoPtr CueMementoChangeAttribute::changeState(ICueforgeWindow *frm) {
    const char *key = attributeKey(m_index);
    if (!key) {
        // The type box is never written back: the step stays, unchanged.
        auto same = std::make_shared<CueMementoChangeAttribute>();
        same->m_index = m_index;
        same->m_text = m_text;
        return same;
    }
    PlayListDocument *document = frm->getDocument();
    ComPtr<IKWBField> field = document ? document->getAttributeField(key) : nullptr;
    if (!field)
        return nullptr;
    // setState reads nothing but the window's old text, so the current value has to be placed
    // there first; otherwise the inverse would keep a stale text.
    frm->setOldText(fieldValue(field.get()));
    auto inverse = std::make_shared<CueMementoChangeAttribute>();
    inverse->setState(frm, m_index);
    setFieldValue(field.get(), m_text);
    return inverse;
}

// ---- rows ------------------------------------------------------------------------------

MementoPtr CueMementoRowAdd::changeState(ICueforgeWindow *frm) {
    PlayListDocument *document = frm->getDocument();
    if (!document)
        return nullptr;
    auto inverse = std::make_shared<CueMementoRowDelete>();
    // Has to run before deleteRow, because it collects the row objects that are needed to put the
    // row back.
    inverse->setState(frm, m_row);
    document->deleteRow(m_row);
    frm->UpdateRecordTable();
    const LONG count = document->Count();
    // Selects the row that moved into the gap, or the new last row: if row 3 of four is deleted,
    // three remain and row 2 is selected. An empty document gets no selection.
    selectSingle(frm,
                 count > 0 ? std::optional<LONG>(m_row < count ? m_row : count - 1) : std::nullopt);
    notifyRowSelection(frm);
    frm->UpdatePlayListMenu();
    return inverse;
}

// Keeps a reference to the row in each chapter, so the row objects with their records outlive the
// deletion. Entry i belongs to chapter i, and a chapter without such a row leaves a null entry to
// keep the numbering.
void CueMementoRowDelete::setState(ICueforgeWindow *frm, LONG nRow) {
    m_row = nRow;
    m_rows.clear();
    PlayListDocument *document = frm->getDocument();
    if (!document)
        return;
    ComPtr<IPlayListBook> book = document->getListDataBook();
    const LONG chapters = chapterCount(book.get());
    for (LONG i = 0; i < chapters; ++i)
        m_rows.push_back(rowAt(chapterAt(book.get(), i).get(), nRow));
}

MementoPtr CueMementoRowDelete::changeState(ICueforgeWindow *frm) {
    PlayListDocument *document = frm->getDocument();
    if (!document)
        return nullptr;
    auto inverse = std::make_shared<CueMementoRowAdd>();
    inverse->setState(frm, m_row);
    ComPtr<IPlayListBook> book = document->getListDataBook();
    const LONG chapters = chapterCount(book.get());
    // Puts back the same row objects, chapter by chapter, and stops at the shorter of the two
    // lists.
    for (LONG i = 0; i < chapters && std::size_t(i) < m_rows.size(); ++i) {
        if (!m_rows[std::size_t(i)])
            continue;
        ComPtr<IPlayListChapter> chapter = chapterAt(book.get(), i);
        ComPtr<IPlayListRows> rows = rowsOf(chapter.get());
        // The row now at this position becomes the one to insert before; it is null when the
        // chapter has no row there, as after its last row was deleted.
        ComPtr<IPlayListRow> ref = rowAt(chapter.get(), m_row), inserted;
        if (rows)
            rows->insertBefore(m_rows[std::size_t(i)].get(), ref.get(), inserted.put());
    }
    frm->UpdateRecordTable();
    selectSingle(frm, m_row);
    notifyRowSelection(frm);
    frm->UpdatePlayListMenu();
    return inverse;
}

MementoPtr CueMementoRowUp::changeState(ICueforgeWindow *frm) {
    PlayListDocument *document = frm->getDocument();
    // The last row cannot move down: with four rows, 2 is the highest index accepted, and the
    // selection then follows the row to 3.
    if (!document || m_row < 0 || m_row >= document->Count() - 1)
        return nullptr;
    auto inverse = std::make_shared<CueMementoRowDown>();
    inverse->setState(frm, m_row);
    document->downRow(m_row);
    frm->UpdateRecordTable();
    selectSingle(frm, m_row + 1);
    frm->UpdatePlayListMenu();
    return inverse;
}

MementoPtr CueMementoRowDown::changeState(ICueforgeWindow *frm) {
    PlayListDocument *document = frm->getDocument();
    // Row 0 has nothing above it, so the step is refused before anything changes.
    if (!document || m_row <= 0)
        return nullptr;
    auto inverse = std::make_shared<CueMementoRowUp>();
    inverse->setState(frm, m_row);
    document->upRow(m_row);
    frm->UpdateRecordTable();
    selectSingle(frm, m_row - 1);
    frm->UpdatePlayListMenu();
    return inverse;
}

} // namespace cueforge
