// KWBFields: the ordered fields of one record. Within a record set the
// collection is the record's identity: records handed out for the same
// record share it.
#pragma once

#include "ItemList.h"
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {

class KWBFields final : public kiv::com::ComObject<KWBFields, IKWBFields, IKWBFieldItems> {
  public:
    IKWBField *fieldAt(LONG index) override { return m_items.at(index); }

    HRESULT add(IKWBField *field, IKWBField **lpResult) override;
    HRESULT get_item(LONG index, IKWBField **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG index, IKWBField **lpResult) override;

    LONG count() const { return m_items.count(); }
    IKWBField *at(LONG index) const { return m_items.at(index); }
    void append(IKWBField *field) { m_items.append(field); }
    void reserve(LONG count) { m_items.reserve(count); }

  private:
    ItemList<IKWBField> m_items;
};

} // namespace trove2
