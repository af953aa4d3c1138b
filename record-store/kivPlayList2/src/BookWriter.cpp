#include "BookWriter.h"

#include "Trove2.h"

#include <algorithm>

namespace kivpl2 {

namespace {

#define KIVPL2_TRY(call)                                                                           \
    do {                                                                                           \
        HRESULT hr_ = (call);                                                                      \
        if (FAILED(hr_))                                                                           \
            return hr_;                                                                            \
    } while (false)

// The chapter at index i and its record set; null set when the chapter has
// none (such chapters are passed over).
ComPtr<IKWBRecordSet> recordSetOf(IPlayListChapters *chapters, LONG i,
                                  ComPtr<IPlayListChapter> *chapter) {
    chapters->get_item(i, chapter->put());
    ComPtr<IDispatch> recordSet;
    if (!*chapter || FAILED((*chapter)->get_recordSet(recordSet.put())))
        return nullptr;
    return recordSet.as<IKWBRecordSet>();
}

// Puts the value of each field of `from` into the field of the same index
// of `to`, for as many fields as both have. An empty value is not put into
// a field that reads empty already: writing it would make an empty element
// that the normalising of the written book removes again.
HRESULT copyValues(IKWBRecord *from, IKWBRecord *to) {
    ComPtr<IKWBFields> source;
    ComPtr<IKWBFields> target;
    KIVPL2_TRY(from->get_fields(source.put()));
    KIVPL2_TRY(to->get_fields(target.put()));
    if (!source || !target)
        return S_OK;
    LONG sourceCount = 0;
    LONG targetCount = 0;
    KIVPL2_TRY(source->get_count(&sourceCount));
    KIVPL2_TRY(target->get_count(&targetCount));
    for (LONG j = 0; j < std::min(sourceCount, targetCount); ++j) {
        ComPtr<IKWBField> sourceField;
        ComPtr<IKWBField> targetField;
        KIVPL2_TRY(source->get_item(j, sourceField.put()));
        KIVPL2_TRY(target->get_item(j, targetField.put()));
        if (!sourceField || !targetField)
            continue;
        Bstr value;
        KIVPL2_TRY(sourceField->get_value(value.put()));
        if (value.length() == 0) {
            Bstr current;
            KIVPL2_TRY(targetField->get_value(current.put()));
            if (current.length() == 0)
                continue;
        }
        KIVPL2_TRY(targetField->put_value(value.get()));
    }
    return S_OK;
}

// Appends one record per row of the chapter to a new record set opened on
// the chapter's schema over the source connection's document.
HRESULT writeChapter(ITrove *factory, IKWBConnection *source, IPlayListChapter *chapter,
                     IKWBRecordSet *chapterRecords) {
    ComPtr<IKWBSchema> schema;
    KIVPL2_TRY(chapterRecords->get_schema(schema.put()));
    ComPtr<IKWBRecordSet> written;
    KIVPL2_TRY(factory->createRecordSet(written.put()));
    if (!written)
        return E_FAIL;
    VARIANT_BOOL opened = VARIANT_FALSE;
    KIVPL2_TRY(written->openConnection(schema.get(), source, &opened));

    ComPtr<IPlayListRows> rows;
    KIVPL2_TRY(chapter->get_rows(rows.put()));
    if (!rows)
        return S_OK;
    LONG count = 0;
    KIVPL2_TRY(rows->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> member;
        KIVPL2_TRY(rows->get_item(i, member.put()));
        ComPtr<IKWBRecord> record;
        KIVPL2_TRY(written->add(nullptr, record.put()));
        auto row = member.as<IPlayListRow>();
        ComPtr<IDispatch> rowRecord;
        if (!row || !record || FAILED(row->get_record(rowRecord.put())))
            continue;
        if (auto values = rowRecord.as<IKWBRecord>())
            KIVPL2_TRY(copyValues(values.get(), record.get()));
    }
    return S_OK;
}

} // namespace

HRESULT writeBook(IPlayListLibrary *library, IUnknown *connectionSource,
                  IPlayListChapters *chapters, ComPtr<IKWBConnection> *output) {
    ComPtr<IKWBConnection> source;
    if (connectionSource)
        connectionSource->QueryInterface(IKWBConnection::iid, source.putVoid());
    if (!source || !chapters || !library)
        return E_FAIL;
    ComPtr<IKWBSchemas> schemas;
    KIVPL2_TRY(kiv::com::createInstance("Trove2.KWBSchemas", &schemas));
    ComPtr<IDispatch> factoryObject;
    KIVPL2_TRY(library->get_dataObjectFactory(factoryObject.put()));
    auto factory = factoryObject.as<ITrove>();
    if (!schemas || !factory)
        return E_FAIL;

    LONG count = 0;
    KIVPL2_TRY(chapters->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListChapter> chapter;
        if (auto records = recordSetOf(chapters, i, &chapter))
            KIVPL2_TRY(writeChapter(factory.get(), source.get(), chapter.get(), records.get()));
    }
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListChapter> chapter;
        auto records = recordSetOf(chapters, i, &chapter);
        if (!records)
            continue;
        ComPtr<IKWBSchema> schema;
        KIVPL2_TRY(records->get_schema(schema.put()));
        ComPtr<IKWBSchema> added;
        KIVPL2_TRY(schemas->add(schema.get(), added.put()));
    }
    KIVPL2_TRY(source->clone(schemas.get(), output->put()));
    return *output ? S_OK : E_FAIL;
}

} // namespace kivpl2
