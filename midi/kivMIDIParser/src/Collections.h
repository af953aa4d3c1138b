// The collections of the library: keyed maps of streams and effectors,
// lists of effectors, streams and aliases, and the last-text memory.
#pragma once

#include "Common.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kiv::midi {

// References keyed by folded key; the order of keys is of no interest.
template <class I> class KeyedReferences {
  public:
    I *find(std::u16string_view key) const { return findFolded(foldKey(key)); }
    // For a key already in its folded form.
    I *findFolded(const std::u16string &folded) const {
        auto it = m_items.find(folded);
        return it == m_items.end() ? nullptr : it->second.get();
    }
    // False, nothing changed, when the key is present.
    bool insert(std::u16string_view key, I *item) {
        return m_items.emplace(foldKey(key), ComPtr<I>(item)).second;
    }
    bool erase(std::u16string_view key) { return m_items.erase(foldKey(key)) > 0; }
    void clear() { m_items.clear(); }
    std::size_t size() const { return m_items.size(); }

  private:
    std::unordered_map<std::u16string, ComPtr<I>> m_items;
};

class MOPStreamMap final : public ComObject<MOPStreamMap, _MOPStreamMap, ISupportErrorInfo>,
                           public SelfQuery<MOPStreamMap> {
  public:
    MOPStreamMap();

    static constexpr IID errorInfoIid = _MOPStreamMap::iid;
    static constexpr IID selfIid = kiv::com::guid("{5B867297-B0A8-4C12-9CDC-F51E41390204}");
    static const DispatchTable &dispatchTable();

    HRESULT add(_MOPStream **objNewMember, BSTR *sKey, _MOPStream **lpResult) override;
    HRESULT get_item(BSTR *strKey, _MOPStream **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(BSTR *strKey) override;
    HRESULT removeAllItem() override;

    // For the library's lookups without the by-reference arguments.
    _MOPStream *find(std::u16string_view key) const { return m_items.find(key); }
    _MOPStream *findFolded(const std::u16string &folded) const {
        return m_items.findFolded(folded);
    }
    // Changes with every change of the map, to a value no map of this
    // module had before: a link may keep the stream it found under a stamp
    // for as long as the map shows that stamp (the map holds the stream).
    std::uint64_t stamp() const { return m_stamp; }

  private:
    KeyedReferences<_MOPStream> m_items;
    std::uint64_t m_stamp;
};

class MOPEffectorMap final : public ComObject<MOPEffectorMap, _MOPEffectorMap, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPEffectorMap::iid;
    static const DispatchTable &dispatchTable();

    HRESULT add(_MOPEffector **varNewEffector, BSTR strKey, _MOPEffector **lpResult) override;
    HRESULT get_item(BSTR strKey, _MOPEffector **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(BSTR strKey) override;
    HRESULT removeAllItem() override;

  private:
    KeyedReferences<_MOPEffector> m_items;
};

class MOPEffectors final : public ComObject<MOPEffectors, _MOPEffectors, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPEffectors::iid;
    static const DispatchTable &dispatchTable();

    HRESULT add(_MOPEffector *varNewObj, _MOPEffector **lpResult) override;
    HRESULT get_item(LONG nIndex, _MOPEffector **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG nIndex) override;
    HRESULT get_NewEnum(IUnknown **pVal) override;

    const std::vector<ComPtr<_MOPEffector>> &items() const { return m_items; }

  private:
    std::vector<ComPtr<_MOPEffector>> m_items;
};

class MOPStreams final : public ComObject<MOPStreams, _MOPStreams, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPStreams::iid;
    static const DispatchTable &dispatchTable();

    HRESULT add(_MOPStream *obj, _MOPStream **lpResult) override;
    HRESULT get_item(LONG *nIndex, _MOPStream **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG *nIndex) override;

    // For the library's own walks: no checks, no by-reference index.
    void append(_MOPStream *stream) { m_items.emplace_back(stream); }
    void append(_MOPStream *stream, std::size_t times) {
        m_items.insert(m_items.end(), times, ComPtr<_MOPStream>(stream));
    }
    std::size_t size() const { return m_items.size(); }
    _MOPStream *at(std::size_t index) const { return m_items[index].get(); }

  private:
    std::vector<ComPtr<_MOPStream>> m_items;
};

class MOPAlias final : public ComObject<MOPAlias, _MOPAlias, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPAlias::iid;
    static const DispatchTable &dispatchTable();

    HRESULT put_entryName(BSTR newVal) override { return writeText(&m_entryName, newVal); }
    HRESULT get_entryName(BSTR *pVal) override { return readText(m_entryName, pVal); }

  private:
    Bstr m_entryName;
};

class MOPAliases final : public ComObject<MOPAliases, _MOPAliases, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPAliases::iid;
    static const DispatchTable &dispatchTable();

    HRESULT add(_MOPAlias *objNewMember, _MOPAlias **lpResult) override;
    HRESULT get_item(LONG nIndex, _MOPAlias **pVal) override;
    HRESULT get_count(LONG *pVal) override;

  private:
    std::vector<ComPtr<_MOPAlias>> m_items;
};

class NoteValues final : public ComObject<NoteValues, _NoteValues, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _NoteValues::iid;
    static const DispatchTable &dispatchTable();

    HRESULT get_item(BSTR strKey, BSTR *pVal) override;
    HRESULT add(BSTR strValue, BSTR strKey, VARIANT_BOOL *lpResult) override;
    HRESULT remove(BSTR strKey, VARIANT_BOOL *lpResult) override;

  private:
    // A removed key keeps its entry, marked absent: the client removes and
    // adds the key of every message it sends, and the entry's buffer takes
    // the next text without a new allocation.
    struct Entry {
        bool present = false;
        std::u16string text;
    };
    std::unordered_map<std::u16string, Entry> m_values;
};

} // namespace kiv::midi
