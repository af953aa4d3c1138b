/*
 * Helpers that walk from a playlist book through chapters, rows and records down to single fields,
 * and read, write, copy or log what they find. Most of them report a null object on that path as
 * an E_POINTER failure with a message, while a search that merely finds nothing succeeds and
 * leaves its output null, so callers have to test both. Fields are addressed by position;
 * getKeywordPositions supplies positions for keywords, and attribute rows keep their key in field
 * 0 and their value in field 1. The dump functions go the same way but carry on past failures,
 * logging what they could reach.
 */
#include "kivVJModule.h"

#include <memory>

namespace kiv::vj::kivVJModule {

namespace {
constexpr const char16_t *Source = u"kivVJ.kivVJModule";

HRESULT missing(std::u16string_view what) {
    return failure(E_POINTER, what, Source);
}
} // namespace

std::u16string toBackslashPath(std::u16string_view text) {
    std::u16string path(text);
    for (char16_t &c : path)
        if (c == u'/')
            c = u'\\';
    return path;
}

std::u16string appendBackslash(std::u16string_view text) {
    std::u16string result(text);
    // Empty text stays empty, so that no path does not turn into the root. A trailing forward
    // slash is not taken for a separator, so mixed paths should go through toBackslashPath first.
    if (!result.empty() && result.back() != u'\\')
        result += u'\\';
    return result;
}

std::u16string unquoteText(std::u16string_view text) {
    // The length test leaves a bare pair of quotes as it is; three characters is the shortest text
    // that is stripped. Only one outer pair goes, and inner quotes are untouched.
    if (text.size() > 2 && text.front() == u'"' && text.back() == u'"')
        return std::u16string(text.substr(1, text.size() - 2));
    return std::u16string(text);
}

std::u16string quoteIfLeadingBlank(std::u16string_view text) {
    // The quotes keep a leading blank from being lost, and unquoteText takes them off again: a
    // single blank becomes three characters and comes back as one blank. Other text passes
    // unchanged, even if it already has quotes.
    if (!text.empty() && text.front() == u' ')
        return u"\"" + std::u16string(text) + u"\"";
    return std::u16string(text);
}

LONG KeywordPositions::position(std::u16string_view keyword) const {
    auto it = m_positions.find(foldKey(keyword));
    // Stored positions start at 1, so 0 can only mean that the keyword is not in the map.
    return it == m_positions.end() ? 0 : it->second;
}

HRESULT keywordTexts(IKWBRecordMapKeys *keywords, std::vector<std::u16string> *texts) {
    texts->clear();
    if (!keywords)
        return missing(u"キーワードの一覧がありません。");
    LONG count = 0;
    HRESULT hr = keywords->get_count(&count);
    if (FAILED(hr))
        return hr;
    // A negative count would become a huge size when converted, so it reserves nothing; the loop
    // then does not run either.
    texts->reserve(std::size_t(count > 0 ? count : 0));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordMapKey> key;
        hr = keywords->get_item(i, key.put());
        if (FAILED(hr))
            return hr;
        if (!key)
            return missing(u"キーワードがありません。");
        Bstr value;
        hr = key->get_value(value.put());
        if (FAILED(hr))
            return hr;
        texts->push_back(value.str());
    }
    return S_OK;
}

HRESULT getKeywordPositions(IKWBRecordMapKeys *keywords, KeywordPositions *positions) {
    // Emptied before the keywords are read, so a failure leaves no positions from an earlier call.
    positions->m_positions.clear();
    std::vector<std::u16string> texts;
    HRESULT hr = keywordTexts(keywords, &texts);
    if (FAILED(hr))
        return hr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Keyword i belongs to field 2i + 1, so the first three keywords get 1, 3 and 5. Keywords
        // that fold to the same key are refused, and the map is emptied so that no half-filled one
        // is left behind.
        if (!positions->m_positions.emplace(foldKey(texts[i]), LONG(2 * i + 1)).second) {
            positions->m_positions.clear();
            return failure(E_INVALIDARG, u"キーワード " + texts[i] + u" が重複しています。",
                           Source);
        }
    }
    return S_OK;
}

