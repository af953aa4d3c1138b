/*
 * Keeps the lists that load requests are translated with, as COM objects whose members can also be
 * called by name through dispatch tables. A movies list makes its own slots, and each slot holds a
 * name, a visible flag and a targets list; methods are kept by key, loads by position alone. The
 * position maps are built in one go from a keyword list and a step. The lists differ in how they
 * meet a refused add or a bad index, some with an error and some with success and a null result,
 * so callers must test the pointer too.
 */
#include "TranslatorLists.h"

#include "Dispatch.h"
#include "kivVJModule.h"

namespace kiv::vj {

namespace {

// Valid indexes run from 0 to size - 1, so an empty list accepts none. The sign is tested before
// the cast, which would turn -1 into the largest std::size_t.
bool inRange(LONG index, std::size_t size) {
    return index >= 0 && std::size_t(index) < size;
}

// Gives the object out with a reference that the caller must release. A null object is a valid
// answer: the call succeeds with a null result, which is how the keyed lookups below report a
// miss.
template <class I> HRESULT answer(I *object, I **out) {
    if (!out)
        return E_POINTER;
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

} // namespace

// The entry is bound to the interface's method, so a call by name goes through the virtual
// function and reaches the override of the object at hand.
DispatchMember analyzedMOPMethodMember() {
    return member(u"analyzedMOPMethod", DISPID_analyzedMOPMethod, kMethod,
                  &_kivVJMOPMethod::analyzedMOPMethod);
}

DispatchMember getMOMLStringMember() {
    return member(u"getMOMLString", DISPID_getMOMLString, kMethod, &_kivVJMOPMethod::getMOMLString);
}

// ---- kivVJMOPMethod ------------------------------------------------------------------

const DispatchTable &kivVJMOPMethod::dispatchTable() {
    // Built at the first call and shared by all objects of the class; the language makes that
    // first construction thread-safe. The other tables here work the same way.
    static const DispatchTable table{analyzedMOPMethodMember(), getMOMLStringMember()};
    return table;
}

// The arguments are not looked at: this class gives one fixed text whatever the request.
HRESULT kivVJMOPMethod::analyzedMOPMethod(IDispatch *, IPlayListLibrary *, BSTR *lpResult) {
    return readText(u"", lpResult);
}

HRESULT kivVJMOPMethod::getMOMLString(queryMOMLMethod, BSTR *lpResult) {
    return readText(u"", lpResult);
}

// ---- playListTargets ------------------------------------------------------------------

const DispatchTable &playListTargets::dispatchTable() {
    using C = playListTargets::DefaultInterface;
    // DISPID_VALUE makes item the default member, so an automation client reaches it by indexing
    // the list itself. Clients may have the numbers bound in, so a new member needs a new number
    // and the old ones must stay.
    static const DispatchTable table{
        member(u"Clone", 1, kMethod, &C::Clone),
        member(u"add", 2, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"getNamedItem", 3, kMethod, &C::getNamedItem),
        member(u"count", 4, kGet, &C::get_count),
        member(u"remove", 5, kMethod, &C::remove),
    };
    return table;
}

// Null when memory runs out, since the nothrow new does not throw; callers must test for it, as
// Clone does.
ComPtr<playListTargets> playListTargets::create() {
    ComPtr<playListTargets> list;
    list.attach(new (std::nothrow) playListTargets);
    return list;
}

// False when the key is empty or the list refuses it; the node is then not added.
bool playListTargets::append(IPlayListNode *node, std::u16string_view key) {
    return !key.empty() && m_nodes.insert(key, ComPtr<IPlayListNode>(node));
}

// The key must be folded already, as foldedKindName gives it. Text straight from a caller belongs
// in append.
bool playListTargets::appendFolded(IPlayListNode *node, std::u16string_view folded) {
    return !folded.empty() && m_nodes.insertFolded(folded, ComPtr<IPlayListNode>(node));
}

// The copy shares the nodes and has a list of its own, so adding or removing in one does not touch
// the other. Keys are not carried over: each node is filed again under the folded name of its
// kind, so a node added under some other key is looked up in the copy by its kind. A node whose
// kind has an empty name is left out.
HRESULT playListTargets::Clone(_playListTargets **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<playListTargets> copy = create();
    if (!copy)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        IPlayListNode *node = m_nodes.at(i).get();
        copy->appendFolded(node, kivVJModule::foldedKindName(kivVJModule::nodeKind(node)));
    }
    *lpResult = copy.detach();
    return S_OK;
}

// A refused key is no error: the call succeeds, and the null result is the only sign that the node
// was not added.
HRESULT playListTargets::add(IPlayListNode *varNode, BSTR sKey, IPlayListNode **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!append(varNode, kiv::com::bstrView(sKey)))
        return S_OK;
    return answer(varNode, lpResult);
}

