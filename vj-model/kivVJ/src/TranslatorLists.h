// The translator interface's default implementation, the movie slots and the
// keyed collections that the translators share.
#pragma once

#include "Common.h"

namespace kiv::vj {

// The default translator: both members answer the empty text.
class kivVJMOPMethod final
    : public kiv::com::ComObject<kivVJMOPMethod, _kivVJMOPMethod, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPMethod;
    static constexpr IID errorInfoIid = _kivVJMOPMethod::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                              BSTR *lpResult) override;
    HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) override;
};

// Ordered list of playlist nodes that can also be looked up by key. The COM members and the
// direct-use members below are two ways into the same m_nodes, so a change made through one shows
// through the other.
class playListTargets final
    : public kiv::com::ComObject<playListTargets, _playListTargets, ISupportErrorInfo> {
  public:
    using DefaultInterface = _playListTargets;
    static constexpr IID errorInfoIid = _playListTargets::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    static ComPtr<playListTargets> create();

    // kivVJMOPEffect clones a resolved list before it stores it, so each slot owns its own list
    // and a later change to one slot's list does not reach another slot.
    HRESULT Clone(_playListTargets **lpResult) override;
    HRESULT add(IPlayListNode *varNode, BSTR sKey, IPlayListNode **lpResult) override;
    // Indexes start at 0: the effect translator reads the last node at count - 1, so a list of
    // three nodes ends at index 2.
    HRESULT get_item(LONG nIndex, IPlayListNode **pVal) override;
    HRESULT getNamedItem(BSTR strKey, IPlayListNode **lpResult) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG nIndex) override;

    // Direct use by the module functions.
    bool append(IPlayListNode *node, std::u16string_view key);
    // append and find by a key already folded (foldKey), as the kind names
    // of a walk are kept.
    bool appendFolded(IPlayListNode *node, std::u16string_view folded);
    // The key must already be folded, since it goes straight to the lookup; use find for a key as
    // the caller wrote it. The pointer comes back without an AddRef here, so a caller that keeps
    // it beyond the life of the entry needs its own reference.
    IPlayListNode *findFolded(const std::u16string &folded) const {
        return m_nodes.findFolded(folded);
    }
    std::size_t size() const { return m_nodes.size(); }
    // Null for an empty list. The size is tested first because it is unsigned: 0 - 1 would wrap
    // round to a huge index. No reference is added for the caller.
    IPlayListNode *last() const {
        return m_nodes.size() ? m_nodes.at(m_nodes.size() - 1).get() : nullptr;
    }
    IPlayListNode *find(std::u16string_view key) const { return m_nodes.find(key); }
    // Does nothing on an empty list, where size() - 1 would wrap round.
    void removeLast() {
        if (m_nodes.size())
            m_nodes.eraseAt(m_nodes.size() - 1);
    }

  private:
    KeyedList<IPlayListNode> m_nodes;
};

// One named slot with a visible flag and the targets it currently shows. The effect translator
// keeps its state in these between calls.
class kivVJMovie final : public kiv::com::ComObject<kivVJMovie, _kivVJMovie, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMovie;
    static constexpr IID errorInfoIid = _kivVJMovie::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT put_movieName(BSTR newVal) override;
    HRESULT get_movieName(BSTR *pVal) override;
    HRESULT put_visibled(VARIANT_BOOL newVal) override;
    HRESULT get_visibled(VARIANT_BOOL *pVal) override;
    // Null is a legal value and empties the slot: the effect translator passes it when a slot
    // stops showing its kind of effect, and skips slots without targets when it writes out the
    // current state.
    HRESULT putref_targets(_playListTargets *newVal) override;
    HRESULT get_targets(_playListTargets **pVal) override;

  private:
    std::u16string m_name;
    // A new slot starts visible. VARIANT_TRUE is -1, not 1, so compare against the constant.
    VARIANT_BOOL m_visibled = VARIANT_TRUE;
    ComPtr<_playListTargets> m_targets;
};

