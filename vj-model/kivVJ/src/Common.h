// What every class of the library shares: text conversions, the error
// results of failing calls, case-insensitive keys and the logger member.
#pragma once

#include "kivLogging.h"
#include "kivVJ.h"

#include "kivcom/com.h"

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
    T *findFolded(const std::u16string &folded) const {
        if (m_index.empty())
            return memberAt(indexWhere([&](std::u16string_view k) { return k == folded; }));
        auto it = m_index.find(folded);
        return it == m_index.end() ? nullptr : m_items[it->second].second.get();
    }
    bool contains(std::u16string_view key) const { return indexOf(key) != npos; }
    // False, keeping the earlier member, when the key is taken.
    bool insert(std::u16string_view key, ComPtr<T> member) {
        if (m_index.empty()) {
            if (contains(key))
                return false;
            appendShort(FoldedKey(key), std::move(member));
            return true;
        }
        std::u16string folded = foldKey(key);
        if (!m_index.try_emplace(folded, m_items.size()).second)
            return false;
        m_items.emplace_back(FoldedKey::fromFolded(std::move(folded)), std::move(member));
        return true;
    }
    // insert by a key already folded (the folded form of a text folds to
    // itself), which then needs no folding to be filed or compared.
    bool insertFolded(std::u16string_view folded, ComPtr<T> member) {
        if (!m_index.empty())
            return insert(folded, std::move(member));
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
    // targets) then cost no folded copy of a key and no map of their own.
    static constexpr std::size_t kShortList = 8;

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
        if (m_index.empty())
            return indexWhere([key](std::u16string_view k) { return foldsTo(key, k); });
        auto it = m_index.find(foldKey(key));
        return it == m_index.end() ? npos : it->second;
    }
    void reindex() {
        m_index.clear();
        if (m_items.size() <= kShortList)
            return;
        for (std::size_t i = 0; i < m_items.size(); ++i)
            m_index.emplace(std::u16string(m_items[i].first.view()), i);
    }

    std::vector<std::pair<FoldedKey, ComPtr<T>>> m_items;
    // The members' positions by folded key; none for a short list.
    std::unordered_map<std::u16string, std::size_t> m_index;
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
