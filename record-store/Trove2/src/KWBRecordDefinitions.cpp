// KWBRecordDefinitions: an ordered list of definitions, creatable by clients.
#include "ItemList.h"
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

// The definition list behind createKWBRecordDefinitions. Besides the public interface it offers
// IKWBDefinitionItems, through which copyDefinitions recognises a list of this kind and reads it
// directly.
class KWBRecordDefinitions final
    : public kiv::com::ComObject<KWBRecordDefinitions, IKWBRecordDefinitions, ISupportErrorInfo,
                                 IKWBDefinitionItems> {
  public:
    static constexpr IID errorInfoIid = IKWBRecordDefinitions::iid;

    // Hands out the pointer without adding a reference, so a caller that keeps it must take its
    // own.
    IKWBRecordDefinition *definitionAt(LONG index) override { return m_items.at(index); }
    void reserve(LONG count) { m_items.reserve(count); }

    HRESULT add(IKWBRecordDefinition *definition, IKWBRecordDefinition **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        // A null definition is skipped with S_OK, and the count does not grow.
        if (!definition)
            return S_OK;
        m_items.append(definition);
        if (lpResult) {
            // This reference belongs to the caller.
            definition->AddRef();
            *lpResult = definition;
        }
        return S_OK;
    }
    HRESULT get_count(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_items.count();
        return S_OK;
    }
    HRESULT get_item(LONG index, IKWBRecordDefinition **pVal) override {
        return m_items.item(index, pVal);
    }
    HRESULT remove(LONG index, IKWBRecordDefinition **lpResult) override {
        return m_items.remove(index, lpResult);
    }

  private:
    ItemList<IKWBRecordDefinition> m_items;
};

} // namespace

HRESULT createKWBRecordDefinitions(IKWBRecordDefinitions **out) {
    return kiv::com::createObjectAs<KWBRecordDefinitions>(out);
}

// Makes a separate list over the same definition objects, so changing one list leaves the other as
// it is. A null source gives a null list with S_OK, which is what a record without definitions
// returns from getDefinitions.
HRESULT copyDefinitions(IKWBRecordDefinitions *source, IKWBRecordDefinitions **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!source)
        return S_OK;
    LONG count = 0;
    HRESULT hr = source->get_count(&count);
    if (FAILED(hr))
        return hr;
    auto copy = kiv::com::makeCom<KWBRecordDefinitions>();
    if (!copy)
        return E_OUTOFMEMORY;
    if (count > 0)
        copy->reserve(count);
    // The module's own lists are read without a reference taken per item.
    if (auto own = kiv::com::ComPtr<IKWBRecordDefinitions>(source).as<IKWBDefinitionItems>()) {
        for (LONG i = 0; i < count; ++i)
            copy->add(own->definitionAt(i), nullptr);
        *out = copy.detach();
        return S_OK;
    }
    // Other implementations are read through get_item. If one call fails, the partly filled copy
    // is dropped and *out stays null, as it is set only once the list is complete.
    for (LONG i = 0; i < count; ++i) {
        kiv::com::ComPtr<IKWBRecordDefinition> definition;
        hr = source->get_item(i, definition.put());
        if (FAILED(hr))
            return hr;
        copy->add(definition.get(), nullptr);
    }
    *out = copy.detach();
    return S_OK;
}

} // namespace trove2
