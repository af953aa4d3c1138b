/*
 * Finds its way through a library while book files are loaded into it: stacks by tag, an index of
 * books for each shelf, and the rows lists of a book's chapters. init comes first, as it reads the
 * stacks and drops what an earlier run cached; shelf then hands out one index per stack and shelf
 * name. Books go in through append, which notes them in a record, and undo on that record takes
 * them out through the same index. A lookup that finds nothing succeeds with a null result, so
 * callers must test the pointer as well as the code.
 */
#include "Loader.h"

#include "Files.h"
#include "kivVJModule.h"

#include <algorithm>

namespace kiv::vj {

namespace {

// The slots store this hash and searches compare with it, so both sides must hash a tag through
// this one function.
std::size_t tagHash(std::u16string_view tag) {
    return std::hash<std::u16string_view>{}(tag);
}

} // namespace

void ShelfIndex::clear() {
    m_entries.clear();
    m_tags.clear();
    m_slots.clear();
}

HRESULT ShelfIndex::open() {
    HRESULT hr = m_shelf->get_books(m_books.put());
    if (FAILED(hr))
        return hr;
    // build, append and remove use the list without testing it, so an index without one must not
    // come into use.
    if (!m_books)
        return failure(E_POINTER, u"棚にブックの一覧がありません。", u"kivVJ.kivVJPlayList");
    return S_OK;
}

// Starts afresh from the shelf. m_built is set only after the last book, so a read that fails
// part-way leaves the index marked unread and the next findEntry begins again. A null book, or one
// whose tag cannot be read, is left out of the index but stays on the shelf.
HRESULT ShelfIndex::build() {
    clear();
    m_built = false;
    LONG count = 0;
    HRESULT hr = m_books->get_count(&count);
    if (FAILED(hr))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> book;
        if (FAILED(hr = m_books->get_item(i, book.put())))
            return hr;
        std::u16string tag;
        if (!book || FAILED(hr = kivVJModule::tagName(book.get(), &tag)))
            continue;
        add(tag, std::move(book));
    }
    m_built = true;
    return S_OK;
}

// Linear probing from the slot the hash points to. The slot count is a power of two, so the mask
// does the work of a modulo and wraps the search at the end of the table. The loop ends because
// add keeps at least half the slots free.
const ShelfIndex::Entry *ShelfIndex::lookUp(std::u16string_view tag, std::size_t hash) const {
    if (m_slots.empty())
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot &slot = m_slots[at];
        if (!slot.entry)
            return nullptr;
        if (slot.hash == hash && slot.length == tag.size() &&
            std::u16string_view(m_tags).substr(slot.offset, slot.length) == tag)
            return &m_entries[slot.entry - 1];
    }
}

