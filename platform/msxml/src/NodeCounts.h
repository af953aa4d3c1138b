// A count per node, for the roots of detached trees. Nodes are created and
// attached at a high rate, each passing through this table once; open
// addressing keeps that free of an allocation per entry. Linear probing;
// erasing shifts the entries that follow back, so no tombstones pile up.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <vector>

namespace kiv::msxml {

class NodeCounts {
  public:
    // The count of `key`, or null when it has none.
    long *find(xmlNodePtr key) {
        if (m_size == 0)
            return nullptr;
        for (std::size_t i = home(key);; i = next(i)) {
            if (m_slots[i].key == key)
                return &m_slots[i].count;
            if (!m_slots[i].key)
                return nullptr;
        }
    }

    // The count of `key`, added as 0 when it has none.
    long &operator[](xmlNodePtr key) {
        if (long *count = find(key))
            return *count;
        if ((m_size + 1) * 2 > m_slots.size())
            rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        std::size_t i = home(key);
        while (m_slots[i].key)
            i = next(i);
        m_slots[i] = {key, 0};
        ++m_size;
        return m_slots[i].count;
    }

    void erase(xmlNodePtr key) {
        if (m_size == 0)
            return;
        std::size_t hole = home(key);
        while (m_slots[hole].key != key) {
            if (!m_slots[hole].key)
                return;
            hole = next(hole);
        }
        // Entries after the hole that would no longer be found move into it.
        for (std::size_t i = next(hole); m_slots[i].key; i = next(i)) {
            std::size_t want = home(m_slots[i].key);
            bool reachable = hole <= i ? (want > hole && want <= i) : (want > hole || want <= i);
            if (!reachable) {
                m_slots[hole] = m_slots[i];
                hole = i;
            }
        }
        m_slots[hole] = {};
        --m_size;
    }

    bool empty() const { return m_size == 0; }

    template <class F> void forEach(F f) const {
        for (const Slot &slot : m_slots)
            if (slot.key)
                f(slot.key, slot.count);
    }

    // Removes every key for which `pred(key)` holds.
    template <class P> void eraseIf(P pred) {
        std::vector<xmlNodePtr> gone;
        forEach([&](xmlNodePtr key, long) {
            if (pred(key))
                gone.push_back(key);
        });
        for (xmlNodePtr key : gone)
            erase(key);
    }

  private:
    struct Slot {
        xmlNodePtr key = nullptr;
        long count = 0;
    };

    std::size_t home(xmlNodePtr key) const {
        // Fibonacci hashing of the address without its alignment bits.
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key) >> 4);
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) &
               (m_slots.size() - 1);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_size = 0;
        for (const Slot &slot : old)
            if (slot.key)
                (*this)[slot.key] = slot.count;
    }

    std::vector<Slot> m_slots; // a power of two long, at most half full
    std::size_t m_size = 0;
};

} // namespace kiv::msxml
