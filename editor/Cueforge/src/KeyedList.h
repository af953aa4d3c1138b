// The keyed lists of the editor: values kept in the order they were added,
// found by a text key that compares without letter case. A key that is
// already there keeps its first value.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cueforge {

inline bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

template <class T> class KeyedList {
  public:
    // False, nothing added, when the key is there already.
    bool add(std::string key, T value) {
        if (find(key))
            return false;
        m_entries.emplace_back(std::move(key), std::move(value));
        return true;
    }
    const T *find(std::string_view key) const {
        for (const auto &entry : m_entries)
            if (sameKey(entry.first, key))
                return &entry.second;
        return nullptr;
    }
    T *find(std::string_view key) {
        return const_cast<T *>(static_cast<const KeyedList *>(this)->find(key));
    }
    bool remove(std::string_view key) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const auto &entry) { return sameKey(entry.first, key); });
        if (it == m_entries.end())
            return false;
        m_entries.erase(it);
        return true;
    }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const std::string &keyAt(std::size_t i) const { return m_entries[i].first; }
    const T &valueAt(std::size_t i) const { return m_entries[i].second; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

  private:
    std::vector<std::pair<std::string, T>> m_entries;
};

} // namespace cueforge
