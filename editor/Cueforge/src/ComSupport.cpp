/*
 * Wraps the record store's COM calls so that a null argument or a failed call comes back as null,
 * zero, false or an empty string. The helpers build on each other: a row is reached through its
 * chapter's row collection, a record through its row, and a field through the record's field
 * collection. Because each accepts null, callers can nest them and test only the final result.
 * Interfaces are held in ComPtr, which releases them when it goes out of scope.
 */
#include "ComSupport.h"

namespace cueforge {

// Zero stands for an empty set, a null set and a failed call alike, so a loop up to the count
// simply does not run.
LONG recordCount(IKWBRecordSet *set) {
    LONG count = 0;
    if (!set || FAILED(set->get_count(&count)))
        return 0;
    return count;
}

// The HRESULT is not looked at: a failed query leaves the pointer null, and that is the answer.
ComPtr<IKWBRecord> recordAt(IKWBRecordSet *set, LONG index) {
    ComPtr<IKWBRecord> record;
    if (set)
        set->queryItem(index, nullptr, record.put());
    return record;
}

// The tests run left to right, so the field collection is asked for its count only after it was
// fetched and found not null.
LONG fieldCount(IKWBRecord *record) {
    ComPtr<IKWBFields> fields;
    LONG count = 0;
    if (!record || FAILED(record->get_fields(fields.put())) || !fields ||
        FAILED(fields->get_count(&count)))
        return 0;
    return count;
}

ComPtr<IKWBField> fieldAt(IKWBRecord *record, LONG position) {
    ComPtr<IKWBFields> fields;
    ComPtr<IKWBField> field;
    if (record && SUCCEEDED(record->get_fields(fields.put())) && fields)
        fields->get_item(position, field.put());
    return field;
}

std::string fieldValue(IKWBField *field) {
    Bstr value;
    if (!field || FAILED(field->get_value(value.put())))
        return {};
    return value.utf8();
}

std::string valueAt(IKWBRecord *record, LONG position) {
    // The temporary ComPtr from fieldAt lives until the whole expression ends, so the raw pointer
    // stays valid while fieldValue reads it.
    return fieldValue(fieldAt(record, position).get());
}

bool setFieldValue(IKWBField *field, std::string_view value) {
    return field && SUCCEEDED(field->put_value(bstr(value)));
}

// A successful HRESULT is not enough: loadFile reports separately through its flag whether the
// file was loaded, and both must agree before the schema is returned.
ComPtr<IKWBSchema> loadSchema(ITrove *trove, const std::string &path) {
    ComPtr<IKWBSchema> schema;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!trove || FAILED(trove->createSchema(schema.put())) || !schema ||
        FAILED(schema->loadFile(bstr(path), &loaded)) || !isTrue(loaded))
        return nullptr;
    return schema;
}

// One key that cannot be created makes the whole result null, so a caller does not get a list that
// lacks it. An empty vector gives an empty list, not null.
ComPtr<IKWBRecordMapKeys> mapKeys(ITrove *trove, const std::vector<std::string> &keys) {
    ComPtr<IKWBRecordMapKeys> list;
    if (!trove || FAILED(CoCreateInstance(CLSID_KWBRecordMapKeys, nullptr, CLSCTX_INPROC_SERVER,
                                          IKWBRecordMapKeys::iid, list.putVoid())))
        return nullptr;
    for (const std::string &text : keys) {
        ComPtr<IKWBRecordMapKey> key, added;
        if (FAILED(trove->createRecordMapKey(bstr(text), key.put())) || !key)
            return nullptr;
        list->add(key.get(), added.put());
    }
    return list;
}

// Makes a new mapper for each call and drops it on return; the key list can be reused for further
// records.
ComPtr<IKWBRecord> mapRecord(ITrove *trove, IKWBRecordMapKeys *keys, IKWBRecord *record) {
    ComPtr<IKWBRecordMapper> mapper;
    ComPtr<IKWBRecord> mapped;
    if (!trove || !keys || !record || FAILED(trove->createRecordMapper(keys, mapper.put())) ||
        !mapper)
        return nullptr;
    mapper->execute(record, mapped.put());
    return mapped;
}

ComPtr<IPlayListChapter> chapterAt(IPlayListBook *book, LONG index) {
    ComPtr<IPlayListChapters> chapters;
    ComPtr<IPlayListChapter> chapter;
    if (book && SUCCEEDED(book->get_chapters(chapters.put())) && chapters)
        chapters->get_item(index, chapter.put());
    return chapter;
}

LONG chapterCount(IPlayListBook *book) {
    ComPtr<IPlayListChapters> chapters;
    LONG count = 0;
    if (!book || FAILED(book->get_chapters(chapters.put())) || !chapters ||
        FAILED(chapters->get_count(&count)))
        return 0;
    return count;
}

ComPtr<IPlayListRows> rowsOf(IPlayListChapter *chapter) {
    ComPtr<IPlayListRows> rows;
    if (chapter)
        chapter->get_rows(rows.put());
    return rows;
}

LONG rowCount(IPlayListChapter *chapter) {
    ComPtr<IPlayListRows> rows = rowsOf(chapter);
    LONG count = 0;
    if (!rows || FAILED(rows->get_count(&count)))
        return 0;
    return count;
}

ComPtr<IPlayListRow> rowAt(IPlayListChapter *chapter, LONG index) {
    ComPtr<IPlayListRows> rows = rowsOf(chapter);
    ComPtr<IPlayListRow> row;
    if (rows)
        rows->get_item(index, row.put());
    return row;
}

// The row hands out its record as a plain IDispatch, so the record interface has to be requested
// from it before fields can be read.
ComPtr<IKWBRecord> recordOf(IPlayListRow *row) {
    ComPtr<IDispatch> record;
    if (row)
        row->get_record(record.put());
    return record.as<IKWBRecord>();
}

} // namespace cueforge
