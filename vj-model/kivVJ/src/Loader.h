// The state of loading book files into a library: its stacks by type name,
// an index of the books of each shelf by tag, and the record of what one
// book's load added, so that a load that fails half-way leaves nothing of
// that book behind.
#pragma once

#include "Common.h"
#include "kivVJModule.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kiv::vj {

class LoadRecord;

// The books of one shelf by tag: for each tag the first book that carries
// it, as a named map of the shelf would find it. The shelf is read into the
// index when a tag is first looked up (a shelf that only takes books, as the
// path and title shelves of one imported album do, is never read); books
// added through the index keep it current after that, so looking a tag up
// never walks the shelf again.
class ShelfIndex {
  public:
    // The first book of a tag, and the rows lists of its chapters as the
    // build looked them up (see Loader::bookRows), kept beside the book so
    // that a row filed into it costs one lookup.
    struct Entry {
        ComPtr<IPlayListBook> book;
        // The chapter names are the loader's (Loader::chapterName): one
        // string per name for every book, compared by address.
        std::vector<std::pair<const std::u16string *, ComPtr<IPlayListRows>>> rows;
        // Whether `rows` holds every chapter of the book, so that a name not
        // there names no chapter.
        bool allChapters = false;
    };

    explicit ShelfIndex(ComPtr<IPlayListShelf> shelf) : m_shelf(std::move(shelf)) {}
    // Takes the shelf's books list; the books are read when first needed.
    HRESULT open();
    // The entry of the first book tagged `tag`, or null. It stays where it
    // is until the book leaves the index.
    HRESULT findEntry(std::u16string_view tag, Entry **entry);
    // Appends the book to the shelf, noting it in `record` when given. With
    // `entry`, that gets the book's entry, or null when an earlier book has
    // the tag.
    HRESULT append(IPlayListBook *book, std::u16string_view tag, LoadRecord *record,
                   Entry **entry = nullptr);
    // Takes the book out of the shelf again.
    HRESULT remove(IPlayListBook *book);

  private:
    // Reads every book of the shelf into the index.
    HRESULT build();
    // The entry of `tag`, made for `book` when the tag has none yet (null
    // then when it has one).
    Entry *add(std::u16string_view tag, ComPtr<IPlayListBook> book);
    const Entry *lookUp(std::u16string_view tag, std::size_t hash) const;
    void clear();

    ComPtr<IPlayListShelf> m_shelf;
    ComPtr<IPlayListBooks> m_books;
    // Whether the shelf's books have been read into the index.
    bool m_built = false;
    // The entries in the order their tags came; a deque keeps each where it
    // is as more come, and keeps them together.
    std::deque<Entry> m_entries;
    // Every tag one after the other: a lookup compares with text that lies
    // together instead of a string of each book's own.
    std::u16string m_tags;
    // An open table over the entries, at most half full: a tag's hash, its
    // place in m_tags and its entry (its index + 1; 0 for a free slot).
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t entry = 0;
        std::uint32_t length = 0;
        std::size_t offset = 0;
    };
    std::vector<Slot> m_slots;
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

    // The rows list of the first chapter tagged `chapterName` of the book of
    // a shelf entry, looked up once per book and name: a classification book
    // takes rows from many albums. Null when the book has no such chapter.
    // The chapters of a book must not change while the build runs.
    HRESULT bookRows(ShelfIndex::Entry &entry, std::u16string_view chapterName,
                     IPlayListRows **rows);
    // Notes the chapters of the empty book just made, so that bookRows
    // finds their rows lists without looking the book's chapters up. Only
    // the latest book is kept: a classification book is filed into right
    // after it is made.
    void emptyBookMade(
        IPlayListBook *book,
        std::initializer_list<std::pair<std::u16string_view, IPlayListChapter *>> chapters);

    // What the build reads of a list type's description once for all the
    // books of the type: the texts and schemas an empty book is made from,
    // and the mapper of its rows. Filled in by the playlist manager as it
    // first needs them.
    struct TypeParts {
        // Held so that the description's address names no other while the
        // build runs.
        ComPtr<_VJPLCreationParameter> description;
        bool emptyBookRead = false;
        std::u16string emptyResource;
        std::u16string parameterSchemaPath;
        std::u16string attributeSchemaPath;
        ComPtr<IKWBSchema> parameterSchema;
        ComPtr<IKWBSchema> attributeSchema;
        // The tags of an empty book's chapters, made once for all its books.
        Bstr parameterTag{u"parameter"};
        Bstr attributeTag{u"attribute"};
        // Null until a book of the type has been mapped.
        ComPtr<IKWBRecordMapper> mapper;
        ComPtr<IKWBRecordFieldAccess> access;
        ComPtr<IKWBRecordFieldView> view;
        LONG titlePosition = 0;
        LONG pathPosition = 0;
        // The keywords' positions, once read without fault.
        bool positionsRead = false;
        kivVJModule::KeywordPositions positions;
    };
    TypeParts &typeParts(_VJPLCreationParameter *description);

  private:
    // The loader's one string of the chapter name `name`; it lives as long
    // as the loader. A build asks for a handful of names.
    const std::u16string *chapterName(std::u16string_view name);

    ComPtr<IPlayListLibrary> m_library;
    ComPtr<ITrove> m_factory;
    std::unordered_map<std::u16string, ComPtr<IPlayListStack>> m_stacks;
    std::unordered_map<IPlayListStack *,
                       std::unordered_map<std::u16string, std::unique_ptr<ShelfIndex>>>
        m_shelves;
    LoadRecord *m_record = nullptr;
    std::unordered_map<std::u16string, ComPtr<IKWBConnection>> m_emptyBooks;
    std::unordered_map<_VJPLCreationParameter *, TypeParts> m_types;
    // The latest empty book made and the rows lists of its chapters by tag.
    ComPtr<IPlayListBook> m_madeBook;
    std::vector<std::pair<const std::u16string *, ComPtr<IPlayListRows>>> m_madeRows;
    // The chapter names the build has asked for, each once (chapterName).
    std::deque<std::u16string> m_chapterNames;
};

} // namespace kiv::vj
