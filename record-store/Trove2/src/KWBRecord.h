// KWBRecord: a list of definitions paired with the fields they describe
// (definition i describes field i). Records handed out for the same stored
// record share their field and definition objects.
#pragma once

#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {

class KWBRecord final : public kiv::com::ComObject<KWBRecord, IKWBRecord, IKWBRecordSetup> {
  public:
    // IKWBRecord
    HRESULT getDefinitions(IKWBRecordDefinitions **lpResult) override;
    HRESULT get_fields(IKWBFields **pVal) override;
    HRESULT clone(IKWBRecord **lpResult) override;
    HRESULT extract(IKWBRecordDefinitions *definitions, VARIANT_BOOL fold,
                    VARIANT_BOOL *lpResult) override;

    // IKWBRecordSetup
    HRESULT setDefinitions(IKWBRecordDefinitions *definitions) override;
    HRESULT setFields(IKWBFields *fields) override;
    IKWBRecordDefinitions *heldDefinitions() override { return m_definitions.get(); }
    IKWBFields *heldFields() override { return m_fields.get(); }

  private:
    kiv::com::ComPtr<IKWBRecordDefinitions> m_definitions;
    kiv::com::ComPtr<IKWBFields> m_fields;
};

// A record over the given lists (held, not copied).
HRESULT makeRecord(IKWBRecordDefinitions *definitions, IKWBFields *fields, IKWBRecord **out);

} // namespace trove2