HRESULT fieldAt(IKWBRecord *record, LONG position, ComPtr<IKWBField> *field) {
    *field = nullptr;
    if (!record)
        return missing(u"レコードがありません。");
    ComPtr<IKWBFields> fields;
    HRESULT hr = record->get_fields(fields.put());
    if (FAILED(hr))
        return hr;
    if (!fields)
        return missing(u"レコードにフィールドがありません。");
    // The position is not checked here; the field list decides what an out-of-range one gives. A
    // null field counts as a failure, so callers may use the field without a test once this
    // succeeds.
    hr = fields->get_item(position, field->put());
    if (FAILED(hr))
        return hr;
    if (!*field)
        return missing(u"フィールド " + toUtf16(std::to_string(position)) + u" がありません。");
    return S_OK;
}

HRESULT fieldValue(IKWBRecord *record, LONG position, std::u16string *value) {
    ComPtr<IKWBField> field;
    HRESULT hr = fieldAt(record, position, &field);
    if (FAILED(hr))
        return hr;
    Bstr text;
    hr = field->get_value(text.put());
    // The caller's text is replaced only on success and keeps its old content otherwise.
    if (SUCCEEDED(hr))
        *value = text.str();
    return hr;
}

HRESULT setFieldValue(IKWBRecord *record, LONG position, std::u16string_view value) {
    ComPtr<IKWBField> field;
    HRESULT hr = fieldAt(record, position, &field);
    if (FAILED(hr))
        return hr;
    return field->put_value(Bstr(value));
}

namespace {

HRESULT missingField(LONG position) {
    return missing(u"フィールド " + toUtf16(std::to_string(position)) + u" がありません。");
}

} // namespace

HRESULT fieldValue(IKWBRecordFieldAccess *access, IKWBRecord *record, LONG position, Bstr *value) {
    // Without an access object the value is read through the field object. A null record takes
    // this way too, because fieldAt then reports it as missing.
    if (!access || !record) {
        ComPtr<IKWBField> field;
        HRESULT hr = fieldAt(record, position, &field);
        return FAILED(hr) ? hr : field->get_value(value->put());
    }
    HRESULT hr = access->fieldValue(record, position, value->put());
    // S_FALSE is a success code that FAILED would let through. Here it means the record has no
    // such field, and it is turned into the same failure that fieldAt gives.
    return hr == S_FALSE ? missingField(position) : hr;
}

HRESULT setFieldValue(IKWBRecordFieldAccess *access, IKWBRecord *record, LONG position,
                      BSTR value) {
    // Mirrors the reading overload: the field object serves when there is no access object, and
    // S_FALSE becomes the missing-field failure.
    if (!access || !record) {
        ComPtr<IKWBField> field;
        HRESULT hr = fieldAt(record, position, &field);
        return FAILED(hr) ? hr : field->put_value(value);
    }
    HRESULT hr = access->putFieldValue(record, position, value);
    return hr == S_FALSE ? missingField(position) : hr;
}

namespace {

// The fields of a record and their count; failing without either.
HRESULT recordFields(IKWBRecord *record, ComPtr<IKWBFields> *fields, LONG *count) {
    if (!record)
        return missing(u"レコードがありません。");
    HRESULT hr = record->get_fields(fields->put());
    // The order matters: the list is tested for null before its count is asked for. The return
    // then tells a failed call, whose own code is passed on, from a call that succeeded without a
    // list.
    if (FAILED(hr) || !*fields || FAILED(hr = (*fields)->get_count(count)))
        return FAILED(hr) ? hr : missing(u"レコードにフィールドがありません。");
    return S_OK;
}

} // namespace

HRESULT recordValues(IKWBRecord *record, std::vector<Bstr> *values) {
    values->clear();
    ComPtr<IKWBFields> fields;
    LONG count = 0;
    HRESULT hr = recordFields(record, &fields, &count);
    if (FAILED(hr))
        return hr;
    // Sized up front so that index j is always field j. A null field leaves its entry unset, and
    // after a failure the vector still has its full size, with the entries from that point on
    // unread.
    values->resize(std::size_t(count));
    for (LONG j = 0; j < count; ++j) {
        ComPtr<IKWBField> field;
        if (FAILED(hr = fields->get_item(j, field.put())))
            return hr;
        if (field && FAILED(hr = field->get_value((*values)[std::size_t(j)].put())))
            return hr;
    }
    return S_OK;
}

namespace {

// One value of putRecordValues into its field.
HRESULT putValue(IKWBField *field, const Bstr &value, bool readsEmpty) {
    // Reading is cheaper than writing: a record that serves row after row
    // mostly holds the same keys in the same places.
    if (!readsEmpty) {
        Bstr current;
        HRESULT hr = field->get_value(current.put());
        if (FAILED(hr))
            return hr;
        if (current.view() == value.view())
            return S_OK;
    }
    return field->put_value(value.get());
}

// Value `j`, or `empty` past the values.
const Bstr &valueAt(const std::vector<Bstr> &values, LONG j, const Bstr &empty) {
    // Returns a reference, so `empty` has to outlive its use; callers keep it in a local next to
    // their loop.
    return std::size_t(j) < values.size() ? values[std::size_t(j)] : empty;
}

} // namespace