// An index outside the list is an error here, while getNamedItem answers an unknown key with null
// and success.
HRESULT playListTargets::get_item(LONG nIndex, IPlayListNode **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!inRange(nIndex, m_nodes.size()))
        return indexOutOfRange(u"kivVJ.playListTargets", errorInfoIid);
    return answer(m_nodes.at(std::size_t(nIndex)).get(), pVal);
}

HRESULT playListTargets::getNamedItem(BSTR strKey, IPlayListNode **lpResult) {
    return answer(m_nodes.find(kiv::com::bstrView(strKey)), lpResult);
}

HRESULT playListTargets::get_count(LONG *pVal) {
    return readValue(LONG(m_nodes.size()), pVal);
}

HRESULT playListTargets::remove(LONG nIndex) {
    if (!inRange(nIndex, m_nodes.size()))
        return indexOutOfRange(u"kivVJ.playListTargets", errorInfoIid);
    m_nodes.eraseAt(std::size_t(nIndex));
    return S_OK;
}

// ---- kivVJMovie ------------------------------------------------------------------------

const DispatchTable &kivVJMovie::dispatchTable() {
    using C = kivVJMovie::DefaultInterface;
    static const DispatchTable table{
        member(u"movieName", 1, kPut, &C::put_movieName),
        member(u"movieName", 1, kGet, &C::get_movieName),
        member(u"visibled", 2, kPut, &C::put_visibled),
        member(u"visibled", 2, kGet, &C::get_visibled),
        member(u"targets", 3, kPutRef, &C::putref_targets),
        member(u"targets", 3, kGet, &C::get_targets),
    };
    return table;
}

// Changes the slot's own name only. A kivVJMovies list that holds the slot keeps the key it was
// added under.
HRESULT kivVJMovie::put_movieName(BSTR newVal) {
    m_name = textOf(newVal);
    return S_OK;
}

HRESULT kivVJMovie::get_movieName(BSTR *pVal) {
    return readText(m_name, pVal);
}

HRESULT kivVJMovie::put_visibled(VARIANT_BOOL newVal) {
    m_visibled = newVal;
    return S_OK;
}

HRESULT kivVJMovie::get_visibled(VARIANT_BOOL *pVal) {
    return readValue(m_visibled, pVal);
}

// Keeps the given list itself, not a copy, so changes another holder makes to it show in the slot.
// A caller that needs the position to stay as it is now must pass a clone.
HRESULT kivVJMovie::putref_targets(_playListTargets *newVal) {
    m_targets = newVal;
    return S_OK;
}

HRESULT kivVJMovie::get_targets(_playListTargets **pVal) {
    return readObject(m_targets, pVal);
}

// ---- kivVJMovies -------------------------------------------------------------------------

const DispatchTable &kivVJMovies::dispatchTable() {
    using C = kivVJMovies::DefaultInterface;
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"getNamedItem", 2, kMethod, &C::getNamedItem),
        member(u"count", 3, kGet, &C::get_count),
        member(u"remove", 4, kMethod, &C::remove),
    };
    return table;
}

