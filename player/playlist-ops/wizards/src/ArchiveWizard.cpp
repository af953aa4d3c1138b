/*
 * Steers the archive wizard through its pages, builds the tree of library books to tick and lists
 * the books that a run takes. Page changes go through querySiblings() to activate(), which fills
 * the tree on the first visit to PlayListPage, so the library has to be set before that. Tree
 * items and m_itemRoles run in parallel, the role of an item at its number less one. close() turns
 * the ticks into m_chosen, so kind 3 has its list only after the sheet has closed; the other kinds
 * read the library directly.
 */
#include "wizards/ArchiveWizard.h"

#include "LibraryNodes.h"

using kiv::com::check;
using kiv::com::ComPtr;
using kiv::wizards::booksOf;
using kiv::wizards::shelfOf;
using kiv::wizards::stacksOf;
using kiv::wizards::tagNameOf;

namespace {

constexpr const char *NoFileName = "アーカイブファイル名を指定してください";

} // namespace

CArchiveWizardDlg::CArchiveWizardDlg(Wizard::Messenger messenger)
    : m_messenger(std::move(messenger)) {
    // A change of a tick only raises a flag; close() skips the collection while it is down. The
    // callback holds `this`, so the controller must stay at its address while the tree can notify.
    m_tree.setNotifier(std::make_unique<CheckTreeCtrl::CFunctionNotifier>(
        [this](CheckTreeCtrl::CheckChange &) { m_checkChanged = true; }));
}

CArchiveWizardDlg::~CArchiveWizardDlg() = default;

int CArchiveWizardDlg::buttons() const {
    switch (m_active) {
    case MethodPage:
        return Wizard::ButtonNext;
    case PlayListPage:
        return Wizard::ButtonBack | Wizard::ButtonNext;
    case FilePage:
        return Wizard::ButtonBack | Wizard::ButtonFinish;
    default:
        return 0;
    }
}

bool CArchiveWizardDlg::isPageBuilt(int page) const {
    return page >= 0 && page < 3 && m_built[page];
}

void CArchiveWizardDlg::start() {
    activate(MethodPage);
}

// A later visit only switches m_active, so the tree and its ticks survive going back and forth.
void CArchiveWizardDlg::activate(int page) {
    m_active = page;
    if (m_built[page])
        return;
    m_built[page] = true;
    if (page == PlayListPage)
        buildTree();
}

// A request from 1 to 3 jumps to the page of that number less one and remembers where it came
// from; -1 goes back. With kind 0, Next asks for 3, index 2, and Back returns to the remembered
// method page without touching the tree. Back from PlayListPage has a fixed target because
// m_remembered may by then hold FilePage, left there by an earlier Back.
int CArchiveWizardDlg::querySiblings(int request) {
    if (request >= 1 && request <= 3) {
        m_remembered = m_active;
        activate(request - 1);
        return 1;
    }
    if (request == -1) {
        const int was = m_active;
        if (was == PlayListPage)
            activate(MethodPage);
        else if (was == FilePage && m_remembered >= 0)
            activate(m_remembered);
        m_remembered = was;
        return 1;
    }
    return 0;
}

void CArchiveWizardDlg::next() {
    if (m_active == MethodPage)
        querySiblings(m_kind == 3 ? 2 : 3);
    else if (m_active == PlayListPage)
        querySiblings(3);
}

void CArchiveWizardDlg::back() {
    if (m_active == PlayListPage || m_active == FilePage)
        querySiblings(-1);
}

bool CArchiveWizardDlg::finish() {
    if (m_active != FilePage)
        return false;
    // Operation 2 may end without a file name; the others need one.
    if (m_operation == 2 || !m_fileName.empty())
        return true;
    if (m_messenger)
        m_messenger(NoFileName);
    return false;
}

// A second call does nothing, and a tree that was never shown or ticked leaves m_chosen as it was.
void CArchiveWizardDlg::close() {
    if (m_closed)
        return;
    m_closed = true;
    if (m_built[PlayListPage] && m_checkChanged)
        collectBooks();
}

void CArchiveWizardDlg::setLibrary(IPlayListLibrary *library) {
    m_library = library;
}

