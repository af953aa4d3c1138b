// Launching the two property dialogs of the My List dialog.
//
// runBookProperties: the book property dialog over one book of the library
// copy, modal; true when a change was applied (the caller marks the book
// updated, refills its my lists and is modified).
//
// runItemProperties: the item property sheet over the selected rows of one
// book, modal. The pages: "全般" always; "サムネイル" for my-list rows of
// PlayList, LinkMovie and OnAirContents; "リサイズ" for my-list rows of
// LinkMovie. The sheet starts on the page whose name the request gives (the
// first page when it has none of that name). The outcome names the rows
// changed and the page last shown, which the caller stores for the next
// sheet.
#pragma once

#include "itemprops/BookPropModel.h"
#include "itemprops/ItemPropPage.h"
#include "itemprops/PropertySheet.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class QWidget;

// The sheet's listener: the rows the pages changed, each once in the order
// first reported, and the page last activated.
class CPlayListEventListener : public CItemPropPageListener {
  public:
    void onItemUpdated(int row) override;
    void onPageActivated(CItemPropPage *page) override;
    bool isUpdated() const { return updated; }

    std::vector<int> changedRows;
    std::string activePageName;
    bool updated = false;
    std::set<int> reportedRows;
};

struct ItemPropertiesRequest {
    std::string typeName;
    // "playlist" for my-list rows, else the album shelf of the album view.
    std::string shelfName;
    kiv::com::ComPtr<IPlayListLibrary> library;
    kiv::com::ComPtr<IPlayListBook> book;
    // The selected rows in the order they were selected.
    std::vector<int> rows;
    // The option PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE as stored.
    std::string activePageName;
};

struct ItemPropertiesOutcome {
    bool accepted = false;
    bool updated = false;
    std::vector<int> changedRows;
    // The page the sheet started on and the one shown last.
    std::string startPageName;
    std::string activePageName;
};

// The item property sheet, not yet shown, its pages initialised on the
// request and reporting to the listener. `pages` makes the pages (for a
// test); empty means the player's pages for the type and shelf.
using ItemPropPageFactory = std::function<std::vector<CPropertyPage *>(
    CPlayListShellInterface &shell, const std::string &typeName, const std::string &shelfName)>;
std::vector<CPropertyPage *> createItemPropPages(CPlayListShellInterface &shell,
                                                 const std::string &typeName,
                                                 const std::string &shelfName);
std::unique_ptr<CPropertySheet> createItemPropSheet(CPlayListShellInterface &shell,
                                                    const ItemPropertiesRequest &request,
                                                    CPlayListEventListener &listener,
                                                    QWidget *parent = nullptr,
                                                    const ItemPropPageFactory &pages = {});
// The page whose name is stored; 0 when none is.
int startPageOf(const CPropertySheet &sheet, const std::string &activePageName);

ItemPropertiesOutcome runItemProperties(CPlayListShellInterface &shell,
                                        const ItemPropertiesRequest &request,
                                        QWidget *parent = nullptr);

bool runBookProperties(CPlayListShellInterface &shell,
                       const CBookPropModel::ActivePlayListSetter &setActivePlayList,
                       IPlayListLibrary *library, IPlayListBook *book, bool readOnly,
                       QWidget *parent = nullptr);
