// Writing a book: the rows of chosen chapters go, in row order, into the
// document of a source connection, and the result is that connection's copy
// normalised under the chapters' schemas. Shared by the library's own book
// saves and by writers that keep the written document (an import goes on
// with the book it has just written instead of reading the file back).
// Uses the record database through its public interfaces only.
#pragma once

#include "Trove2.h"
#include "kivPlayList2.h"
#include "kivcom/object.h"

#include <algorithm>

namespace kivpl2 {

#define KIVPL2_WRITER_TRY(call)                                                                    \
    do {                                                                                           \
        HRESULT hr_ = (call);                                                                      \
        if (FAILED(hr_))                                                                           \
            return hr_;                                                                            \
    } while (false)

namespace detail {

// The chapter at index i and its record set; null set when the chapter has
// none (such chapters are passed over).
inline kiv::com::ComPtr<IKWBRecordSet> recordSetOf(IPlayListChapters *chapters, LONG i,
                                                   kiv::com::ComPtr<IPlayListChapter> *chapter) {
    chapters->get_item(i, chapter->put());
    kiv::com::ComPtr<IDispatch> recordSet;
    if (!*chapter || FAILED((*chapter)->get_recordSet(recordSet.put())))
        return nullptr;
    return recordSet.as<IKWBRecordSet>();
}

// Puts the value of each field of `from` into the field of the same index
// of `to`, for as many fields as both have. An empty value is not put into
// a field that reads empty already: writing it would make an empty element
// that the normalising of the written book removes again.
inline HRESULT copyValues(IKWBRecord *from, IKWBRecord *to) {
    kiv::com::ComPtr<IKWBFields> source;
    kiv::com::ComPtr<IKWBFields> target;
    KIVPL2_WRITER_TRY(from->get_fields(source.put()));
    KIVPL2_WRITER_TRY(to->get_fields(target.put()));
    if (!source || !target)
        return S_OK;
    LONG sourceCount = 0;
    LONG targetCount = 0;
    KIVPL2_WRITER_TRY(source->get_count(&sourceCount));
    KIVPL2_WRITER_TRY(target->get_count(&targetCount));
    for (LONG j = 0; j < std::min(sourceCount, targetCount); ++j) {
        kiv::com::ComPtr<IKWBField> sourceField;
        kiv::com::ComPtr<IKWBField> targetField;
        KIVPL2_WRITER_TRY(source->get_item(j, sourceField.put()));
        KIVPL2_WRITER_TRY(target->get_item(j, targetField.put()));
        if (!sourceField || !targetField)
            continue;
        kiv::com::Bstr value;
        KIVPL2_WRITER_TRY(sourceField->get_value(value.put()));
        if (value.length() == 0) {
            kiv::com::Bstr current;
            KIVPL2_WRITER_TRY(targetField->get_value(current.put()));
            if (current.length() == 0)
                continue;
        }
        KIVPL2_WRITER_TRY(targetField->put_value(value.get()));
    }
    return S_OK;
}

// Appends one record per row of the chapter to a new record set opened on
// the chapter's schema over the source connection's document.
inline HRESULT writeChapter(ITrove *factory, IKWBConnection *source, IPlayListChapter *chapter,
                            IKWBRecordSet *chapterRecords) {
    kiv::com::ComPtr<IKWBSchema> schema;
    KIVPL2_WRITER_TRY(chapterRecords->get_schema(schema.put()));
    kiv::com::ComPtr<IKWBRecordSet> written;
    KIVPL2_WRITER_TRY(factory->createRecordSet(written.put()));
    if (!written)
        return E_FAIL;
    VARIANT_BOOL opened = VARIANT_FALSE;
    KIVPL2_WRITER_TRY(written->openConnection(schema.get(), source, &opened));

    kiv::com::ComPtr<IPlayListRows> rows;
    KIVPL2_WRITER_TRY(chapter->get_rows(rows.put()));
    if (!rows)
        return S_OK;
    LONG count = 0;
    KIVPL2_WRITER_TRY(rows->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        kiv::com::ComPtr<IPlayListNode> member;
        KIVPL2_WRITER_TRY(rows->get_item(i, member.put()));
        kiv::com::ComPtr<IKWBRecord> record;
        KIVPL2_WRITER_TRY(written->add(nullptr, record.put()));
        auto row = member.as<IPlayListRow>();
        kiv::com::ComPtr<IDispatch> rowRecord;
        if (!row || !record || FAILED(row->get_record(rowRecord.put())))
            continue;
        if (auto values = rowRecord.as<IKWBRecord>())
            KIVPL2_WRITER_TRY(copyValues(values.get(), record.get()));
    }
    return S_OK;
}

} // namespace detail

// Fails (with the HRESULT of the failing call, or E_FAIL) when there is no
// output: no source connection or chapter list, no library or factory, or a
// failing record database call. What was written before a failure stays in
// the source connection's document.
inline HRESULT writeBook(IPlayListLibrary *library, IUnknown *connectionSource,
                         IPlayListChapters *chapters, kiv::com::ComPtr<IKWBConnection> *output) {
    kiv::com::ComPtr<IKWBConnection> source;
    if (connectionSource)
        connectionSource->QueryInterface(IKWBConnection::iid, source.putVoid());
    if (!source || !chapters || !library)
        return E_FAIL;
    kiv::com::ComPtr<IKWBSchemas> schemas;
    KIVPL2_WRITER_TRY(kiv::com::createInstance("Trove2.KWBSchemas", &schemas));
    kiv::com::ComPtr<IDispatch> factoryObject;
    KIVPL2_WRITER_TRY(library->get_dataObjectFactory(factoryObject.put()));
    auto factory = factoryObject.as<ITrove>();
    if (!schemas || !factory)
        return E_FAIL;

    LONG count = 0;
    KIVPL2_WRITER_TRY(chapters->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        kiv::com::ComPtr<IPlayListChapter> chapter;
        if (auto records = detail::recordSetOf(chapters, i, &chapter))
            KIVPL2_WRITER_TRY(
                detail::writeChapter(factory.get(), source.get(), chapter.get(), records.get()));
    }
    for (LONG i = 0; i < count; ++i) {
        kiv::com::ComPtr<IPlayListChapter> chapter;
        auto records = detail::recordSetOf(chapters, i, &chapter);
        if (!records)
            continue;
        kiv::com::ComPtr<IKWBSchema> schema;
        KIVPL2_WRITER_TRY(records->get_schema(schema.put()));
        kiv::com::ComPtr<IKWBSchema> added;
        KIVPL2_WRITER_TRY(schemas->add(schema.get(), added.put()));
    }
    KIVPL2_WRITER_TRY(source->clone(schemas.get(), output->put()));
    return *output ? S_OK : E_FAIL;
}

#undef KIVPL2_WRITER_TRY

} // namespace kivpl2
