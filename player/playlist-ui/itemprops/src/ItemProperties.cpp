/*
 * Opens the property dialogs for the items and for the book of a playlist and tells the caller
 * what was changed. For items, createItemPropSheet makes the pages, gives them the requested rows
 * and a listener, and picks the start page; runItemProperties then runs the sheet and copies what
 * the listener collected into the outcome. For a book, runBookProperties loads a CBookPropDlg and
 * returns whether anything was applied. Errors raised in the sheet go to the shell's log through
 * the handler installed here.
 */
#include "itemprops/ItemProperties.h"

#include "itemprops/BookPropDlg.h"
#include "itemprops/ItemPropPages.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/PlayListTool.h"

#include "kivcom/com.h"

void CPlayListEventListener::onItemUpdated(int row) {
    // The set filters out repeats while the vector keeps the order of the first reports: rows 3, 5
    // and 3 give 3, 5.
    if (reportedRows.insert(row).second)
        changedRows.push_back(row);
    updated = true;
}

void CPlayListEventListener::onPageActivated(CItemPropPage *page) {
    activePageName = page ? page->getName() : std::string();
}

std::vector<CPropertyPage *> createItemPropPages(CPlayListShellInterface &shell,
                                                 const std::string &typeName,
                                                 const std::string &shelfName) {
    // On the shelf "playlist" a "LinkMovie" list gets three pages, "PlayList" and "OnAirContents"
    // two, and other types one. On other shelves there is just the common page.
    std::vector<CPropertyPage *> pages{new CItemCommonPropPage(shell)};
    if (shelfName == "playlist" &&
        (typeName == "LinkMovie" || typeName == "PlayList" || typeName == "OnAirContents"))
        pages.push_back(new CItemThumbnailPropPage(shell));
    if (shelfName == "playlist" && typeName == "LinkMovie")
        pages.push_back(new CItemResizePropPage(shell));
    return pages;
}

namespace {

void logError(CPlayListShellInterface &shell, const std::string &where, std::exception_ptr error) {
    std::string text = "CItemPropSheet::" + where + ": ";
    try {
        // Throwing the stored exception again is the way to get its type back, so that the
        // handlers below can pick the text that fits it.
        std::rethrow_exception(error);
    } catch (const kiv::com::ComError &e) {
        text +=
            std::string(e.what()) + " " + kiv::com::formatHresult(e.hr()) + " " + e.description();
    } catch (const std::exception &e) {
        text += e.what();
    } catch (...) {
        text += "unknown error";
    }
    shell.writeLog(4, text);
}

} // namespace

std::unique_ptr<CPropertySheet> createItemPropSheet(CPlayListShellInterface &shell,
                                                    const ItemPropertiesRequest &request,
                                                    CPlayListEventListener &listener,
                                                    QWidget *parent,
                                                    const ItemPropPageFactory &pages) {
    auto sheet = std::make_unique<CPropertySheet>(QStringLiteral("アイテムのプロパティ"), parent);
    // The handler keeps a reference to the shell, so the shell has to outlive the sheet.
    sheet->setErrorHandler([&shell](const std::string &where, std::exception_ptr error) {
        logError(shell, where, error);
    });
    const std::vector<CPropertyPage *> made =
        pages ? pages(shell, request.typeName, request.shelfName)
              : createItemPropPages(shell, request.typeName, request.shelfName);
    for (CPropertyPage *page : made)
        sheet->AddPage(page);

    CPlayListTool tool(shell);
    kiv::com::ComPtr<IPlayListChapter> chapter =
        tool.getChapter(request.library.get(), request.book.get(), CPlayListTool::ParameterChapter);
    for (CPropertyPage *page : made) {
        // A factory may add pages that are not item pages; these stay in the sheet but get neither
        // rows nor a listener.
        if (auto *itemPage = dynamic_cast<CItemPropPage *>(page)) {
            itemPage->initialize(request.typeName, request.shelfName, request.library.get(),
                                 request.book.get(), chapter.get(), request.rows,
                                 request.shelfName != "playlist");
            itemPage->setListener(&listener);
        }
    }
    sheet->SetActivePage(startPageOf(*sheet, request.activePageName));
    return sheet;
}

int startPageOf(const CPropertySheet &sheet, const std::string &activePageName) {
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        if (auto *page = dynamic_cast<CItemPropPage *>(sheet.GetPage(i));
            page && page->getName() == activePageName)
            return i;
    // The name may be empty or belong to a page this list type does not have; the sheet then opens
    // on its first page.
    return 0;
}

ItemPropertiesOutcome runItemProperties(CPlayListShellInterface &shell,
                                        const ItemPropertiesRequest &request, QWidget *parent) {
    ItemPropertiesOutcome outcome;
    // Declared before the sheet so that it is destroyed after it, as the pages hold a pointer to
    // the listener.
    CPlayListEventListener listener;
    std::unique_ptr<CPropertySheet> sheet = createItemPropSheet(shell, request, listener, parent);
    // Read before exec, since the operator may switch pages while the sheet is open.
    if (auto *start = dynamic_cast<CItemPropPage *>(sheet->GetPage(sheet->GetActiveIndex())))
        outcome.startPageName = start->getName();
    outcome.accepted = sheet->exec() == QDialog::Accepted;
    sheet.reset();
    // Taken from the listener and not from accepted: rows that were written before the sheet was
    // cancelled still count as updated.
    outcome.updated = listener.isUpdated();
    outcome.changedRows = listener.changedRows;
    outcome.activePageName = listener.activePageName;
    return outcome;
}

bool runBookProperties(CPlayListShellInterface &shell,
                       const CBookPropModel::ActivePlayListSetter &setActivePlayList,
                       IPlayListLibrary *library, IPlayListBook *book, bool readOnly,
                       QWidget *parent) {
    CBookPropDlg dialog(shell, setActivePlayList, parent);
    // Has to precede exec, because the dialog checks the read-only state once, when it is first
    // shown.
    dialog.setReadOnly(readOnly);
    CPlayListTool tool(shell);
    // Without an attribute chapter the dialog still opens, but the model has nothing to load from
    // and its save returns without writing.
    if (kiv::com::ComPtr<IPlayListChapter> attribute =
            tool.getChapter(library, book, CPlayListTool::AttributeChapter))
        dialog.setBook(library, book, attribute.get());
    dialog.exec();
    return dialog.isApplied();
}
