// Trove: the factory every caller starts from. It holds nothing; the
// connections, schemas and record sets it makes keep it alive.
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

class Trove final
    : public kiv::com::ComObject<Trove, ITrove, IConnectionPointContainer, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = ITrove::iid;

    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT createConnection(IKWBConnection **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        return createKWBConnection(this, lpResult);
    }
    HRESULT createSchema(IKWBSchema **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        return createKWBSchema(this, lpResult);
    }
    HRESULT createRecordSet(IKWBRecordSet **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        return createKWBRecordSet(this, lpResult);
    }
    // These two answer S_OK whatever happens; a caller sees a null result.
    HRESULT createRecordMapKey(BSTR key, IKWBRecordMapKey **lpResult) override {
        if (lpResult)
            createKWBRecordMapKey(key, lpResult);
        return S_OK;
    }
    HRESULT createRecordMapper(IKWBRecordMapKeys *keys, IKWBRecordMapper **lpResult) override {
        if (lpResult)
            createKWBRecordMapper(keys, lpResult);
        return S_OK;
    }

  private:
    kiv::com::ConnectionPointList m_points{identity(), {DIID__ITroveEvents}};
};

} // namespace

HRESULT createTrove(ITrove **out) {
    return kiv::com::createObjectAs<Trove>(out);
}

} // namespace trove2
