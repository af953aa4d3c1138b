// KWBSchemas: the ordered list of schemas a connection copy is normalised
// under; creatable by clients.
#include "ItemList.h"
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

class KWBSchemas final : public kiv::com::ComObject<KWBSchemas, IKWBSchemas> {
  public:
    HRESULT get_count(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_items.count();
        return S_OK;
    }
    HRESULT add(IKWBSchema *schema, IKWBSchema **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        // A null schema is not an error: the call succeeds, the list keeps its count and a
        // requested result stays null, so the HRESULT alone does not tell a caller whether
        // anything was added.
        if (!schema)
            return S_OK;
        m_items.append(schema);
        if (lpResult) {
            // The caller gets a reference of its own here and must release it, whatever later
            // happens to the list's entry.
            schema->AddRef();
            *lpResult = schema;
        }
        return S_OK;
    }
    HRESULT get_item(LONG index, IKWBSchema **pVal) override { return m_items.item(index, pVal); }
    HRESULT remove(LONG index, IKWBSchema **pResult) override {
        return m_items.remove(index, pResult);
    }

  private:
    ItemList<IKWBSchema> m_items;
};

} // namespace

HRESULT createKWBSchemas(IKWBSchemas **out) {
    return kiv::com::createObjectAs<KWBSchemas>(out);
}

} // namespace trove2
