// KWBFields: the ordered fields of one record. Within a record set the
// collection is the record's identity: records handed out for the same
// record share it.
//
// A record set binds every record of its document when it opens, a few
// dozen fields each; callers read a handful of them. The binding therefore
// keeps what it found as plain bindings in a BoundRecord, and a field object
// is made only when a field is asked for, as a view of its entry that lives
// as long as someone holds it. The module's own readers (the mapper, the
// record set) read and write values through the collection without making
// objects at all.
#pragma once

#include "BoundRecord.h"
#include "RecordScanner.h"
#include "internal.h"

#include "kivcom/object.h"

#include <memory>
#include <vector>

namespace trove2 {

class KWBField;

class KWBFields final : public kiv::com::ComObject<KWBFields, IKWBFields, IKWBFieldItems> {
  public:
    KWBFields *fieldsObject() override { return this; }

    HRESULT add(IKWBField *field, IKWBField **lpResult) override;
    HRESULT get_item(LONG index, IKWBField **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG index, IKWBField **lpResult) override;

    LONG count() const {
        return static_cast<LONG>(m_whole    ? m_record->size()
                                 : m_shared ? m_shared->size()
                                            : m_items.size());
    }
    bool contains(LONG index) const { return index >= 0 && index < count(); }
    // The field at `index` with a reference, made when it has no object
    // yet; null outside the list.
    HRESULT item(LONG index, kiv::com::ComPtr<IKWBField> *out);
    kiv::com::ComPtr<IKWBField> at(LONG index) {
        kiv::com::ComPtr<IKWBField> field;
        return SUCCEEDED(item(index, &field)) ? field : nullptr;
    }
    // The value of the field at `index` and its writing, without making an
    // object for it. The index must be inside the list. The value is a view
    // kept by `holder` or by the layout (see KWBField::viewValueOf).
    HRESULT viewValueAt(LONG index, kiv::com::Bstr *holder, std::u16string_view *out,
                        std::u16string *ascii = nullptr) {
        // A plain entry of the bound record is read straight from it.
        HRESULT hr = S_OK;
        if (!heldAt(index) && m_record->viewPlainValue(static_cast<std::size_t>(boundAt(index)),
                                                       holder, out, ascii, &hr))
            return hr;
        return viewOtherValueAt(index, holder, out, ascii);
    }
    HRESULT putValueAt(LONG index, BSTR value);
    // See BoundRecord::prefetchNextElement.
    void prefetchNextElement() const {
        if (m_record)
            m_record->prefetchNextElement();
    }

    void append(IKWBField *field) {
        spellOut();
        m_items.push_back({field, -1});
    }
    void reserve(LONG count) { m_items.reserve(static_cast<std::size_t>(count)); }
    // Appends the field at `index` of `source` (inside its list), sharing
    // its entry when both draw on one bound record.
    HRESULT appendFieldOf(KWBFields &source, LONG index);
    // Every entry of `record`, in order, as the whole list.
    void bind(BoundRecordRef record);
    // The entry of the bound record the field at `index` (inside the list)
    // is, -1 for a held object.
    LONG entryAt(LONG index) const { return heldAt(index) ? -1 : boundAt(index); }
    // Entries `entries` of `source`'s bound record, in order, as the whole
    // list. The entries are shared with other collections (they never
    // change; the list is spelled out before it does).
    void shareEntriesOf(const KWBFields &source, std::shared_ptr<const std::vector<LONG>> entries);

  private:
    // A held object, or entry `bound` of the record.
    struct Item {
        kiv::com::ComPtr<IKWBField> held;
        LONG bound = -1;
    };
    IKWBField *heldAt(LONG index) const {
        return m_whole || m_shared ? nullptr : m_items[static_cast<std::size_t>(index)].held.get();
    }
    LONG boundAt(LONG index) const {
        if (m_whole)
            return index;
        const auto at = static_cast<std::size_t>(index);
        return m_shared ? (*m_shared)[at] : m_items[at].bound;
    }
    // viewValueAt of a held object or an entry that is no plain one.
    HRESULT viewOtherValueAt(LONG index, kiv::com::Bstr *holder, std::u16string_view *out,
                             std::u16string *ascii);
    // Lists the items one by one before the list changes.
    void spellOut();

    BoundRecordRef m_record;
    // The list is every entry of the record in order, with no item list
    // (as a binding makes it): most records are never changed.
    bool m_whole = false;
    // Or the list is these entries of the record, shared with other
    // collections over records of one layout (as a mapper makes them):
    // no item list either.
    std::shared_ptr<const std::vector<LONG>> m_shared;
    std::vector<Item> m_items;
};

} // namespace trove2
