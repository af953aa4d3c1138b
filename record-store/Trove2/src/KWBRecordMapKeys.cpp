// KWBRecordMapKeys: the ordered key list of a record mapper, creatable by
// clients.
#include "ItemList.h"
#include "internal.h"

#include "kivcom/object.h"

#include <mutex>

namespace trove2 {
namespace {

using kiv::com::ComPtr;

class KWBRecordMapKeys final
    : public kiv::com::ComObject<KWBRecordMapKeys, IKWBRecordMapKeys, IKWBMapKeyTexts> {
  public:
    // Gathers the key texts in list order and hands out the same shared object until the list
    // changes or some key is written. Null means that an item does not offer IKWBMapKeyText; the
    // mapper then reads the keys one by one through get_value.
    std::shared_ptr<const MapKeyTexts> keyTexts() override {
        std::lock_guard lock(m_textsMutex);
        // Read before the texts: if the count is 7 here and a key is written during the loop, 7 is
        // stored beside a current count of 8, and the next call gathers again.
        const std::uint64_t edits = mapKeyEdits();
        if (m_texts && m_textsEdits == edits)
            return m_texts;
        auto texts = std::make_shared<MapKeyTexts>();
        for (LONG i = 0; i < m_items.count(); ++i) {
            auto key = ComPtr<IKWBRecordMapKey>(m_items.at(i)).as<IKWBMapKeyText>();
            if (!key)
                return nullptr;
            texts->add(key->heldText());
        }
        // Sorts the wanted keys and drops duplicates, which the mapper's binary search relies on.
        texts->settle();
        m_texts = std::move(texts);
        m_textsEdits = edits;
        return m_texts;
    }

    HRESULT add(IKWBRecordMapKey *key, IKWBRecordMapKey **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        if (!key)
            return E_POINTER;
        m_items.append(key);
        // Needed because a change of the list itself does not raise the edit count.
        forgetTexts();
        if (lpResult) {
            // The result is the key passed in, not a copy, with a reference of its own for the
            // caller.
            key->AddRef();
            *lpResult = key;
        }
        return S_OK;
    }
    HRESULT get_count(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_items.count();
        return S_OK;
    }
    HRESULT get_item(LONG index, IKWBRecordMapKey **pVal) override {
        return m_items.item(index, pVal);
    }
    HRESULT remove(LONG index, IKWBRecordMapKey **lpResult) override {
        forgetTexts();
        return m_items.remove(index, lpResult);
    }

  private:
    void forgetTexts() {
        std::lock_guard lock(m_textsMutex);
        m_texts = nullptr;
    }

    ItemList<IKWBRecordMapKey> m_items;
    std::mutex m_textsMutex;
    std::shared_ptr<const MapKeyTexts> m_texts;
    std::uint64_t m_textsEdits = 0;
};

} // namespace

HRESULT createKWBRecordMapKeys(IKWBRecordMapKeys **out) {
    return kiv::com::createObjectAs<KWBRecordMapKeys>(out);
}

} // namespace trove2