HRESULT putRecordValues(IKWBRecord *record, const std::vector<Bstr> &values, bool everyField,
                        bool readsEmpty) {
    ComPtr<IKWBFields> fields;
    LONG count = 0;
    HRESULT hr = recordFields(record, &fields, &count);
    if (FAILED(hr))
        return hr;
    // With 5 fields and 3 values, everyField goes through all 5 and treats the last two values as
    // empty, while otherwise only the first 3 are touched. Values beyond the field count are
    // dropped.
    const LONG end = everyField ? count : std::min(count, LONG(values.size()));
    const Bstr empty(u"");
    for (LONG j = 0; j < end; ++j) {
        const Bstr &value = valueAt(values, j, empty);
        // readsEmpty is the caller's promise that the fields hold nothing yet. Given for a record
        // that is already filled, it would leave old text standing wherever the new value is
        // empty.
        if (value.length() == 0 && readsEmpty)
            continue;
        ComPtr<IKWBField> field;
        if (FAILED(hr = fields->get_item(j, field.put())))
            return hr;
        if (field && FAILED(hr = putValue(field.get(), value, readsEmpty)))
            return hr;
    }
    return S_OK;
}

// Collects the field objects, indexed by position, so that putFieldValues can fill the same record
// again without fetching them each time. A null field is kept as null to hold its place.
HRESULT recordFieldObjects(IKWBRecord *record, std::vector<ComPtr<IKWBField>> *objects) {
    objects->clear();
    ComPtr<IKWBFields> fields;
    LONG count = 0;
    HRESULT hr = recordFields(record, &fields, &count);
    if (FAILED(hr))
        return hr;
    objects->resize(std::size_t(count));
    for (LONG j = 0; j < count; ++j)
        if (FAILED(hr = fields->get_item(j, (*objects)[std::size_t(j)].put())))
            return hr;
    return S_OK;
}

