// The module functions of the library, shared by the playlist manager, the
// utilities, the file resources and the MOP-to-MOML translator; and the small
// tree helpers they stand on.
#pragma once

#include "Common.h"

#include <span>

struct _MOPListParameters;
struct _MOPListTargets;

namespace kiv::vj::kivVJModule {

// ---- texts ----------------------------------------------------------------------

inline bool isNothing(IUnknown *object) {
    return object == nullptr;
}
// Every "/" turned into "\".
std::u16string toBackslashPath(std::u16string_view text);
// Empty for an empty text; else the text ending in "\".
std::u16string appendBackslash(std::u16string_view text);
// One pair of enclosing double quotes removed from a text longer than two
// characters.
std::u16string unquoteText(std::u16string_view text);
// A text that starts with a blank, enclosed in double quotes; so a file name
// with a leading blank survives in a "path" attribute.
std::u16string quoteIfLeadingBlank(std::u16string_view text);

// ---- keyword positions --------------------------------------------------------------

// Keyword i of a list type sits in the value field 2*i+1 of a row record.
class KeywordPositions {
  public:
    // 0 when the keyword is not in the list (keys compared without case).
    LONG position(std::u16string_view keyword) const;
    bool contains(std::u16string_view keyword) const { return position(keyword) != 0; }
    std::size_t size() const { return m_positions.size(); }

  private:
    friend HRESULT getKeywordPositions(IKWBRecordMapKeys *, KeywordPositions *);
    std::unordered_map<std::u16string, LONG> m_positions;
};

// Fails for a null list and for a key text that occurs twice.
HRESULT getKeywordPositions(IKWBRecordMapKeys *keywords, KeywordPositions *positions);
// The key texts of a list, in order; fails for a null list.
HRESULT keywordTexts(IKWBRecordMapKeys *keywords, std::vector<std::u16string> *texts);

// ---- records ----------------------------------------------------------------------

// Every field of `destination` takes the value of the source field at its
// position, or an empty text where the source has no such field. False when
// either record is null.
HRESULT copyRecordFields(IKWBRecord *destination, IKWBRecord *source, bool *result);

// Field `position` of a record; fails when the record has no such field.
HRESULT fieldAt(IKWBRecord *record, LONG position, ComPtr<IKWBField> *field);
HRESULT fieldValue(IKWBRecord *record, LONG position, std::u16string *value);
HRESULT setFieldValue(IKWBRecord *record, LONG position, std::u16string_view value);
// The same through `access` (a mapper's), with no field object made; null
// `access` goes through the field object.
HRESULT fieldValue(IKWBRecordFieldAccess *access, IKWBRecord *record, LONG position, Bstr *value);
HRESULT setFieldValue(IKWBRecordFieldAccess *access, IKWBRecord *record, LONG position, BSTR value);
// The values of a record's fields in field order (null where there is no
// field object).
HRESULT recordValues(IKWBRecord *record, std::vector<Bstr> *values);
// Puts `values` into the record's fields of the same index, for as many as
// both have (with `everyField`, a field past the values as empty): a value
// only where the field reads otherwise. With `readsEmpty` (every field of
// the record reads empty) empty values are passed over and the others put
// unread.
HRESULT putRecordValues(IKWBRecord *record, const std::vector<Bstr> &values, bool everyField,
                        bool readsEmpty = false);
// The field objects of a record in field order (null where it hands out
// none), fetched once for a record that takes the values of row after row.
HRESULT recordFieldObjects(IKWBRecord *record, std::vector<ComPtr<IKWBField>> *fields);
// putRecordValues with `everyField` over field objects fetched before.
HRESULT putFieldValues(const std::vector<ComPtr<IKWBField>> &fields,
                       const std::vector<Bstr> &values);
// The record a row holds; fails when it holds none.
HRESULT rowRecord(IPlayListRow *row, ComPtr<IKWBRecord> *record);

// ---- the tree ------------------------------------------------------------------------

HRESULT tagName(IPlayListNode *node, std::u16string *tag);
// The first node of `list` tagged `tag`, the one a named node map of the
// library gives; null (S_OK) when there is none.
HRESULT namedNode(IPlayListLibrary *library, IPlayListNodeList *list, std::u16string_view tag,
                  ComPtr<IPlayListNode> *node);
// The chapter of a book tagged `tag`, or null: the one a named node map of
// the book's chapters gives.
HRESULT namedChapter(IPlayListLibrary *library, IPlayListBook *book, std::u16string_view tag,
                     ComPtr<IPlayListChapter> *chapter);
// namedChapter for each of `tags` at once: chapters[i] for tags[i], from one
// walk over the chapters.
HRESULT namedChapters(IPlayListLibrary *library, IPlayListBook *book,
                      std::span<const std::u16string_view> tags,
                      ComPtr<IPlayListChapter> *chapters);
HRESULT chapterRows(IPlayListChapter *chapter, ComPtr<IPlayListRows> *rows);
HRESULT rowCount(IPlayListChapter *chapter, LONG *count);

// The first row of an "attribute" chapter keyed `key` (exact comparison) and
// its value field; both null when there is none.
HRESULT findAttributeRow(IPlayListChapter *chapter, std::u16string_view key,
                         ComPtr<IPlayListRow> *row, ComPtr<IKWBField> *field);
// The value of the attribute `key` of an "attribute" chapter: the value
// field of its first row whose key field reads `key` (exact comparison), or
// null.
HRESULT attributeField(IPlayListChapter *chapter, std::u16string_view key,
                       ComPtr<IKWBField> *field);
// A new attribute row appended to the chapter, keyed `key`; its value field.
HRESULT createAttributeField(IPlayListBook *book, IPlayListChapter *chapter,
                             std::u16string_view key, ComPtr<IKWBField> *field);
// The attribute's value field, made when missing.
HRESULT ensureAttributeField(IPlayListBook *book, IPlayListChapter *chapter,
                             std::u16string_view key, ComPtr<IKWBField> *field);

struct BookAttributes {
    std::u16string path;
    std::u16string type;
    std::u16string title;
};
// Reads "path", "type" and "title" of the book's "attribute" chapter, in
// this order; false at the first one missing. Fails when the book has no
// "attribute" chapter.
HRESULT getBookAttributes(BookAttributes *attributes, IPlayListLibrary *library,
                          IPlayListBook *book, bool *result);

// Debug lines describing the book's first row, each starting with `prefix`.
void dumpBook(std::u16string_view prefix, IPlayListBook *book, IKivLogger *logger);
// The same dump of `count` rows of which the first holds `first`.
void dumpRows(std::u16string_view prefix, LONG count, const std::vector<Bstr> *first,
              IKivLogger *logger);

// ---- the translators ------------------------------------------------

// The kind of a playlist node, read by QueryInterface for the six node
// interfaces (the runtime has no type information).
enum class NodeKind { None, Library, Stack, Shelf, Book, Chapter, Row };
NodeKind nodeKind(IUnknown *node);
// "IPlayListLibrary", "IPlayListStack", "IPlayListShelf", "IPlayListBook",
// "IPlayListChapter", "IPlayListRow"; empty for None.
std::u16string_view kindName(NodeKind kind);
// kindName folded (foldKey), as keyed lists file it.
const std::u16string &foldedKindName(NodeKind kind);
// The type name of a node: kindName(nodeKind(node)); empty for null or an
// object that is no playlist node.
inline std::u16string_view typeName(IUnknown *node) {
    return kindName(nodeKind(node));
}

// The number at the start of a record text (kivtext/values.h); a number
// outside the 32-bit range fails with DISP_E_OVERFLOW and error information
// naming `source`.
HRESULT numberOf(std::u16string_view text, LONG *value, const char16_t *source,
                 REFIID iid = GUID_NULL);
// Texts inserted into MOML: element text, attribute value.
std::u16string escapeText(std::u16string_view text);
std::u16string escapeAttribute(std::u16string_view text);

// The library and target list resolved into a position (the
// result kept equal to the path from the library to the current node): null
// for a null library or list, for "clear" anywhere and for operations
// without a previous position. Fails for operations on an empty previous
// list and for an index outside the 32-bit range.
// Key lookups among the children of a node, remembered for the length of one
// translator operation (the tree does not change while one runs): the child
// of a list tagged exactly `key`, the first such child as a named node map
// of the list answers it; null when there is none.
class TargetLookups {
  public:
    HRESULT childByKey(IPlayListNodeList *list, BSTR key, ComPtr<IPlayListNode> *child);

