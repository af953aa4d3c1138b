// What every class of the library shares: text conversions, the error
// results of failing calls, case-insensitive keys and the logger member.
#pragma once

#include "kivLogging.h"
#include "kivVJ.h"

#include "kivcom/com.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv::vj {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::Variant;

// ---- texts ------------------------------------------------------------------------

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view utf8);
inline std::u16string textOf(BSTR b) {
    return std::u16string(kiv::com::bstrView(b));
}
// A new BSTR for an out-parameter; never null, so that an empty text reads
// as "" to every caller.
BSTR newText(std::u16string_view text);
HRESULT readText(const std::u16string &text, BSTR *out);

template <class T> HRESULT readValue(T value, T *out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

template <class I> HRESULT readObject(const ComPtr<I> &object, I **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return object.copyTo(out);
}

// The key under which keyed lists file a text: every UTF-16 unit upper-cased
// by the Unicode tables, so that "Clip.SWF" and "clip.swf" are one key.
std::u16string foldKey(std::u16string_view text);
// foldKey into a string the caller keeps, which keeps its room from key to key.
void foldKeyInto(std::u16string_view text, std::u16string *folded);
// One unit of foldKey.
char16_t foldWideUnit(char16_t unit);
inline char16_t foldUnit(char16_t unit) {
    if (unit >= 0x80)
        return foldWideUnit(unit);
    return unit >= u'a' && unit <= u'z' ? char16_t(unit - u'a' + u'A') : unit;
}
// Whether `text` folds to `folded`, without making the folded copy.
inline bool foldsTo(std::u16string_view text, std::u16string_view folded) {
    if (text.size() != folded.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (foldUnit(text[i]) != folded[i])
            return false;
    return true;
}

// ---- failures ------------------------------------------------------------------------

// Item or Remove with an index outside the list.
HRESULT indexOutOfRange(const char16_t *source, REFIID iid);
// A call that cannot go on: hr with error information naming the class.
HRESULT failure(HRESULT hr, std::u16string_view description, const char16_t *source,
                REFIID iid = GUID_NULL);

// ---- keyed lists ------------------------------------------------------------------------

// A folded key as a keyed list files it. Short keys (the kind names of a
// position, slot and keyword names) are kept in place, so that filing one
// costs no allocation; longer ones on the heap.
class FoldedKey {
  public:
    // The folded form of `text`.
    explicit FoldedKey(std::u16string_view text) {
        if (text.size() > kInline) {
            m_long = foldKey(text);
            return;
        }
        m_size = static_cast<unsigned char>(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            m_short[i] = foldUnit(text[i]);
    }
    // A key folded already.
    static FoldedKey fromFolded(std::u16string folded) {
        FoldedKey key;
        if (folded.size() > kInline) {
            key.m_long = std::move(folded);
        } else {
            key.m_size = static_cast<unsigned char>(folded.size());
            folded.copy(key.m_short, folded.size());
        }
        return key;
    }
    // A key folded already, copied as it is.
    static FoldedKey ofFolded(std::u16string_view folded) {
        if (folded.size() > kInline)
            return fromFolded(std::u16string(folded));
        FoldedKey key;
        key.m_size = static_cast<unsigned char>(folded.size());
        folded.copy(key.m_short, folded.size());
        return key;
    }
    std::u16string_view view() const {
        return m_long.empty() ? std::u16string_view(m_short, m_size) : std::u16string_view(m_long);
    }

  private:
    static constexpr std::size_t kInline = 23;
    FoldedKey() = default;

    unsigned char m_size = 0;
    char16_t m_short[kInline] = {};
    std::u16string m_long;
};

// Members in insertion order, found by a key that ignores letter case.
template <class T> class KeyedList {
  public:
    std::size_t size() const { return m_items.size(); }
    const ComPtr<T> &at(std::size_t index) const { return m_items[index].second; }
    T *find(std::u16string_view key) const { return memberAt(indexOf(key)); }
    // find by a key already folded.
    T *findFolded(std::u16string_view folded) const {
        if (m_slots.empty())
            return memberAt(indexWhere([&](std::u16string_view k) { return k == folded; }));
        return memberAt(lookUp(folded, hashOf(folded)));
    }
    bool contains(std::u16string_view key) const { return indexOf(key) != npos; }
    // False, keeping the earlier member, when the key is taken.
    bool insert(std::u16string_view key, ComPtr<T> member) {
        if (m_slots.empty()) {
            if (contains(key))
                return false;
            appendShort(FoldedKey(key), std::move(member));
            return true;
        }
        return appendIndexed(FoldedKey(key), std::move(member));
    }
    // insert by a key already folded (the folded form of a text folds to
    // itself), which then needs no folding to be filed or compared.
    bool insertFolded(std::u16string_view folded, ComPtr<T> member) {
        if (!m_slots.empty())
            return appendIndexed(FoldedKey::ofFolded(folded), std::move(member));
        if (indexWhere([folded](std::u16string_view k) { return k == folded; }) != npos)
            return false;
        appendShort(FoldedKey::ofFolded(folded), std::move(member));
        return true;
    }
    bool erase(std::u16string_view key) {
        const std::size_t index = indexOf(key);
        if (index == npos)
            return false;
        eraseAt(index);
        return true;
    }
    void eraseAt(std::size_t index) {
        m_items.erase(m_items.begin() + std::ptrdiff_t(index));
        reindex();
    }

  private:
    static constexpr std::size_t npos = std::size_t(-1);
    // Lists up to this length are searched from the front, folding the key
    // as it is compared: the short lists made for every request (a load's
    // targets) then cost no folded copy of a key and no table of their own.
    static constexpr std::size_t kShortList = 8;

    // A place of the index: the hash of a member's folded key (its low half)
    // and the member's position + 1; 0 marks a free place.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = 0;
    };

    static std::size_t hashOf(std::u16string_view folded) {
        return std::uint32_t(std::hash<std::u16string_view>()(folded));
    }

    // Appends to a list searched from the front, indexing it once it
    // grows past kShortList.
    void appendShort(FoldedKey key, ComPtr<T> member) {
        // Room for a short list at once: a load's targets grow one member at
        // a time up to six.
        if (m_items.empty())
            m_items.reserve(kShortList);
        m_items.emplace_back(std::move(key), std::move(member));
        if (m_items.size() > kShortList)
            reindex();
    }
    // Appends to an indexed list unless the key is taken.
    bool appendIndexed(FoldedKey key, ComPtr<T> member) {
        const std::size_t hash = hashOf(key.view());
        if (lookUp(key.view(), hash) != npos)
            return false;
        if ((m_items.size() + 1) * 2 > m_slots.size())
            resize(m_slots.size() * 2);
        m_items.emplace_back(std::move(key), std::move(member));
        file(hash, m_items.size() - 1);
        return true;
    }
    T *memberAt(std::size_t index) const {
        return index == npos ? nullptr : m_items[index].second.get();
    }
    template <class Match> std::size_t indexWhere(Match match) const {
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (match(m_items[i].first.view()))
                return i;
        return npos;
    }
    std::size_t indexOf(std::u16string_view key) const {
        if (m_slots.empty())
            return indexWhere([key](std::u16string_view k) { return foldsTo(key, k); });
        const FoldedKey folded(key);
        return lookUp(folded.view(), hashOf(folded.view()));
    }
    // The position of the member filed under `folded`, npos for none. Keys
    // are compared where the members keep them.
    std::size_t lookUp(std::u16string_view folded, std::size_t hash) const {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask; m_slots[i].position != 0; i = (i + 1) & mask) {
            const Slot &slot = m_slots[i];
            if (slot.hash == std::uint32_t(hash) && m_items[slot.position - 1].first.view() == folded)
                return slot.position - 1;
        }
        return npos;
    }
    void file(std::size_t hash, std::size_t position) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        while (m_slots[i].position != 0)
            i = (i + 1) & mask;
        m_slots[i] = {std::uint32_t(hash), std::uint32_t(position + 1)};
    }
    // A table of `places` (a power of two) holding the members filed so far.
    void resize(std::size_t places) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(places, Slot{});
        for (const Slot &slot : old)
            if (slot.position != 0)
                file(slot.hash, slot.position - 1);
    }
    void reindex() {
        m_slots.clear();
        if (m_items.size() <= kShortList)
            return;
        std::size_t places = 32;
        while (places < m_items.size() * 2)
            places *= 2;
        m_slots.assign(places, Slot{});
        for (std::size_t i = 0; i < m_items.size(); ++i)
            file(hashOf(m_items[i].first.view()), i);
    }

    std::vector<std::pair<FoldedKey, ComPtr<T>>> m_items;
    // The members' positions by folded key, with at least half the places
    // free; none for a short list.
    std::vector<Slot> m_slots;
};

// ---- the logger member --------------------------------------------------------------------

// The `logger` property of the classes that log: a new null logger at first,
// null allowed, anything that is not an IKivLogger refused. Every line first
// tests for null.
class LoggerMember {
  public:
    LoggerMember();
    HRESULT put(IDispatch *logger, const char16_t *source, REFIID iid);
    HRESULT get(IDispatch **out) const;
    IKivLogger *logger() const { return m_logger.get(); }

    void debug(std::u16string_view line) const;
    void warn(std::u16string_view line) const;
    void error(std::u16string_view line) const;

  private:
    ComPtr<IKivLogger> m_logger;
};

} // namespace kiv::vj