ShelfIndex::Entry *ShelfIndex::add(std::u16string_view tag, ComPtr<IPlayListBook> book) {
    const std::size_t hash = tagHash(tag);
    if (lookUp(tag, hash))
        return nullptr;
    // Grows before the table would be more than half full: with 16 slots the eighth entry still
    // fits, as 16 is not above 16, while the ninth asks for 18 and doubles the table to 32.
    if (2 * (m_entries.size() + 1) > m_slots.size()) {
        std::vector<Slot> slots(std::max<std::size_t>(16, 2 * m_slots.size()));
        const std::size_t mask = slots.size() - 1;
        for (const Slot &slot : m_slots) {
            if (!slot.entry)
                continue;
            // The stored hash gives the new place, so no tag text is read again.
            std::size_t at = slot.hash & mask;
            while (slots[at].entry)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        m_slots = std::move(slots);
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    while (m_slots[at].entry)
        at = (at + 1) & mask;
    // The entry goes in first, so that the deque's new size is the index + 1 a slot holds. The
    // offset is taken before the tag is appended, when the end of m_tags is where the tag will
    // begin.
    m_entries.push_back(Entry{std::move(book), {}});
    m_slots[at] = Slot{hash, static_cast<std::uint32_t>(m_entries.size()),
                       static_cast<std::uint32_t>(tag.size()), m_tags.size()};
    m_tags.append(tag);
    return &m_entries.back();
}

HRESULT ShelfIndex::findEntry(std::u16string_view tag, Entry **entry) {
    *entry = nullptr;
    if (!m_built)
        if (HRESULT hr = build(); FAILED(hr))
            return hr;
    *entry = const_cast<Entry *>(lookUp(tag, tagHash(tag)));
    return S_OK;
}

HRESULT ShelfIndex::append(IPlayListBook *book, std::u16string_view tag, LoadRecord *record,
                           Entry **entry) {
    if (entry)
        *entry = nullptr;
    // The entry asked for needs the books already there.
    if (entry && !m_built)
        if (HRESULT hr = build(); FAILED(hr))
            return hr;
    ComPtr<IPlayListBook> added;
    HRESULT hr = m_books->add(book, added.put());
    if (FAILED(hr))
        return hr;
    // The record keeps a plain pointer to this index, so the index must outlive it: init, which
    // drops the indexes, must not run while a record may still be undone.
    if (record)
        record->bookAdded(this, book);
    // Unread, the index reads the book from the shelf with the others.
    if (!m_built)
        return S_OK;
    Entry *made = add(tag, ComPtr<IPlayListBook>(book));
    if (entry)
        *entry = made;
    return S_OK;
}

// A built index is read again rather than patched: a later book with the same tag may now be the
// first, and a slot simply freed would cut the probe chains that run through it. Entry pointers
// handed out before no longer hold.
HRESULT ShelfIndex::remove(IPlayListBook *book) {
    ComPtr<IPlayListBook> next;
    HRESULT hr = m_books->remove(book, next.put());
    if (FAILED(hr) || !m_built)
        return hr;
    return build();
}

// Rows leave before books, so a row filed into a book of the same load is taken out while that
// book is still on its shelf. Results are not checked, so one failed removal does not stop the
// rest.
void LoadRecord::undo() {
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        ComPtr<IPlayListRow> next;
        it->rows->remove(it->row.get(), next.put());
    }
    for (auto it = m_books.rbegin(); it != m_books.rend(); ++it)
        it->shelf->remove(it->book.get());
    m_rows.clear();
    m_books.clear();
}

HRESULT Loader::init() {
    m_stacks.clear();
    m_shelves.clear();
    m_emptyBooks.clear();
    m_types.clear();
    ComPtr<IDispatch> factory;
    HRESULT hr = m_library->get_dataObjectFactory(factory.put());
    if (FAILED(hr))
        return hr;
    m_factory = factory.as<ITrove>();
    ComPtr<IPlayListStacks> stacks;
    if (FAILED(hr = m_library->get_stacks(stacks.put())))
        return hr;
    LONG count = 0;
    // A library without a stacks list is no error; the loader then simply knows no stacks.
    if (!stacks || FAILED(hr = stacks->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListStack> stack;
        if (FAILED(hr = stacks->get_item(i, stack.put())))
            return hr;
        std::u16string tag;
        if (!stack || FAILED(kivVJModule::tagName(stack.get(), &tag)))
            continue;
        // emplace keeps what is already there, so of two stacks with one tag the first counts.
        m_stacks.emplace(std::move(tag), std::move(stack));
    }
    return S_OK;
}

IPlayListStack *Loader::stack(std::u16string_view typeName) const {
    auto it = m_stacks.find(std::u16string(typeName));
    return it == m_stacks.end() ? nullptr : it->second.get();
}

// Only a shelf that was found and opened is cached; a missing one is looked up again at the next
// call. The index sits behind a unique_ptr, so its address stays the same when the maps grow.
HRESULT Loader::shelf(IPlayListStack *stack, std::u16string_view shelfName, ShelfIndex **index) {
    *index = nullptr;
    auto &shelves = m_shelves[stack];
    auto it = shelves.find(std::u16string(shelfName));
    if (it != shelves.end()) {
        *index = it->second.get();
        return S_OK;
    }
    ComPtr<IPlayListShelves> list;
    HRESULT hr = stack->get_shelves(list.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListNode> node;
    if (FAILED(hr = kivVJModule::namedNode(m_library.get(), list.get(), shelfName, &node)))
        return hr;
    ComPtr<IPlayListShelf> shelf = node.as<IPlayListShelf>();
    if (!shelf)
        return S_OK;
    auto created = std::make_unique<ShelfIndex>(std::move(shelf));
    if (FAILED(hr = created->open()))
        return hr;
    *index = created.get();
    shelves.emplace(std::u16string(shelfName), std::move(created));
    return S_OK;
}

HRESULT Loader::emptyBook(const std::u16string &path, ComPtr<IKWBConnection> *connection) {
    *connection = nullptr;
    if (!m_factory)
        return S_OK;
    auto it = m_emptyBooks.find(path);
    if (it == m_emptyBooks.end()) {
        ComPtr<IKWBConnection> read;
        HRESULT hr = m_factory->createConnection(read.put());
        if (FAILED(hr) || !read)
            return hr;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (FAILED(hr = read->loadFile(Bstr(loadablePath(path)), &loaded)))
            return hr;
        // A file that does not load is cached as null, so later books do not try it again. A call
        // that fails returns before the cache is filled and is tried anew.
        if (!loaded)
            read = nullptr;
        it = m_emptyBooks.emplace(path, std::move(read)).first;
    }
    if (!it->second)
        return S_OK;
    return it->second->clone(nullptr, connection->put());
}

// The reference stays valid while other types are added, since an unordered_map does not move its
// elements when it grows.
Loader::TypeParts &Loader::typeParts(_VJPLCreationParameter *description) {
    TypeParts &parts = m_types[description];
    if (!parts.description)
        parts.description = description;
    return parts;
}

// Tries three sources in turn: the lists left by emptyBookMade, those an earlier call put in the
// entry, and a search of the book's chapters. A missing chapter is remembered as a null list, so
// it too is searched for once. The pointer given out is borrowed from the entry.
HRESULT Loader::bookRows(ShelfIndex::Entry &entry, std::u16string_view chapterName,
                         IPlayListRows **rows) {
    *rows = nullptr;
    if (entry.rows.empty() && m_madeBook && entry.book == m_madeBook) {
        entry.rows = std::move(m_madeRows);
        entry.allChapters = true;
        m_madeBook = nullptr;
        m_madeRows.clear();
    }
    const std::u16string *name = this->chapterName(chapterName);
    for (const auto &[listed, list] : entry.rows)
        if (listed == name) {
            *rows = list.get();
            return S_OK;
        }
    if (entry.allChapters)
        return S_OK;
    ComPtr<IPlayListChapter> chapter;
    HRESULT hr =
        kivVJModule::namedChapter(m_library.get(), entry.book.get(), chapterName, &chapter);
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListRows> list;
    if (chapter && FAILED(hr = kivVJModule::chapterRows(chapter.get(), &list)))
        return hr;
    *rows = list.get();
    entry.rows.emplace_back(name, std::move(list));
    return S_OK;
}

const std::u16string *Loader::chapterName(std::u16string_view name) {
    for (const std::u16string &known : m_chapterNames)
        if (known == name)
            return &known;
    return &m_chapterNames.emplace_back(name);
}

// m_madeBook is set last. A null chapter or an unreadable rows list returns before that, and
// bookRows then finds no match and searches the book by name instead of working from half a list.
void Loader::emptyBookMade(
    IPlayListBook *book,
    std::initializer_list<std::pair<std::u16string_view, IPlayListChapter *>> chapters) {
    m_madeBook = nullptr;
    m_madeRows.clear();
    // Each book takes the list away (bookRows): room for all at once.
    m_madeRows.reserve(chapters.size());
    for (const auto &[tag, chapter] : chapters) {
        ComPtr<IPlayListRows> list;
        if (!chapter || FAILED(kivVJModule::chapterRows(chapter, &list)))
            return;
        // The first chapter of a tag is the one a lookup by name finds.
        const std::u16string *name = chapterName(tag);
        if (std::none_of(m_madeRows.begin(), m_madeRows.end(),
                         [&](const auto &made) { return made.first == name; }))
            m_madeRows.emplace_back(name, std::move(list));
    }
    m_madeBook = book;
}

} // namespace kiv::vj