// Makes the slot itself instead of taking one from the caller. An empty name or one already in use
// succeeds with null; the slot that has the name is not given back, so a caller that wants it must
// ask getNamedItem.
HRESULT kivVJMovies::add(BSTR movieName, _kivVJMovie **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::u16string name = textOf(movieName);
    if (name.empty() || m_movies.contains(name))
        return S_OK;
    ComPtr<_kivVJMovie> movie;
    HRESULT hr = kiv::com::createObjectAs<kivVJMovie>(movie.put());
    if (FAILED(hr))
        return hr;
    // The name is set before the slot enters the list, so a slot is not listed while still
    // nameless.
    movie->put_movieName(movieName);
    m_movies.insert(name, movie);
    return movie.copyTo(lpResult);
}

// An index outside the list gives null and success, unlike the targets, methods and loads lists,
// which report an error. A loop may therefore not rely on a failure code to end.
HRESULT kivVJMovies::get_item(LONG nIndex, _kivVJMovie **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!inRange(nIndex, m_movies.size()))
        return S_OK;
    return answer(m_movies.at(std::size_t(nIndex)).get(), pVal);
}

HRESULT kivVJMovies::getNamedItem(BSTR strKey, _kivVJMovie **lpResult) {
    return answer(m_movies.find(kiv::com::bstrView(strKey)), lpResult);
}

HRESULT kivVJMovies::get_count(LONG *pVal) {
    return readValue(LONG(m_movies.size()), pVal);
}

// Goes by the name the movie has now, not by which object it is. A null movie, or a name the list
// does not know, changes nothing and succeeds.
HRESULT kivVJMovies::remove(_kivVJMovie *varMovie) {
    if (!varMovie)
        return S_OK;
    Bstr name;
    HRESULT hr = varMovie->get_movieName(name.put());
    if (FAILED(hr))
        return hr;
    m_movies.erase(name.str());
    return S_OK;
}

// ---- VJPLNamedParameterMap -------------------------------------------------------------------

const DispatchTable &VJPLNamedParameterMap::dispatchTable() {
    using C = VJPLNamedParameterMap::DefaultInterface;
    // Here the lookup by key is the default member, where the ordered lists have the lookup by
    // index.
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"getNamedItem", DISPID_VALUE, kMethod, &C::getNamedItem),
        member(u"removeNameItem", 2, kMethod, &C::removeNameItem),
        member(u"count", 3, kGet, &C::get_count),
    };
    return table;
}

// -1 stands for an unknown key. Keys are folded on the way in and on each lookup, so spellings
// that fold alike share one position.
LONG VJPLNamedParameterMap::position(std::u16string_view key) const {
    auto it = m_positions.find(foldKey(key));
    return it == m_positions.end() ? -1 : it->second;
}

// The first position of a key stays: a second insert is refused and changes neither container.
// m_order takes the key as spelled, and only after the map accepted it, so both hold the same
// number of keys.
bool VJPLNamedParameterMap::insert(std::u16string_view key, LONG position) {
    if (!m_positions.emplace(foldKey(key), position).second)
        return false;
    m_order.emplace_back(key);
    return true;
}

// Answers the position just stored, or -1 when the key was taken and its earlier position stays.
HRESULT VJPLNamedParameterMap::add(BSTR strKey, LONG nPos, LONG *lpResult) {
    return readValue(insert(kiv::com::bstrView(strKey), nPos) ? nPos : LONG(-1), lpResult);
}

HRESULT VJPLNamedParameterMap::getNamedItem(BSTR strKey, LONG *lpResult) {
    return readValue(position(kiv::com::bstrView(strKey)), lpResult);
}

