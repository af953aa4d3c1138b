#include "Loader.h"

#include "Files.h"
#include "kivVJModule.h"

#include <algorithm>

namespace kiv::vj {

HRESULT ShelfIndex::build() {
    m_firstByTag.clear();
    HRESULT hr = m_shelf->get_books(m_books.put());
    if (FAILED(hr))
        return hr;
    if (!m_books)
        return failure(E_POINTER, u"棚にブックの一覧がありません。", u"kivVJ.kivVJPlayList");
    LONG count = 0;
    if (FAILED(hr = m_books->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> book;
        if (FAILED(hr = m_books->get_item(i, book.put())))
            return hr;
        std::u16string tag;
        if (!book || FAILED(hr = kivVJModule::tagName(book.get(), &tag)))
            continue;
        m_firstByTag.emplace(std::move(tag), Entry{std::move(book), {}});
    }
    return S_OK;
}

IPlayListBook *ShelfIndex::find(std::u16string_view tag) const {
    auto it = m_firstByTag.find(tag);
    return it == m_firstByTag.end() ? nullptr : it->second.book.get();
}

ShelfIndex::Entry *ShelfIndex::findEntry(std::u16string_view tag) {
    auto it = m_firstByTag.find(tag);
    return it == m_firstByTag.end() ? nullptr : &it->second;
}

HRESULT ShelfIndex::append(IPlayListBook *book, std::u16string_view tag, LoadRecord *record,
                           Entry **entry) {
    if (entry)
        *entry = nullptr;
    ComPtr<IPlayListBook> added;
    HRESULT hr = m_books->add(book, added.put());
    if (FAILED(hr))
        return hr;
    if (record)
        record->bookAdded(this, book);
    auto [it, first] =
        m_firstByTag.emplace(std::u16string(tag), Entry{ComPtr<IPlayListBook>(book), {}});
    if (entry && first)
        *entry = &it->second;
    return S_OK;
}

HRESULT ShelfIndex::remove(IPlayListBook *book) {
    ComPtr<IPlayListBook> next;
    HRESULT hr = m_books->remove(book, next.put());
    if (FAILED(hr))
        return hr;
    return build();
}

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
    if (!stacks || FAILED(hr = stacks->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListStack> stack;
        if (FAILED(hr = stacks->get_item(i, stack.put())))
            return hr;
        std::u16string tag;
        if (!stack || FAILED(kivVJModule::tagName(stack.get(), &tag)))
            continue;
        m_stacks.emplace(std::move(tag), std::move(stack));
    }
    return S_OK;
}

IPlayListStack *Loader::stack(std::u16string_view typeName) const {
    auto it = m_stacks.find(std::u16string(typeName));
    return it == m_stacks.end() ? nullptr : it->second.get();
}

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
    if (FAILED(hr = created->build()))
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
        if (!loaded)
            read = nullptr;
        it = m_emptyBooks.emplace(path, std::move(read)).first;
    }
    if (!it->second)
        return S_OK;
    return it->second->clone(nullptr, connection->put());
}

Loader::TypeParts &Loader::typeParts(_VJPLCreationParameter *description) {
    TypeParts &parts = m_types[description];
    if (!parts.description)
        parts.description = description;
    return parts;
}

HRESULT Loader::bookRows(ShelfIndex::Entry &entry, std::u16string_view chapterName,
                         IPlayListRows **rows) {
    *rows = nullptr;
    if (entry.rows.empty() && m_madeBook && entry.book == m_madeBook) {
        entry.rows = std::move(m_madeRows);
        entry.allChapters = true;
        m_madeBook = nullptr;
        m_madeRows.clear();
    }
    for (const auto &[name, list] : entry.rows)
        if (name == chapterName) {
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
    entry.rows.emplace_back(chapterName, std::move(list));
    return S_OK;
}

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
        if (std::none_of(m_madeRows.begin(), m_madeRows.end(),
                         [&](const auto &made) { return made.first == tag; }))
            m_madeRows.emplace_back(tag, std::move(list));
    }
    m_madeBook = book;
}

} // namespace kiv::vj
