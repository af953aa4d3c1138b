// The ordered, 0-based list behind every collection of the module: counted
// references, a null item for an index outside the list, and `remove`
// handing back the item that moved into the freed place.
#pragma once

#include "kivcom/comptr.h"

#include <vector>

namespace trove2 {

template <class I> class ItemList {
  public:
    LONG count() const { return static_cast<LONG>(m_items.size()); }
    // Lists are built item by item, a record's dozens of definitions or
    // fields each: the first append makes room for several, which saves
    // the smallest steps of the doubling.
    void append(I *item) {
        if (m_items.capacity() == 0)
            m_items.reserve(8);
        m_items.emplace_back(item);
    }
    void reserve(LONG count) { m_items.reserve(static_cast<std::size_t>(count)); }
    I *at(LONG index) const { return contains(index) ? m_items[index].get() : nullptr; }

    // The item at `index` with a reference for the caller, or null.
    HRESULT item(LONG index, I **out) const {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return kiv::com::ComPtr<I>(at(index)).copyTo(out);
    }

    // Drops the item at `index` and reports the one now standing there; an
    // index outside the list changes nothing. `out` may be null.
    HRESULT remove(LONG index, I **out) {
        if (out)
            *out = nullptr;
        if (!contains(index))
            return S_OK;
        m_items.erase(m_items.begin() + index);
        return out ? kiv::com::ComPtr<I>(at(index)).copyTo(out) : S_OK;
    }

  private:
    bool contains(LONG index) const { return index >= 0 && index < count(); }
    std::vector<kiv::com::ComPtr<I>> m_items;
};

} // namespace trove2
