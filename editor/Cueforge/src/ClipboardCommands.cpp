/*
 * Carries out the edit commands and enables their menu items. A focused text box is tried first
 * and the rows second, except that Paste tries the rows first. Copied rows go into a clone of the
 * document, whose XML becomes the clipboard text; Paste gets rows back as a document from the main
 * frame's paste provider. Cut is Copy followed by Delete, and deleting rows is handed to the row
 * command by name. Row work here calls UpdateData(true) before it reads or changes rows.
 */
#include "ClipboardCommands.h"

#include "Clipboard.h"
#include "CommandRegistry.h"
#include "CueforgeMementos.h"
#include "CueforgeUndoAgent.h"
#include "MainFrame.h"
#include "PasteProvider.h"
#include "PlayList.h"
#include "PlayListDocument.h"

#include "kivtext/text.h"

#include <algorithm>
#include <numeric>

namespace cueforge {

namespace {

// Counts UTF-16 units rather than bytes, for use as a selection length: "aé" takes three bytes in
// UTF-8 but gives 2.
int lengthOf(const std::string &text) {
    return int(kiv::text::utf8ToUtf16(text).size());
}

// Folds no window, no document and an unavailable document into one null, so that callers need a
// single test.
PlayListDocument *documentOf(ICueforgeWindow *frm) {
    PlayListDocument *document = frm ? frm->getDocument() : nullptr;
    return document && document->isAvail() ? document : nullptr;
}

// Sorts and drops duplicates, so that rows are copied in document order whatever order they were
// selected in: {4, 1, 4} becomes {1, 4}.
Selection ascending(const Selection &selection) {
    Selection rows = selection;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Packs the chosen rows together from row 0 of the copy: with rows {1, 4}, source row 1 goes to
// row 0 and source row 4 to row 1. The copy must arrive without rows of its own for this numbering
// to hold.
void copyRows(PlayListDocument &source, const Selection &rows, PlayListDocument &copy) {
    for (std::size_t k = 0; k < rows.size(); ++k)
        copy.addRow();
    ComPtr<IPlayListBook> from = source.getListDataBook(), to = copy.getListDataBook();
    // Stops at the smaller chapter count, so that index i exists in both books.
    for (LONG i = 0, count = std::min(chapterCount(from.get()), chapterCount(to.get())); i < count;
         ++i) {
        ComPtr<IPlayListChapter> sourceChapter = chapterAt(from.get(), i);
        ComPtr<IPlayListChapter> copyChapter = chapterAt(to.get(), i);
        for (std::size_t k = 0; k < rows.size(); ++k)
            PlayList::copyRecord(recordOf(rowAt(copyChapter.get(), LONG(k)).get()).get(),
                                 recordOf(rowAt(sourceChapter.get(), rows[k]).get()).get());
    }
    for (const char *key : {"type", "title"}) {
        ComPtr<IKWBField> field = source.getAttributeField(key);
        ComPtr<IKWBField> target = copy.getAttributeField(key);
        if (!target)
            target = copy.createAttributeField(key);
        if (field && target)
            setFieldValue(target.get(), fieldValue(field.get()));
    }
}

// The window must not be null. The clipboard is written last, so a failed clone or failed XML
// leaves its former text in place.
bool copySelectedRows(ICueforgeWindow *frm) {
    PlayListDocument *document = documentOf(frm);
    const Selection *selection = document ? frm->getSelection() : nullptr;
    IClipboard *clipboard = Clipboard::get();
    if (!clipboard || !frm->IsActiveRow() || !selection || selection->empty())
        return false;
    std::unique_ptr<PlayListDocument> copy = document->Clone();
    if (!copy || !copy->isAvail())
        return false;
    frm->UpdateData(true);
    copyRows(*document, ascending(*selection), *copy);
    std::optional<std::string> xml = copy->documentXml();
    if (!xml)
        return false;
    clipboard->setText(*xml);
    return true;
}

// Inserts at the smallest selected row, or at the end when nothing is selected. With five rows,
// {3, 1} selected and two rows to paste, p is 1: the new rows become 1 and 2, and the old row 1
// moves to 3.
bool pasteRows(ICueforgeWindow *frm, PlayListDocument &document, PasteProvider &provider) {
    PlayListDocument *source = provider.getDocument();
    if (!source || !source->isAvail() || source->Count() == 0)
        return false;
    frm->UpdateData(true);
    const LONG n = source->Count();
    const Selection *selection = frm->getSelection();
    const LONG p = selection && !selection->empty()
                       ? *std::min_element(selection->begin(), selection->end())
                       : document.Count();
    for (LONG k = 0; k < n; ++k)
        document.insertBeforeRow(p + k);
    // The whole paste is one undo step. The same memento goes in n times, each for row p: deleting
    // row p moves the next pasted row up into its place, so n deletions at p take out the block.
    auto step = std::make_shared<CueforgeMementos>();
    auto memento = std::make_shared<CueMementoRowAdd>();
    memento->setState(frm, p);
    for (LONG k = 0; k < n; ++k)
        step->Add(memento);
    if (CueforgeUndoAgent *agent = frm->undoAgent())
        agent->addMementos(step);
    ComPtr<IPlayListBook> from = source->getListDataBook(), to = document.getListDataBook();
    for (LONG i = 0, count = chapterCount(to.get()); i < count; ++i) {
        ComPtr<IPlayListChapter> sourceChapter = chapterAt(from.get(), i);
        ComPtr<IPlayListChapter> targetChapter = chapterAt(to.get(), i);
        for (LONG k = 0; k < n; ++k)
            PlayList::copyRecord(recordOf(rowAt(targetChapter.get(), p + k).get()).get(),
                                 recordOf(rowAt(sourceChapter.get(), k).get()).get());
    }
    // Selects exactly the inserted rows, p to p + n - 1, so {1, 2} for p = 1 and n = 2.
    Selection pasted(std::size_t(n), 0);
    std::iota(pasted.begin(), pasted.end(), p);
    frm->UpdateRecordTable();
    frm->setSelection(std::move(pasted));
    frm->UpdateData(false);
    PlayList::getMainFrame().notify(frm, MainFrame::RowSelectionChanged);
    frm->UpdatePlayListMenu();
    frm->setModifiedFlag(true);
    return true;
}

// Returns true for a disabled item too, because the result of doUpdateUI says that the item was
// set, not that it is enabled.
bool enable(IMenuItem &item, bool enabled) {
    item.setEnabled(enabled);
    return true;
}

} // namespace

bool CueCmdEditCopy::doExecute(ICueforgeWindow *frm) {
    if (!frm)
        return false;
    // A focused text box ends the command even with nothing selected in it; the rows are then not
    // copied and the clipboard keeps its text.
    if (ITextBox *box = frm->activeTextBox()) {
        const std::string selected = box->selectedText();
        if (!selected.empty() && Clipboard::get())
            Clipboard::get()->setText(selected);
        return true;
    }
    return copySelectedRows(frm);
}

bool CueCmdEditCopy::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    if (!frm)
        return enable(item, false);
    if (ITextBox *box = frm->activeTextBox())
        return enable(item, !box->selectedText().empty());
    return enable(item, frm->IsActiveRow());
}

bool CueCmdEditCut::doExecute(ICueforgeWindow *frm) {
    // The order matters: rows are deleted only after copySelectedRows has put them on the
    // clipboard, and a failed row copy leaves them in the document.
    return CueCmdEditCopy().doExecute(frm) && CueCmdEditDelete().doExecute(frm);
}

bool CueCmdEditCut::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    return CueCmdEditCopy().doUpdateUI(frm, item);
}