// Both containers must lose the key together. m_order holds the original spelling, so each name is
// folded before comparing; folded keys are unique, so the first match is the only one and the loop
// can stop there. The other keys keep their positions: nothing is renumbered.
HRESULT VJPLNamedParameterMap::removeNameItem(BSTR strKey) {
    const std::u16string folded = foldKey(textOf(strKey));
    if (m_positions.erase(folded) == 0)
        return S_OK;
    for (auto it = m_order.begin(); it != m_order.end(); ++it) {
        if (foldKey(*it) == folded) {
            m_order.erase(it);
            break;
        }
    }
    return S_OK;
}

HRESULT VJPLNamedParameterMap::get_count(LONG *pVal) {
    return readValue(LONG(m_positions.size()), pVal);
}

// ---- VJPLNamedParameterMaps ------------------------------------------------------------------

const DispatchTable &VJPLNamedParameterMaps::dispatchTable() {
    using C = VJPLNamedParameterMaps::DefaultInterface;
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"getNamedItem", DISPID_VALUE, kMethod, &C::getNamedItem),
        member(u"count", 2, kGet, &C::get_count),
    };
    return table;
}

// Builds a whole map from a keyword list and files it under strKey. An empty key, a null list or a
// step below 2 succeeds with a null result and stores nothing. The map enters m_maps only once
// complete, so a failure on the way leaves the maps as they were.
HRESULT VJPLNamedParameterMaps::add(BSTR strKey, IKWBRecordMapKeys *varKeywords, LONG nStep,
                                    _VJPLNamedParameterMap **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::u16string key = textOf(strKey);
    if (key.empty() || !varKeywords || nStep < 2)
        return S_OK;
    std::vector<std::u16string> keywords;
    HRESULT hr = kivVJModule::keywordTexts(varKeywords, &keywords);
    if (FAILED(hr))
        return hr;
    ComPtr<VJPLNamedParameterMap> map;
    map.attach(new (std::nothrow) VJPLNamedParameterMap);
    if (!map)
        return E_OUTOFMEMORY;
    // Keyword i gets position nStep * i + 1: with a step of 3 the keywords stand at 1, 4 and 7. A
    // repeated keyword keeps its first position but still uses up its place, so those after it do
    // not shift: with a step of 2, the fourth keyword is at 7 even if the third repeats the first.
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        // Computed in 64 bits so that the test below sees the true value. With a step of
        // 1073741824 the second keyword still fits at 1073741825, while the third would be at
        // 2147483649, above the 32-bit limit of 2147483647.
        const long long position = (long long)nStep * (long long)i + 1;
        if (position > INT32_MAX)
            return failure(DISP_E_OVERFLOW, u"フィールド位置が 32 ビットの範囲を超えます。",
                           u"kivVJ.VJPLNamedParameterMaps", errorInfoIid);
        map->insert(keywords[i], LONG(position));
    }
    ComPtr<_VJPLNamedParameterMap> typed(static_cast<_VJPLNamedParameterMap *>(map.get()));
    // When the key is taken, the earlier map stays, the new one is released on return, and the
    // caller gets null with success.
    if (!m_maps.insert(key, typed))
        return S_OK;
    return typed.copyTo(lpResult);
}

// An empty key is answered with null without a search, matching add, which stores no map under
// one.
HRESULT VJPLNamedParameterMaps::getNamedItem(BSTR strKey, _VJPLNamedParameterMap **lpResult) {
    const std::u16string key = textOf(strKey);
    return answer(key.empty() ? nullptr : m_maps.find(key), lpResult);
}

HRESULT VJPLNamedParameterMaps::get_count(LONG *pVal) {
    return readValue(LONG(m_maps.size()), pVal);
}

// ---- kivVJMOPMethods ----------------------------------------------------------------------

const DispatchTable &kivVJMOPMethods::dispatchTable() {
    using C = kivVJMOPMethods::DefaultInterface;
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"isVaildItem", 2, kMethod, &C::isVaildItem),
        member(u"getNamedItem", 3, kMethod, &C::getNamedItem),
        member(u"count", 4, kGet, &C::get_count),
        member(u"remove", 5, kMethod, &C::remove),
    };
    return table;
}