void CArchiveWizardDlg::buildTree() {
    if (!m_library)
        return;
    // The shelves are counted first, so that the items and their roles are
    // allocated once: a library of thousands of books would otherwise move
    // them again and again while the tree grows. Each book is then read
    // once, its name right after it, while it is still in the cache.
    struct Category {
        const char *text;
        const char *key;
        ComPtr<IPlayListBooks> books;
        LONG count = 0;
    };
    struct Stack {
        std::string name;
        Category categories[2];
    };
    std::vector<Stack> stacks;
    std::size_t items = m_tree.size();
    for (const ComPtr<IPlayListStack> &stack : stacksOf(m_library.get())) {
        Stack &each = stacks.emplace_back(Stack{
            tagNameOf(stack.get()), {{"アルバム", "title", {}}, {"マイリスト", "playlist", {}}}});
        // Three items for the stack and its two categories: with 10 albums and 4 lists the stack
        // adds 17 in all.
        items += 3;
        for (Category &category : each.categories) {
            const ComPtr<IPlayListShelf> shelf =
                shelfOf(m_library.get(), stack.get(), category.key);
            check(shelf->get_books(category.books.put()));
            // No collection leaves the count at 0, so the loop below never reaches the null
            // pointer.
            if (category.books)
                check(category.books->get_count(&category.count));
            items += std::size_t(category.count);
        }
    }
    m_tree.reserve(items, CheckTreeCtrl::NullItem, m_tree.getRoots().size() + stacks.size());
    m_itemRoles.reserve(items);
    auto insert = [this](CheckTreeCtrl::Item parent, const std::string &text, const char *key,
                         ComPtr<IPlayListBook> book) {
        const CheckTreeCtrl::Item item = m_tree.insertItem(parent, text);
        // Items are numbered from 1 in the order they are inserted.
        m_itemRoles.resize(item - 1);
        // The resize leaves exactly item - 1 entries, so this role lands at index item - 1, where
        // collectBooks() looks it up.
        m_itemRoles.push_back({key, std::move(book)});
        return item;
    };
    for (Stack &stack : stacks) {
        const CheckTreeCtrl::Item stackItem =
            insert(CheckTreeCtrl::NullItem, stack.name, stack.name.c_str(), nullptr);
        for (Category &category : stack.categories) {
            const CheckTreeCtrl::Item categoryItem =
                insert(stackItem, category.text, category.key, nullptr);
            m_tree.reserve(items, categoryItem, std::size_t(category.count));
            for (LONG i = 0; i < category.count; ++i) {
                ComPtr<IPlayListBook> book;
                check(category.books->get_item(i, book.put()));
                if (book) {
                    // The title is read before the book is moved into its role, as the pointer is
                    // empty afterwards.
                    const std::string title = tagNameOf(book.get());
                    insert(categoryItem, title, "", std::move(book));
                }
            }
        }
        m_tree.expand(stackItem);
    }
}

void CArchiveWizardDlg::collectBooks() {
    m_chosen.clear();
    auto roleOf = [this](CheckTreeCtrl::Item item) -> const ItemRole & {
        return m_itemRoles[item - 1];
    };
    for (CheckTreeCtrl::Item stackItem : m_tree.getRoots()) {
        const std::string &stack = roleOf(stackItem).key;
        for (CheckTreeCtrl::Item categoryItem : m_tree.getChildren(stackItem)) {
            const bool myLists = roleOf(categoryItem).key == "playlist";
            for (CheckTreeCtrl::Item bookItem : m_tree.getChildren(categoryItem)) {
                int state = 0;
                const ItemRole &role = roleOf(bookItem);
                if (!role.book || !m_tree.getCheck(bookItem, state) ||
                    state != CheckTreeCtrl::Checked)
                    continue;
                m_chosen.push_back({stack, role.book.get(), myLists ? "playlist" : ""});
            }
        }
    }
}

// Kinds 0 to 2 append to `out`, while kind 3 replaces its contents. An unknown kind returns false
// and leaves it alone.
bool CArchiveWizardDlg::getArchiveInformation(
    int kind, std::vector<PlayListTool::ArchiveInformation> &out) const {
    switch (kind) {
    case 0:
        return addAllBooks(out, true, true);
    case 1:
        return addAllBooks(out, false, true);
    case 2:
        return addAllBooks(out, true, false);
    case 3:
        out = m_chosen;
        return true;
    default:
        return false;
    }
}

bool CArchiveWizardDlg::addAllBooks(std::vector<PlayListTool::ArchiveInformation> &out, bool albums,
                                    bool myLists) const {
    if (!albums && !myLists)
        return false;
    // No library counts as success with nothing added.
    if (!m_library)
        return true;
    for (const ComPtr<IPlayListStack> &stack : stacksOf(m_library.get())) {
        const std::string name = tagNameOf(stack.get());
        // Applies to kinds 0 to 2 only; books ticked in the tree do not pass this test.
        if (name == "RepeatEffect")
            continue;
        if (albums)
            for (const ComPtr<IPlayListBook> &book :
                 booksOf(shelfOf(m_library.get(), stack.get(), "title").get()))
                out.push_back({name, book.get(), ""});
        if (myLists)
            for (const ComPtr<IPlayListBook> &book :
                 booksOf(shelfOf(m_library.get(), stack.get(), "playlist").get()))
                out.push_back({name, book.get(), "playlist"});
    }
    return true;
}