bool CueCmdEditDelete::doExecute(ICueforgeWindow *frm) {
    if (!frm)
        return false;
    if (ITextBox *box = frm->activeTextBox()) {
        // Without a selection, the character after the caret is selected first: in "abc" with the
        // caret at 1, "b" goes.
        if (box->selectedText().empty())
            box->select(box->cursorPosition(), 1);
        // At the end of the text nothing was selected, and nothing goes.
        if (!box->selectedText().empty())
            box->replaceSelection("");
        return true;
    }
    if (frm->IsActiveRow())
        return Commands::execute("CueCmdRowDelete", frm);
    return true;
}

bool CueCmdEditDelete::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    if (!frm)
        return enable(item, false);
    // Asks for any text rather than a selection, because doExecute can also delete the character
    // at the caret.
    if (ITextBox *box = frm->activeTextBox())
        return enable(item, !box->text().empty());
    return enable(item, frm->IsActiveRow());
}

bool CueCmdEditSelectAll::doExecute(ICueforgeWindow *frm) {
    if (!frm)
        return false;
    if (ITextBox *box = frm->activeTextBox()) {
        box->select(0, lengthOf(box->text()));
    } else if (PlayListDocument *document = documentOf(frm)) {
        frm->UpdateData(true);
        Selection all(std::size_t(document->Count()), 0);
        std::iota(all.begin(), all.end(), 0);
        frm->setSelection(std::move(all), /*quietly*/ true);
        frm->UpdateData(false);
    }
    frm->UpdatePlayListMenu();
    return true;
}

bool CueCmdEditSelectAll::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    if (!frm)
        return enable(item, false);
    if (frm->activeTextBox())
        return enable(item, true);
    PlayListDocument *document = documentOf(frm);
    const Selection *selection = frm->getSelection();
    // Off once the selection is as large as the document, which includes an empty selection in an
    // empty document.
    return enable(item, document && selection && LONG(selection->size()) != document->Count());
}

bool CueCmdEditPaste::doExecute(ICueforgeWindow *frm) {
    if (!frm)
        return false;
    PasteProvider &provider = PlayList::getMainFrame().getPasteProvider();
    PlayListDocument *document = documentOf(frm);
    // Rows win over a focused text box here, but only while the rows page is shown and the
    // provider accepts the clipboard for this document. Otherwise the clipboard's plain text goes
    // into the box, if there is one.
    if (document && frm->isRowsPageShown() && provider.isEnableRowPaste(document))
        return pasteRows(frm, *document, provider);
    ITextBox *box = frm->activeTextBox();
    IClipboard *clipboard = Clipboard::get();
    const std::string text = clipboard && clipboard->hasText() ? clipboard->text() : std::string();
    if (box && !text.empty()) {
        box->replaceSelection(text);
        PlayList::getMainFrame().notify(frm, MainFrame::RowSelectionChanged);
        frm->UpdatePlayListMenu();
        frm->setModifiedFlag(true);
    }
    return true;
}

bool CueCmdEditPaste::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    if (!frm)
        return enable(item, false);
    PasteProvider &provider = PlayList::getMainFrame().getPasteProvider();
    const bool hasText = provider.formatType() != PasteProvider::NoText;
    if (frm->activeTextBox())
        return enable(item, hasText);
    return enable(item, hasText && provider.isEnableRowPaste(documentOf(frm)) &&
                            (frm->IsActiveRow() || frm->isRowsPageShown()));
}

} // namespace cueforge