  private:
    struct Entry {
        ComPtr<IPlayListNodeList> list;
        std::u16string key;
        ComPtr<IPlayListNode> child;
    };
    std::vector<Entry> m_entries;
};

// `complete`, when given, tells whether the walk reached what the last
// target names (false when a key or index named nothing, or the walk stopped
// at a node without children before its last target); the slot rebuild
// takes an incomplete walk for a stored text that no longer
// resolves.
HRESULT resolveTargets(IPlayListLibrary *library, _MOPListTargets *targets,
                       _playListTargets *previous, ComPtr<_playListTargets> *result,
                       bool *complete = nullptr, TargetLookups *lookups = nullptr);
// True when a target is an operation; false for null.
HRESULT hasOperationTarget(_MOPListTargets *targets, bool *result);
// The keys of a method's parameters in their order; a null parameter gives
// an empty key, a null list none.
HRESULT parameterKeys(_MOPListParameters *parameters, std::vector<Bstr> *keys);
// The tag name of the list's stack node (the list type); empty for null or
// a list without a stack.
HRESULT getTargetsTypeName(_playListTargets *list, std::u16string *typeName);
// The node one level up, taken from the list by kind; null for the library,
// for nodes of no known kind, null arguments and a list without that kind.
HRESULT getParentTarget(IPlayListNode *node, _playListTargets *list, ComPtr<IPlayListNode> *parent);
// The node of the list stored under a kind; null when absent or the list is null.
HRESULT targetOfKind(_playListTargets *list, NodeKind kind, ComPtr<IPlayListNode> *node);

// The position of a keyword in the map of a list type: -1 when the maps,
// the map or the keyword are missing.
HRESULT keywordPosition(_VJPLNamedParameterMaps *maps, std::u16string_view listType,
                        std::u16string_view keyword, LONG *position);
// The value of field `position` of a row's record; fails for a missing
// record or field (so for -1).
HRESULT rowFieldValue(IPlayListRow *row, LONG position, std::u16string *value);

} // namespace kiv::vj::kivVJModule