// A key already in use is an error here, with the key in its message, whereas the targets, movies
// and maps lists answer a taken key with success. An empty key still gives only null and success.
HRESULT kivVJMOPMethods::add(BSTR sKey, _kivVJMOPMethod *newMethod, _kivVJMOPMethod **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::u16string key = textOf(sKey);
    if (key.empty())
        return S_OK;
    if (!m_methods.insert(key, ComPtr<_kivVJMOPMethod>(newMethod)))
        return failure(E_INVALIDARG, u"キー " + key + u" はすでに登録されています。",
                       u"kivVJ.kivVJMOPMethods", errorInfoIid);
    return answer(newMethod, lpResult);
}

HRESULT kivVJMOPMethods::get_item(LONG nIndex, _kivVJMOPMethod **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!inRange(nIndex, m_methods.size()))
        return indexOutOfRange(u"kivVJ.kivVJMOPMethods", errorInfoIid);
    return answer(m_methods.at(std::size_t(nIndex)).get(), pVal);
}

// Tells only whether the key is registered; the method behind it is not looked at or called.
HRESULT kivVJMOPMethods::isVaildItem(BSTR strKey, VARIANT_BOOL *lpResult) {
    return readValue(kiv::com::toVariantBool(m_methods.contains(kiv::com::bstrView(strKey))),
                     lpResult);
}

HRESULT kivVJMOPMethods::getNamedItem(BSTR strKey, _kivVJMOPMethod **lpResult) {
    return answer(m_methods.find(kiv::com::bstrView(strKey)), lpResult);
}

HRESULT kivVJMOPMethods::get_count(LONG *pVal) {
    return readValue(LONG(m_methods.size()), pVal);
}

HRESULT kivVJMOPMethods::remove(LONG nIndex) {
    if (!inRange(nIndex, m_methods.size()))
        return indexOutOfRange(u"kivVJ.kivVJMOPMethods", errorInfoIid);
    m_methods.eraseAt(std::size_t(nIndex));
    return S_OK;
}

// ---- kivVJMOPLoads -------------------------------------------------------------------------

const DispatchTable &kivVJMOPLoads::dispatchTable() {
    using C = kivVJMOPLoads::DefaultInterface;
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"count", 2, kGet, &C::get_count),
        member(u"remove", 3, kMethod, &C::remove),
    };
    return table;
}

// Loads have no key, so the same load may be added more than once and each add takes a new place
// at the end. A null load is passed over with success and a null result.
HRESULT kivVJMOPLoads::add(_kivVJMOPLoad *objNewMember, _kivVJMOPLoad **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!objNewMember)
        return S_OK;
    // The list takes a reference of its own here, besides the one the caller gets with the result.
    m_loads.emplace_back(objNewMember);
    return answer(objNewMember, lpResult);
}

HRESULT kivVJMOPLoads::get_item(LONG nIndex, _kivVJMOPLoad **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!inRange(nIndex, m_loads.size()))
        return indexOutOfRange(u"kivVJ.kivVJMOPLoads", errorInfoIid);
    return answer(m_loads[std::size_t(nIndex)].get(), pVal);
}

HRESULT kivVJMOPLoads::get_count(LONG *pVal) {
    return readValue(LONG(m_loads.size()), pVal);
}

// Later loads move down by one: of three loads, removing index 0 leaves the former 1 and 2 at 0
// and 1. A caller that removes several by index should go from the highest down.
HRESULT kivVJMOPLoads::remove(LONG nIndex) {
    if (!inRange(nIndex, m_loads.size()))
        return indexOutOfRange(u"kivVJ.kivVJMOPLoads", errorInfoIid);
    m_loads.erase(m_loads.begin() + nIndex);
    return S_OK;
}

} // namespace kiv::vj
