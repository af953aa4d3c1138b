/*
 * Reads the playlist tree through its COM interfaces and hands back plain vectors, strings and
 * smart pointers. The helpers follow the levels of the tree: stacks of a library, a named shelf of
 * a stack, books of a shelf, and field values from the rows of a chapter. Failed calls throw
 * through check(), while a missing collection gives an empty or null result.
 */
#include "playlistops/LibraryNodes.h"

#include "kivcom/com.h"
#include "kivtext/text.h"

#include <algorithm>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace kiv::playlistops {

std::string tagNameOf(IPlayListNode *node) {
    Bstr name;
    check(node->get_tagName(name.put()));
    return name.utf8();
}

// Gives the order of the node's tag name against a UTF-8 name, as std::string::compare would. Only
// the sign counts, since the fallback may return values other than -1, 0 and 1. Plain ASCII tags
// are compared in place, without a conversion to UTF-8.
int compareTagName(IPlayListNode *node, std::string_view name) {
    Bstr tag;
    check(node->get_tagName(tag.put()));
    const std::u16string_view wide = tag.view();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // One UTF-16 unit no longer matches one UTF-8 byte from 0x80 on, so such a tag is
        // converted as a whole.
        if (wide[i] >= 0x80)
            return tag.utf8().compare(name);
    }
    const std::size_t common = std::min(wide.size(), name.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned ours = wide[i];
        // Without the cast a byte from 0x80 on could turn negative where char is signed, and then
        // widen to a huge number.
        const unsigned theirs = static_cast<unsigned char>(name[i]);
        if (ours != theirs)
            return ours < theirs ? -1 : 1;
    }
    // With equal beginnings the shorter one sorts first: tag "ab" against name "abc" gives -1.
    return wide.size() < name.size() ? -1 : wide.size() > name.size() ? 1 : 0;
}

std::vector<ComPtr<IPlayListStack>> stacksOf(IPlayListLibrary *library) {
    std::vector<ComPtr<IPlayListStack>> result;
    ComPtr<IPlayListStacks> stacks;
    check(library->get_stacks(stacks.put()));
    LONG count = 0;
    if (stacks)
        check(stacks->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListStack> stack;
        check(stacks->get_item(i, stack.put()));
        // Empty entries are skipped, so an index in the result need not match the index in the
        // collection.
        if (stack)
            result.push_back(std::move(stack));
    }
    return result;
}

ComPtr<IPlayListShelf> shelfOf(IPlayListLibrary *library, IPlayListStack *stack,
                               std::string_view name) {
    ComPtr<IPlayListShelves> shelves;
    check(stack->get_shelves(shelves.put()));
    if (!shelves)
        return nullptr;
    ComPtr<IPlayListNamedNodeMap> map;
    // The map is built over the shelves so that the shelf can be looked up by name instead of by
    // walking the collection.
    check(library->createNamedNodeMap(shelves.get(), map.put()));
    if (!map)
        return nullptr;
    ComPtr<IPlayListNode> node;
    check(map->getNamedItem(Bstr::fromUtf8(name), node.put()));
    return node.as<IPlayListShelf>();
}

std::vector<ComPtr<IPlayListBook>> booksOf(IPlayListShelf *shelf) {
    std::vector<ComPtr<IPlayListBook>> result;
    ComPtr<IPlayListBooks> books;
    check(shelf->get_books(books.put()));
    LONG count = 0;
    if (books)
        check(books->get_count(&count));
    result.reserve(std::size_t(count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> book;
        check(books->get_item(i, book.put()));
        if (book)
            result.push_back(std::move(book));
    }
    return result;
}

// Returns one flat list, row by row and in the order of positions within a row. Rows without a
// record or fields add nothing: with positions {2, 5} and three rows, the second lacking a record,
// the result has four values. An index therefore cannot be turned back into a row number.
std::vector<std::string> fieldValues(IPlayListChapter *chapter, const std::vector<int> &positions,
                                     ITrove *database) {
    std::vector<std::string> values;
    ComPtr<IKWBRecordFieldView> view;
    // With a database whose mapper offers the field view, values are read through that one view;
    // otherwise each value goes through its own field object.
    if (database) {
        ComPtr<IKWBRecordMapper> mapper;
        check(database->createRecordMapper(nullptr, mapper.put()));
        view = mapper.as<IKWBRecordFieldView>();
    }
    ComPtr<IPlayListRows> rows;
    check(chapter->get_rows(rows.put()));
    LONG count = 0;
    if (rows)
        check(rows->get_count(&count));
    values.reserve(std::size_t(std::max<LONG>(count, 0)) * positions.size());
    // Both buffers are shared by all the view calls, so each value is converted to a string of its
    // own before the next call.
    Bstr holder;
    std::u16string ascii;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        check(rows->get_item(i, row.put()));
        if (!row)
            continue;
        ComPtr<IDispatch> object;
        check(row->get_record(object.put()));
        auto record = object.as<IKWBRecord>();
        // A row whose record has no fields gives no values, whichever way
        // they are read.
        ComPtr<IKWBFields> fields;
        if (record)
            check(record->get_fields(fields.put()));
        if (!fields)
            continue;
        for (int position : positions) {
            if (view) {
                std::u16string_view value;
                check(view->viewFieldValue(record.get(), position, &holder, &ascii, &value));
                values.push_back(kiv::text::utf16ToUtf8(value));
                continue;
            }
            ComPtr<IKWBField> field;
            check(fields->get_item(position, field.put()));
            // A missing field still adds a value, an empty one, which keeps the later positions of
            // the row in place.
            Bstr value;
            if (field)
                check(field->get_value(value.put()));
            values.push_back(value.utf8());
        }
    }
    return values;
}

} // namespace kiv::playlistops
