/*
 * Pairs a definition list with a field list by position, and hands out, copies or narrows that
 * pair. A record holds references to both lists: get_fields returns the held field list itself,
 * while getDefinitions returns a new list of the same definitions. clone builds new lists over the
 * same items, and extract swaps both lists for a selection. Both setters must have supplied a list
 * before clone yields a record; until then it gives null with S_OK.
 */
#include "KWBRecord.h"

#include "DomHelpers.h"
#include "RecordScanner.h"

namespace trove2 {

using kiv::com::ComPtr;

HRESULT makeRecord(IKWBRecordDefinitions *definitions, IKWBFields *fields, IKWBRecord **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto record = kiv::com::makeCom<KWBRecord>();
    if (!record)
        return E_OUTOFMEMORY;
    record->setDefinitions(definitions);
    record->setFields(fields);
    *out = record.detach();
    return S_OK;
}

HRESULT KWBRecord::setDefinitions(IKWBRecordDefinitions *definitions) {
    m_definitions = definitions;
    return S_OK;
}

HRESULT KWBRecord::setFields(IKWBFields *fields) {
    m_fields = fields;
    return S_OK;
}

HRESULT KWBRecord::getDefinitions(IKWBRecordDefinitions **lpResult) {
    return copyDefinitions(m_definitions.get(), lpResult);
}

HRESULT KWBRecord::get_fields(IKWBFields **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    return m_fields.copyTo(pVal);
}

// Only the lists are new; the definition and field objects come from this record. Adding to or
// removing from the clone's lists leaves this record alone, but a value written through a shared
// field shows in both.
HRESULT KWBRecord::clone(IKWBRecord **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!m_definitions || !m_fields)
        return S_OK;
    ComPtr<IKWBRecordDefinitions> definitions;
    ComPtr<IKWBFields> fields;
    TROVE2_CHECK(createKWBRecordDefinitions(definitions.put()));
    TROVE2_CHECK(createKWBFields(fields.put()));
    LONG definitionCount = 0, fieldCount = 0;
    TROVE2_CHECK(m_definitions->get_count(&definitionCount));
    TROVE2_CHECK(m_fields->get_count(&fieldCount));
    for (LONG i = 0; i < definitionCount; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        TROVE2_CHECK(m_definitions->get_item(i, definition.put()));
        definitions->add(definition.get(), nullptr);
        // With three definitions and two fields, the third definition is copied without a field.
        // Fields past the last definition are left out.
        if (i < fieldCount) {
            ComPtr<IKWBField> field;
            TROVE2_CHECK(m_fields->get_item(i, field.put()));
            fields->add(field.get(), nullptr);
        }
    }
    return makeRecord(definitions.get(), fields.get(), lpResult);
}

// Matches by the definitions' own index, not by list position, and keeps the order of the wanted
// list. If the record has indexes 5 and 9 and the caller wants 9, 7, 5, the result is 9, 7, 5 with
// an empty field for 7 when fold is VARIANT_FALSE, and 9, 5 otherwise.
HRESULT KWBRecord::extract(IKWBRecordDefinitions *definitions, VARIANT_BOOL fold,
                           VARIANT_BOOL *lpResult) {
    if (lpResult)
        *lpResult = VARIANT_FALSE;
    if (!definitions)
        return S_OK;
    ComPtr<IKWBRecordDefinitions> newDefinitions;
    ComPtr<IKWBFields> newFields;
    if (FAILED(createKWBRecordDefinitions(newDefinitions.put())) ||
        FAILED(createKWBFields(newFields.put())))
        return S_OK;

    // Maps a definition's index to its position in this record. It stays empty when either list is
    // missing, so each wanted definition then counts as not found.
    std::map<LONG, LONG> positions;
    LONG fieldCount = 0;
    if (m_definitions && m_fields) {
        bool indexed = false;
        TROVE2_CHECK(CRecordScanner().indexDefinitions(m_definitions.get(), &positions, &indexed));
        TROVE2_CHECK(m_fields->get_count(&fieldCount));
    }
    LONG count = 0;
    TROVE2_CHECK(definitions->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> wanted;
        TROVE2_CHECK(definitions->get_item(i, wanted.put()));
        if (!wanted)
            continue;
        LONG index = 0;
        TROVE2_CHECK(wanted->get_index(&index));
        ComPtr<IKWBField> field;
        if (auto it = positions.find(index); it != positions.end()) {
            ComPtr<IKWBRecordDefinition> own;
            TROVE2_CHECK(m_definitions->get_item(it->second, own.put()));
            newDefinitions->add(own.get(), nullptr);
            if (it->second < fieldCount)
                TROVE2_CHECK(m_fields->get_item(it->second, field.put()));
        } else if (fold == VARIANT_FALSE) {
            newDefinitions->add(wanted.get(), nullptr);
        } else {
            continue;
        }
        // A definition always gets a field beside it, an empty one when the
        // record has none there, so that definition k keeps describing field k.
        if (!field)
            TROVE2_CHECK(createKWBField(field.put()));
        newFields->add(field.get(), nullptr);
    }
    // The members change only here, so an early return above leaves the record as it was. The old
    // lists are replaced, not edited, so whoever still holds them sees no change.
    m_definitions = std::move(newDefinitions);
    m_fields = std::move(newFields);
    if (lpResult)
        *lpResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT createKWBRecord(IKWBRecord **out) {
    return kiv::com::createObjectAs<KWBRecord>(out);
}

} // namespace trove2
