// The storage behind the three MOML lists: members in insertion order with a
// 0-based index, an optional key per member compared without regard to
// letter case, and quick access to the first member without name. Lookups by
// key and by name are hashed or ordered so that a state with many named
// targets stays cheap to merge into.
#pragma once

#include "kivcom/com.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::moml {

using namespace kiv::com;

// Folds a key for comparison without regard to letter case.
std::u16string foldKey(std::u16string_view key);

class ListOwner;

// The part of a member that its list manages.
class ListEntry {
  public:
    std::uint64_t sequence() const { return m_sequence; }
    const std::u16string &foldedKey() const { return m_foldedKey; }

  protected:
    // A member tells its list when its name turns empty or stops being so.
    void nameChanged(bool wasEmpty, bool isEmpty);

  private:
    template <class> friend class KeyedList;
    ListOwner *m_owner = nullptr;
    std::uint64_t m_sequence = 0;
    std::u16string m_foldedKey;
};

class ListOwner {
  public:
    virtual void memberNameChanged(ListEntry *entry, bool isEmpty) = 0;

  protected:
    ~ListOwner() = default;
};

inline void ListEntry::nameChanged(bool wasEmpty, bool isEmpty) {
    if (m_owner && wasEmpty != isEmpty)
        m_owner->memberNameChanged(this, isEmpty);
}

// Member must derive from ListEntry and offer `bool nameIsEmpty() const`.
template <class Member> class KeyedList final : private ListOwner {
  public:
    KeyedList() = default;
    KeyedList(const KeyedList &) = delete;
    KeyedList &operator=(const KeyedList &) = delete;
    ~KeyedList() {
        for (auto &m : m_members)
            m->m_owner = nullptr;
    }

    std::size_t size() const { return m_members.size(); }
    Member *at(std::size_t index) const { return m_members[index].get(); }
    auto begin() const { return m_members.begin(); }
    auto end() const { return m_members.end(); }

    // Appends `member` under `key` (no key when empty); false when the key
    // is already taken.
    bool append(std::u16string_view key, const ComPtr<Member> &member) {
        std::u16string folded = foldKey(key);
        if (!folded.empty() && m_byKey.count(folded))
            return false;
        ListEntry *entry = member.get();
        entry->m_owner = this;
        entry->m_sequence = m_nextSequence++;
        if (!folded.empty())
            m_byKey.emplace(folded, member.get());
        entry->m_foldedKey = std::move(folded);
        if (member->nameIsEmpty())
            m_unnamed.insert(entry->m_sequence);
        m_members.push_back(member);
        return true;
    }

    Member *find(std::u16string_view key) const {
        if (key.empty())
            return nullptr;
        auto it = m_byKey.find(foldKey(key));
        return it == m_byKey.end() ? nullptr : it->second;
    }

    // The first member whose name is empty.
    Member *firstUnnamed() const {
        if (m_unnamed.empty())
            return nullptr;
        return m_members[indexOf(*m_unnamed.begin())].get();
    }

    void removeAt(std::size_t index) {
        ComPtr<Member> gone = m_members[index];
        ListEntry *entry = gone.get();
        if (!entry->m_foldedKey.empty())
            m_byKey.erase(entry->m_foldedKey);
        m_unnamed.erase(entry->m_sequence);
        entry->m_owner = nullptr;
        m_members.erase(m_members.begin() + std::ptrdiff_t(index));
    }

    void remove(Member *member) { removeAt(indexOf(member->sequence())); }

  private:
    // Members keep their insertion order, so their sequence numbers rise
    // along the list and a binary search finds a member's index.
    std::size_t indexOf(std::uint64_t sequence) const {
        auto it = std::lower_bound(
            m_members.begin(), m_members.end(), sequence,
            [](const ComPtr<Member> &m, std::uint64_t s) { return m->sequence() < s; });
        return std::size_t(it - m_members.begin());
    }

    void memberNameChanged(ListEntry *entry, bool isEmpty) override {
        if (isEmpty)
            m_unnamed.insert(entry->sequence());
        else
            m_unnamed.erase(entry->sequence());
    }

    std::vector<ComPtr<Member>> m_members;
    std::unordered_map<std::u16string, Member *> m_byKey;
    std::set<std::uint64_t> m_unnamed;
    std::uint64_t m_nextSequence = 1;
};

} // namespace kiv::moml
