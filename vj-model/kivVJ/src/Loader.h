// The state of loading book files into a library: its stacks by type name,
// an index of the books of each shelf by tag, and the record of what one
// book's load added, so that a load that fails half-way leaves nothing of
// that book behind.
#pragma once

#include "Common.h"

#include <memory>
#include <unordered_map>

namespace kiv::vj {

class LoadRecord;

// The books of one shelf by tag: for each tag the first book that carries
// it, as a named map of the shelf would find it. Books added through the
// index keep it current, so looking a tag up never walks the shelf.
class ShelfIndex {
  public:
    explicit ShelfIndex(ComPtr<IPlayListShelf> shelf) : m_shelf(std::move(shelf)) {}
    HRESULT build();
    IPlayListBook *find(std::u16string_view tag) const;
    // Appends the book to the shelf, noting it in `record` when given.
    HRESULT append(IPlayListBook *book, std::u16string_view tag, LoadRecord *record);
    // Takes the book out of the shelf again.
    HRESULT remove(IPlayListBook *book);

  private:
    ComPtr<IPlayListShelf> m_shelf;
    ComPtr<IPlayListBooks> m_books;
    // Looked up by view: a tag read from a row needs no string of its own.
    struct TagHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view tag) const {
            return std::hash<std::u16string_view>{}(tag);
        }
    };
    std::unordered_map<std::u16string, ComPtr<IPlayListBook>, TagHash, std::equal_to<>>
        m_firstByTag;
};

// What one book's load added to the tree.
class LoadRecord {
  public:
    void bookAdded(ShelfIndex *shelf, IPlayListBook *book) { m_books.push_back({shelf, book}); }
    void rowAdded(IPlayListRows *rows, IPlayListRow *row) { m_rows.push_back({rows, row}); }
    // Takes everything out again, latest first.
    void undo();

  private:
    struct AddedBook {
        ShelfIndex *shelf;
        ComPtr<IPlayListBook> book;
    };
    struct AddedRow {
        ComPtr<IPlayListRows> rows;
        ComPtr<IPlayListRow> row;
    };
    std::vector<AddedBook> m_books;
    std::vector<AddedRow> m_rows;
};

class Loader {
  public:
    explicit Loader(ComPtr<IPlayListLibrary> library) : m_library(std::move(library)) {}
    // Reads the library's stacks and its record database factory.
    HRESULT init();

    IPlayListLibrary *library() const { return m_library.get(); }
    // Null when the library has no data factory.
    ITrove *factory() const { return m_factory.get(); }
    // The first stack tagged `typeName`, or null.
    IPlayListStack *stack(std::u16string_view typeName) const;
    // The index of the stack's shelf `shelfName`; null when there is none.
    HRESULT shelf(IPlayListStack *stack, std::u16string_view shelfName, ShelfIndex **index);

    // The record of the book being loaded, or null.
    LoadRecord *record() const { return m_record; }
    void setRecord(LoadRecord *record) { m_record = record; }

    // A connection over a document of its own holding the empty book file
    // `path`. The file is read once per build and copied for each book: a
    // library over many authors and genres makes hundreds of such books.
    // Null when the file does not load.
    HRESULT emptyBook(const std::u16string &path, ComPtr<IKWBConnection> *connection);

    // The rows list of the first chapter tagged `chapterName` of a book the
    // build holds, looked up once per book and name: a classification book
    // takes rows from many albums. Null when the book has no such chapter.
    // The chapters of a book must not change while the build runs.
    HRESULT bookRows(IPlayListBook *book, std::u16string_view chapterName, IPlayListRows **rows);

  private:
    ComPtr<IPlayListLibrary> m_library;
    ComPtr<ITrove> m_factory;
    std::unordered_map<std::u16string, ComPtr<IPlayListStack>> m_stacks;
    std::unordered_map<IPlayListStack *,
                       std::unordered_map<std::u16string, std::unique_ptr<ShelfIndex>>>
        m_shelves;
    LoadRecord *m_record = nullptr;
    std::unordered_map<std::u16string, ComPtr<IKWBConnection>> m_emptyBooks;
    struct BookChapters {
        // Held so that the book's address names no other book while the
        // build runs.
        ComPtr<IPlayListBook> book;
        std::vector<std::pair<std::u16string, ComPtr<IPlayListRows>>> rows;
    };
    std::unordered_map<IPlayListBook *, BookChapters> m_bookChapters;
};

} // namespace kiv::vj