class kivVJMovies final : public kiv::com::ComObject<kivVJMovies, _kivVJMovies, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMovies;
    static constexpr IID errorInfoIid = _kivVJMovies::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    // The effect translator calls this just after getNamedItem succeeded with a null result, and
    // reports an error if no slot comes back from here either.
    HRESULT add(BSTR movieName, _kivVJMovie **lpResult) override;
    HRESULT get_item(LONG nIndex, _kivVJMovie **pVal) override;
    HRESULT getNamedItem(BSTR strKey, _kivVJMovie **lpResult) override;
    HRESULT get_count(LONG *pVal) override;
    // Takes the slot object itself, where the other lists in this header remove by index or by
    // key.
    HRESULT remove(_kivVJMovie *varMovie) override;

  private:
    KeyedList<_kivVJMovie> m_movies;
};

// Maps a keyword to a LONG position, which the effect translator uses as the field number when it
// reads a playlist row.
class VJPLNamedParameterMap final
    : public kiv::com::ComObject<VJPLNamedParameterMap, _VJPLNamedParameterMap, ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLNamedParameterMap;
    static constexpr IID errorInfoIid = _VJPLNamedParameterMap::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(BSTR strKey, LONG nPos, LONG *lpResult) override;
    HRESULT getNamedItem(BSTR strKey, LONG *lpResult) override;
    HRESULT removeNameItem(BSTR strKey) override;
    HRESULT get_count(LONG *pVal) override;

    // Direct use: -1 when absent.
    LONG position(std::u16string_view key) const;
    bool insert(std::u16string_view key, LONG position);

  private:
    // The hash map below has no order of its own, so the sequence of the keys is kept here. An
    // insertion or removal has to change both containers or they disagree.
    std::vector<std::u16string> m_order;
    std::unordered_map<std::u16string, LONG> m_positions; // by folded key
};

// Collection of keyword maps, each under its own key; the effect translator asks it for the map
// named RepeatEffect.
class VJPLNamedParameterMaps final
    : public kiv::com::ComObject<VJPLNamedParameterMaps, _VJPLNamedParameterMaps,
                                 ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLNamedParameterMaps;
    static constexpr IID errorInfoIid = _VJPLNamedParameterMaps::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(BSTR strKey, IKWBRecordMapKeys *varKeywords, LONG nStep,
                _VJPLNamedParameterMap **lpResult) override;
    HRESULT getNamedItem(BSTR strKey, _VJPLNamedParameterMap **lpResult) override;
    HRESULT get_count(LONG *pVal) override;

  private:
    KeyedList<_VJPLNamedParameterMap> m_maps;
};

// Holds translators through their interface, so an implementation other than the default one above
// can be stored as well.
class kivVJMOPMethods final
    : public kiv::com::ComObject<kivVJMOPMethods, _kivVJMOPMethods, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPMethods;
    static constexpr IID errorInfoIid = _kivVJMOPMethods::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(BSTR sKey, _kivVJMOPMethod *newMethod, _kivVJMOPMethod **lpResult) override;
    HRESULT get_item(LONG nIndex, _kivVJMOPMethod **pVal) override;
    HRESULT isVaildItem(BSTR strKey, VARIANT_BOOL *lpResult) override;
    HRESULT getNamedItem(BSTR strKey, _kivVJMOPMethod **lpResult) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG nIndex) override;

  private:
    KeyedList<_kivVJMOPMethod> m_methods;
};

class kivVJMOPLoads final
    : public kiv::com::ComObject<kivVJMOPLoads, _kivVJMOPLoads, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPLoads;
    static constexpr IID errorInfoIid = _kivVJMOPLoads::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(_kivVJMOPLoad *objNewMember, _kivVJMOPLoad **lpResult) override;
    HRESULT get_item(LONG nIndex, _kivVJMOPLoad **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG nIndex) override;

  private:
    // A plain vector without keys: members of this collection are reached by index alone.
    std::vector<ComPtr<_kivVJMOPLoad>> m_loads;
};

// The two members of _kivVJMOPMethod for a translator's dispatch table, so
// that late-bound callers reach them by name on the default interface.
kiv::com::DispatchMember analyzedMOPMethodMember();
kiv::com::DispatchMember getMOMLStringMember();

} // namespace kiv::vj
