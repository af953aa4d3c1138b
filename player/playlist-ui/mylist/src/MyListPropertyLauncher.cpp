/*
 * Connects the dialog's item pages and book properties to the property dialogs run through the
 * shell. The pages made here show nothing themselves: initialize stores what the dialog passes in,
 * and runItemSheet builds one request from it. The outcome then goes back through the page's
 * listener. Pages must therefore be initialized, and given a listener if the changes matter,
 * before the sheet is run.
 */
#include "mylist/MyListPropertyLauncher.h"

#include "itemprops/ItemProperties.h"
#include "playlistui/ItemSelectedManager.h"
#include "playlistui/PlayListCtrl.h"

namespace mylist {
namespace {

// A page as the dialog prepares it: what it was given, for the sheet.
class PreparedPage : public ItemPage {
  public:
    explicit PreparedPage(Kind kind) : m_kind(kind) {}

    std::string getName() const override {
        return m_kind == Common ? "Common" : m_kind == Thumbnail ? "Thumbnail" : "Resize";
    }
    // Cleared first, so preparing a page again replaces its rows instead of adding to them. A null
    // row list leaves the page without rows.
    void initialize(const std::string &type, const std::string &shelf, IPlayListLibrary *library,
                    IPlayListBook *book, IPlayListChapter *, CPlayListCtrl *rows,
                    bool) override {
        m_type = type;
        m_shelf = shelf;
        m_library = library;
        m_book = book;
        m_rows.clear();
        if (rows)
            for (auto items = rows->getSelectedItems(); items && !items->isEnd(); items->next())
                m_rows.push_back(items->getItem());
    }
    void setListener(ItemPageListener *listener) override { m_listener = listener; }

    std::string m_type;
    std::string m_shelf;
    kiv::com::ComPtr<IPlayListLibrary> m_library;
    kiv::com::ComPtr<IPlayListBook> m_book;
    std::vector<int> m_rows;
    ItemPageListener *m_listener = nullptr;

  private:
    Kind m_kind;
};

class Launcher : public PropertyLauncher {
  public:
    // The shell is held by reference and must outlive the launcher.
    Launcher(CPlayListShellInterface &shell, ActivePlayListSetter setter)
        : m_shell(shell), m_setActivePlayList(std::move(setter)) {}

    bool bookProperties(QWidget *owner, bool readOnly, IPlayListLibrary *library,
                        IPlayListBook *book, IPlayListChapter *) override {
        // Without a book no dialog is opened and the result is false.
        return book && runBookProperties(m_shell, m_setActivePlayList, library, book, readOnly,
                                         owner);
    }
    std::unique_ptr<ItemPage> makeItemPage(ItemPage::Kind kind) override {
        return std::make_unique<PreparedPage>(kind);
    }
    void runItemSheet(QWidget *owner, const std::vector<ItemPage *> &pages, int first) override {
        if (pages.empty())
            return;
        // The first page speaks for the whole sheet: its type, book, rows and listener are used,
        // and the others matter for their names alone. A page of another class, or one never given
        // a book, ends the call here.
        auto *prepared = dynamic_cast<PreparedPage *>(pages.front());
        if (!prepared || !prepared->m_book)
            return;
        ItemPropertiesRequest request;
        request.typeName = prepared->m_type;
        request.shelfName = prepared->m_shelf;
        request.library = prepared->m_library;
        request.book = prepared->m_book;
        request.rows = prepared->m_rows;
        // An index outside the pages leaves the start page unnamed. With Common and Resize as
        // pages, first = 1 asks for "Resize".
        if (first >= 0 && first < int(pages.size()))
            request.activePageName = pages[std::size_t(first)]->getName();
        const ItemPropertiesOutcome outcome = runItemProperties(m_shell, request, owner);
        // Reports come after the sheet has closed, one call per changed row and then the page left
        // open, if it has a name.
        if (ItemPageListener *listener = prepared->m_listener) {
            for (int row : outcome.changedRows)
                listener->onItemUpdated(row);
            if (!outcome.activePageName.empty())
                listener->onPageActivated(outcome.activePageName);
        }
    }

  private:
    CPlayListShellInterface &m_shell;
    ActivePlayListSetter m_setActivePlayList;
};

} // namespace

std::shared_ptr<PropertyLauncher> makePropertyLauncher(CPlayListShellInterface &shell,
                                                       ActivePlayListSetter setActivePlayList) {
    return std::make_shared<Launcher>(shell, std::move(setActivePlayList));
}

} // namespace mylist
