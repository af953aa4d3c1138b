/*
 * Keeps an ordered field list in one of three forms: every entry of a bound record, a shared
 * vector of entry numbers, or an item list mixing held objects with entries. Reads go through
 * heldAt and boundAt, which hide the form. A field object is made for an entry when item is asked
 * for it, while values are read and written without making one. Adding or removing a field first
 * calls spellOut, which turns the two compact forms into the item list.
 */
#include "KWBFields.h"

#include "KWBField.h"

namespace trove2 {

using kiv::com::ComPtr;

HRESULT KWBFields::item(LONG index, ComPtr<IKWBField> *out) {
    *out = nullptr;
    if (!contains(index))
        return S_OK;
    if (IKWBField *held = heldAt(index)) {
        *out = held;
        return S_OK;
    }
    const LONG bound = boundAt(index);
    const auto entry = static_cast<std::size_t>(bound);
    if (KWBField *object = m_record->objectOf(entry)) {
        *out = object;
        return S_OK;
    }
    auto object = kiv::com::makeCom<KWBField>(m_record, bound);
    if (!object)
        return E_OUTOFMEMORY;
    // The record learns of the new view so that objectOf can find it on a later request, instead
    // of a second object being made for the entry.
    m_record->setObject(entry, object.get());
    *out = std::move(object);
    return S_OK;
}

HRESULT KWBFields::viewOtherValueAt(LONG index, kiv::com::Bstr *holder, std::u16string_view *out,
                                    std::u16string *ascii) {
    if (IKWBField *held = heldAt(index)) {
        TROVE2_CHECK(held->get_value(holder->put()));
        *out = holder->view();
        return S_OK;
    }
    return KWBField::viewValueOf(m_record->view(static_cast<std::size_t>(boundAt(index))), holder,
                                 out, ascii);
}

HRESULT KWBFields::putValueAt(LONG index, BSTR value) {
    if (IKWBField *held = heldAt(index))
        return held->put_value(value);
    const auto entry = static_cast<std::size_t>(boundAt(index));
    const FieldView field = m_record->view(entry);
    NodeRef made;
    HRESULT hr = KWBField::putValueOf(field, m_record->documentFor(field), value, &made);
    // Stored before hr is returned, also on failure, so a node that was made is not lost to the
    // entry.
    if (made)
        m_record->setDataNode(entry, std::move(made));
    return hr;
}

HRESULT KWBFields::appendFieldOf(KWBFields &source, LONG index) {
    // One m_record serves all the entry items, so an entry can join only if this list has no
    // record yet or has the same one. Otherwise the field comes in as a held object.
    if (!source.heldAt(index) && (!m_record || m_record == source.m_record)) {
        spellOut();
        m_record = source.m_record;
        m_items.push_back({nullptr, source.boundAt(index)});
        return S_OK;
    }
    ComPtr<IKWBField> field;
    TROVE2_CHECK(source.item(index, &field));
    append(field.get());
    return S_OK;
}

void KWBFields::bind(BoundRecordRef record) {
    m_items.clear();
    m_shared.reset();
    m_record = std::move(record);
    m_whole = true;
}

void KWBFields::shareEntriesOf(const KWBFields &source,
                               std::shared_ptr<const std::vector<LONG>> entries) {
    m_items.clear();
    m_whole = false;
    m_record = source.m_record;
    m_shared = std::move(entries);
}

// A shared list {4, 7} becomes two items bound to 4 and 7; a whole record of three entries becomes
// items 0, 1 and 2. The compact form is then switched off, because heldAt and boundAt would
// otherwise go on ignoring m_items. m_record stays, since the items still number its entries.
void KWBFields::spellOut() {
    if (m_shared) {
        m_items.reserve(m_shared->size() + 1);
        for (LONG entry : *m_shared)
            m_items.push_back({nullptr, entry});
        m_shared.reset();
        return;
    }
    if (!m_whole)
        return;
    const std::size_t count = m_record->size();
    m_items.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i)
        m_items.push_back({nullptr, static_cast<LONG>(i)});
    m_whole = false;
}

HRESULT KWBFields::add(IKWBField *field, IKWBField **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
    if (!field)
        return S_OK;
    append(field);
    return lpResult ? ComPtr<IKWBField>(field).copyTo(lpResult) : S_OK;
}

HRESULT KWBFields::get_item(LONG index, IKWBField **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    ComPtr<IKWBField> field;
    TROVE2_CHECK(item(index, &field));
    *pVal = field.detach();
    return S_OK;
}

HRESULT KWBFields::get_count(LONG *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = count();
    return S_OK;
}

// Drops the item at `index` and reports the one now standing there; an index
// outside the list changes nothing.
HRESULT KWBFields::remove(LONG index, IKWBField **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
    if (!contains(index))
        return S_OK;
    spellOut();
    m_items.erase(m_items.begin() + index);
    // After item 1 of three is removed, this gives the former item 2; after the last is removed,
    // it gives null with S_OK.
    return lpResult ? get_item(index, lpResult) : S_OK;
}

HRESULT createKWBFields(IKWBFields **out) {
    return kiv::com::createObjectAs<KWBFields>(out);
}

} // namespace trove2