HRESULT putFieldValues(const std::vector<ComPtr<IKWBField>> &fields,
                       const std::vector<Bstr> &values) {
    const Bstr empty(u"");
    for (std::size_t j = 0; j < fields.size(); ++j) {
        if (!fields[j])
            continue;
        // Fields past the end of the values are written as empty, so nothing stays from the
        // previous row. What the fields hold is not known here, hence the comparison before each
        // write.
        if (HRESULT hr = putValue(fields[j].get(), valueAt(values, LONG(j), empty), false);
            FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT rowRecord(IPlayListRow *row, ComPtr<IKWBRecord> *record) {
    *record = nullptr;
    if (!row)
        return missing(u"行がありません。");
    ComPtr<IDispatch> held;
    HRESULT hr = row->get_record(held.put());
    if (FAILED(hr))
        return hr;
    *record = held.as<IKWBRecord>();
    // The row hands out a plain IDispatch. One that does not offer IKWBRecord is reported just
    // like a row without a record.
    return *record ? S_OK : missing(u"行にレコードがありません。");
}

HRESULT copyRecordFields(IKWBRecord *destination, IKWBRecord *source, bool *result) {
    *result = false;
    // A null record on either side is no failure; the false result tells the caller that nothing
    // was copied.
    if (!destination || !source)
        return S_OK;
    ComPtr<IKWBFields> to;
    ComPtr<IKWBFields> from;
    HRESULT hr = destination->get_fields(to.put());
    if (SUCCEEDED(hr))
        hr = source->get_fields(from.put());
    if (FAILED(hr))
        return hr;
    if (!to || !from)
        return missing(u"レコードにフィールドがありません。");
    LONG toCount = 0;
    LONG fromCount = 0;
    if (FAILED(hr = to->get_count(&toCount)) || FAILED(hr = from->get_count(&fromCount)))
        return hr;
    // The destination sets the length. With 4 fields there and 2 in the source, fields 2 and 3 are
    // overwritten with empty text; surplus source fields are ignored. A failure part way leaves
    // the earlier fields already overwritten and the result false.
    for (LONG i = 0; i < toCount; ++i) {
        Bstr value = Bstr::fromUtf8("");
        if (i < fromCount) {
            ComPtr<IKWBField> field;
            if (FAILED(hr = from->get_item(i, field.put())))
                return hr;
            if (field && FAILED(hr = field->get_value(value.put())))
                return hr;
        }
        ComPtr<IKWBField> field;
        if (FAILED(hr = to->get_item(i, field.put())))
            return hr;
        if (field && FAILED(hr = field->put_value(value)))
            return hr;
    }
    *result = true;
    return S_OK;
}

HRESULT tagName(IPlayListNode *node, std::u16string *tag) {
    if (!node)
        return missing(u"ノードがありません。");
    Bstr text;
    HRESULT hr = node->get_tagName(text.put());
    if (SUCCEEDED(hr))
        *tag = text.str();
    return hr;
}

namespace {

// What the library's named node map of `list` gives for each of `tags`: the
// first member of that tag, compared exactly; a member that cannot be read,
// or whose tag cannot, is passed over. The list is walked once, up to the
// last member it takes, and no map is made.
// take(t, member) is called with the member for tags[t].
template <typename Take>
void firstOfEachTag(IPlayListNodeList *list, std::span<const std::u16string_view> tags, Take take) {
    // Up to 8 tags use the array on the stack and only longer lists allocate. `many` is declared
    // out here because it has to own the buffer for as long as `found` points to it.
    bool few[8] = {};
    std::unique_ptr<bool[]> many;
    bool *found =
        tags.size() <= std::size(few) ? few : (many = std::make_unique<bool[]>(tags.size())).get();
    std::size_t left = tags.size();
    LONG count = 0;
    list->get_count(&count);
    for (LONG i = 0; i < count && left > 0; ++i) {
        ComPtr<IPlayListNode> member;
        if (FAILED(list->get_item(i, member.put())) || !member)
            continue;
        Bstr name;
        if (FAILED(member->get_tagName(name.put())))
            continue;
        const std::u16string_view tag = kiv::com::bstrView(name.get());
        // The search goes on after a match, so a tag listed twice gets the same member in both
        // places, and `left` drops once for each.
        for (std::size_t t = 0; t < tags.size(); ++t) {
            if (found[t] || tags[t] != tag)
                continue;
            found[t] = true;
            --left;
            take(t, member);
        }
    }
}

} // namespace

HRESULT namedNode(IPlayListLibrary *library, IPlayListNodeList *list, std::u16string_view tag,
                  ComPtr<IPlayListNode> *node) {
    *node = nullptr;
    if (!library || !list)
        return missing(u"ライブラリまたはノードの一覧がありません。");
    // A tag that no member carries still ends in S_OK with a null node, so the return code alone
    // does not tell whether something was found.
    firstOfEachTag(list, std::span(&tag, 1),
                   [&](std::size_t, const ComPtr<IPlayListNode> &member) { *node = member; });
    return S_OK;
}

HRESULT namedChapter(IPlayListLibrary *library, IPlayListBook *book, std::u16string_view tag,
                     ComPtr<IPlayListChapter> *chapter) {
    return namedChapters(library, book, std::span(&tag, 1), chapter);
}

HRESULT namedChapters(IPlayListLibrary *library, IPlayListBook *book,
                      std::span<const std::u16string_view> tags,
                      ComPtr<IPlayListChapter> *chapters) {
    // Cleared before the first possible failure, so the caller never reads old pointers. The array
    // needs room for as many entries as there are tags.
    for (std::size_t i = 0; i < tags.size(); ++i)
        chapters[i] = nullptr;
    if (!book)
        return missing(u"ブックがありません。");
    ComPtr<IPlayListChapters> list;
    HRESULT hr = book->get_chapters(list.put());
    if (FAILED(hr))
        return hr;
    if (!library || !list)
        return missing(u"ライブラリまたはノードの一覧がありません。");
    firstOfEachTag(list.get(), tags, [&](std::size_t t, const ComPtr<IPlayListNode> &member) {
        // The first member with the tag settles it: if it is not a chapter the entry stays null,
        // and later members with the same tag are not tried.
        chapters[t] = member.as<IPlayListChapter>();
    });
    return S_OK;
}

HRESULT chapterRows(IPlayListChapter *chapter, ComPtr<IPlayListRows> *rows) {
    *rows = nullptr;
    if (!chapter)
        return missing(u"チャプターがありません。");
    HRESULT hr = chapter->get_rows(rows->put());
    // A missing row list becomes a failure, so callers can use the rows without a null test after
    // success.
    if (SUCCEEDED(hr) && !*rows)
        return missing(u"チャプターに行の一覧がありません。");
    return hr;
}

HRESULT rowCount(IPlayListChapter *chapter, LONG *count) {
    ComPtr<IPlayListRows> rows;
    HRESULT hr = chapterRows(chapter, &rows);
    return FAILED(hr) ? hr : rows->get_count(count);
}

HRESULT findAttributeRow(IPlayListChapter *chapter, std::u16string_view key,
                         ComPtr<IPlayListRow> *found, ComPtr<IKWBField> *field) {
    *found = nullptr;
    *field = nullptr;
    ComPtr<IPlayListRows> rows;
    HRESULT hr = chapterRows(chapter, &rows);
    if (FAILED(hr))
        return hr;
    LONG count = 0;
    if (FAILED(hr = rows->get_count(&count)))
        return hr;
    // Rows are searched in order and the first whose field 0 equals the key exactly wins. No match
    // ends in S_OK with both outputs null.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        if (FAILED(hr = rows->get_item(i, row.put())))
            return hr;
        ComPtr<IDispatch> held;
        // A row that is null or whose record cannot be had is passed over, so one incomplete row
        // does not hide the attributes behind it.
        if (!row || FAILED(row->get_record(held.put())))
            continue;
        ComPtr<IKWBRecord> record = held.as<IKWBRecord>();
        if (!record)
            continue;
        ComPtr<IKWBFields> fields;
        if (FAILED(hr = record->get_fields(fields.put())))
            return hr;
        ComPtr<IKWBField> keyField;
        if (!fields || FAILED(hr = fields->get_item(0, keyField.put())) || !keyField)
            continue;
        Bstr text;
        if (FAILED(hr = keyField->get_value(text.put())))
            return hr;
        if (text.view() == key) {
            *found = row;
            // The row is reported before its value field is fetched, so `found` can be set
            // although the fetch fails.
            return fields->get_item(1, field->put());
        }
    }
    return S_OK;
}

HRESULT attributeField(IPlayListChapter *chapter, std::u16string_view key,
                       ComPtr<IKWBField> *field) {
    ComPtr<IPlayListRow> row;
    return findAttributeRow(chapter, key, &row, field);
}

HRESULT createAttributeField(IPlayListBook *book, IPlayListChapter *chapter,
                             std::u16string_view key, ComPtr<IKWBField> *field) {
    *field = nullptr;
    if (!book || !chapter)
        return missing(u"ブックまたはチャプターがありません。");
    ComPtr<IPlayListLibrary> library;
    HRESULT hr = book->get_playListLibrary(library.put());
    if (FAILED(hr))
        return hr;
    if (!library)
        return missing(u"ブックにライブラリがありません。");
    ComPtr<IPlayListRow> row;
    // No search for an existing key is made here, so calling this directly can add a second row
    // for it; ensureAttributeField looks first.
    if (FAILED(hr = library->createRow(nullptr, row.put())))
        return hr;
    ComPtr<IPlayListRows> rows;
    if (FAILED(hr = chapterRows(chapter, &rows)))
        return hr;
    ComPtr<IPlayListRow> added;
    if (FAILED(hr = rows->add(row.get(), added.put())))
        return hr;
    ComPtr<IKWBRecord> record;
    if (FAILED(hr = rowRecord(row.get(), &record)))
        return hr;
    // Field 0 receives the key that findAttributeRow compares, and field 1 is handed back for the
    // caller to fill.
    if (FAILED(hr = setFieldValue(record.get(), 0, key)))
        return hr;
    return fieldAt(record.get(), 1, field);
}

HRESULT ensureAttributeField(IPlayListBook *book, IPlayListChapter *chapter,
                             std::u16string_view key, ComPtr<IKWBField> *field) {
    HRESULT hr = attributeField(chapter, key, field);
    // Only a search that succeeded without a field goes on to create one. A failed search must
    // not, since the key might exist all the same.
    if (FAILED(hr) || *field)
        return hr;
    return createAttributeField(book, chapter, key, field);
}

HRESULT getBookAttributes(BookAttributes *attributes, IPlayListLibrary *library,
                          IPlayListBook *book, bool *result) {
    *result = false;
    // A null library or book merely gives a false result, whereas a book without the attribute
    // chapter is a failure.
    if (!library || !book)
        return S_OK;
    ComPtr<IPlayListChapter> chapter;
    HRESULT hr = namedChapter(library, book, u"attribute", &chapter);
    if (FAILED(hr))
        return hr;
    if (!chapter)
        return missing(u"ブックに attribute チャプターがありません。");
    for (auto [key, target] :
         {std::pair{u"path", &attributes->path}, std::pair{u"type", &attributes->type},
          std::pair{u"title", &attributes->title}}) {
        ComPtr<IKWBField> field;
        if (FAILED(hr = attributeField(chapter.get(), key, &field)))
            return hr;
        // The first key without a field ends the reading with a false result. Keys are taken in
        // the order path, type, title, so if type is missing, path has already been stored and
        // title is untouched.
        if (!field)
            return S_OK;
        Bstr value;
        if (FAILED(hr = field->get_value(value.put())))
            return hr;
        *target = value.str();
    }
    *result = true;
    return S_OK;
}

namespace {

// A count as the log writes numbers: a blank in the sign's place when it is
// not negative.
std::u16string signedNumber(LONG n) {
    // 5 becomes a blank and 5, while -1 stays -1, so both take two characters.
    return toUtf16((n >= 0 ? " " : "") + std::to_string(n));
}

// The row count and the field values of the first row.
void dumpRecordLines(const std::function<void(std::u16string_view)> &line, LONG count,
                     const std::vector<Bstr> *first) {
    line(u"varParameterChapter.Rows.count=" + signedNumber(count));
    // Null means that no first row could be read; the count has been logged by then, and a line
    // saying so replaces the values.
    if (!first) {
        line(u"dumpに失敗(row 取得に失敗)");
        return;
    }
    for (std::size_t i = 0; i < first->size(); ++i)
        line(u"varChapterRecord.fields.item(" + signedNumber(LONG(i)) + u")=" + (*first)[i].str());
}

// Writes a dump's lines, each after `prefix`, between its first and last line.
template <class Body> void writeDump(std::u16string_view prefix, IKivLogger *logger, Body body) {
    // The prefix goes in front of the begin and end lines as well. The logger is used without a
    // test, so callers have to rule out null first.
    const std::u16string head(prefix);
    auto line = [&](std::u16string_view text) {
        VARIANT_BOOL taken = VARIANT_FALSE;
        logger->debug(Bstr(head + std::u16string(text)), &taken);
    };
    line(u"begin -dump");
    body(line);
    line(u"end - dump");
}

} // namespace

void dumpBook(std::u16string_view prefix, IPlayListBook *book, IKivLogger *logger) {
    if (!logger || !book)
        return;
    writeDump(prefix, logger, [&](auto &line) {
        ComPtr<IPlayListLibrary> library;
        book->get_playListLibrary(library.put());
        ComPtr<IPlayListChapters> chapters;
        book->get_chapters(chapters.put());
        ComPtr<IPlayListChapter> parameter;
        if (library && chapters)
            namedChapter(library.get(), book, u"parameter", &parameter);
        // Without a parameter chapter the dump lists the tag of each chapter instead, which shows
        // what the book does contain.
        if (!parameter) {
            line(u"dumpに失敗(parameter 取得に失敗)");
            LONG count = 0;
            if (chapters)
                chapters->get_count(&count);
            line(u"varBook.Chapters.count=" + signedNumber(count));
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IPlayListChapter> chapter;
                chapters->get_item(i, chapter.put());
                std::u16string tag;
                if (chapter)
                    tagName(chapter.get(), &tag);
                line(u"varBook.Chapters.item(" + signedNumber(i) + u").tagName" + tag);
            }
        } else {
            ComPtr<IPlayListRows> rows;
            LONG count = 0;
            if (SUCCEEDED(chapterRows(parameter.get(), &rows)))
                rows->get_count(&count);
            ComPtr<IPlayListRow> first;
            // An empty chapter asks for no row, so it is logged as count 0 followed by the line
            // for a row that could not be had.
            if (count > 0)
                rows->get_item(0, first.put());
            ComPtr<IKWBRecord> record;
            std::vector<Bstr> values;
            if (first && SUCCEEDED(rowRecord(first.get(), &record)))
                recordValues(record.get(), &values); // a field it cannot read dumps empty
            dumpRecordLines(line, count, record ? &values : nullptr);
        }
    });
}

void dumpRows(std::u16string_view prefix, LONG count, const std::vector<Bstr> *first,
              IKivLogger *logger) {
    if (!logger)
        return;
    // Gives the same lines as dumpBook for a caller that already holds the row count and the first
    // row's values, without going through a book.
    writeDump(prefix, logger, [&](auto &line) { dumpRecordLines(line, count, first); });
}

} // namespace kiv::vj::kivVJModule
