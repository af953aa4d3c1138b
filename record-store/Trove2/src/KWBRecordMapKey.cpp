// KWBRecordMapKey: one key text of a mapper's ordered key list.
#include "internal.h"

#include "kivcom/object.h"

#include <atomic>

namespace trove2 {
namespace {

// Counts the value writes of every key in the process, whichever list holds it. A key list
// compares one number to learn whether its gathered texts may be stale; a write to an unrelated
// key costs it one needless gathering.
std::atomic<std::uint64_t> keyEdits{0};

class KWBRecordMapKey final : public kiv::com::ComObject<KWBRecordMapKey, IKWBRecordMapKey,
                                                         ISupportErrorInfo, IKWBMapKeyText> {
  public:
    static constexpr IID errorInfoIid = IKWBRecordMapKey::iid;

    // The view points into m_value, so it must not be used after the next put_value.
    std::u16string_view heldText() override { return m_value.view(); }

    HRESULT get_value(BSTR *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_value.copy();
        return S_OK;
    }
    HRESULT put_value(BSTR newVal) override {
        m_value = kiv::com::Bstr::copyOf(newVal);
        // Counted even when the new text equals the old one, since the two are not compared.
        keyEdits.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }

  private:
    kiv::com::Bstr m_value;
};

} // namespace

std::uint64_t mapKeyEdits() {
    return keyEdits.load(std::memory_order_relaxed);
}

HRESULT createKWBRecordMapKey(BSTR value, IKWBRecordMapKey **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto key = kiv::com::makeCom<KWBRecordMapKey>();
    if (!key)
        return E_OUTOFMEMORY;
    // Goes through the setter, so creating a key raises the edit count too, and lists gather their
    // texts again on next use.
    key->put_value(value);
    *out = key.detach();
    return S_OK;
}

} // namespace trove2
