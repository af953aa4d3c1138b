/*
 * Turns a load method into the text of the contents its slots should load. The factory creates and
 * initializes a context, then wraps it in a kivVJMOPLoad2. That object resolves the method's
 * targets against the library, stores a copy of the position in each slot and asks the context for
 * the slot's string. The context reads the position back from the slot, so it must be stored
 * before the question is asked. kivVJLoadContext is the plain variant: its load and MOML strings
 * are empty and its initialize answers false.
 */
#include "LoadContexts.h"

#include "Dispatch.h"
#include "TranslatorLists.h"
#include "kivMOP.h"
#include "kivVJModule.h"
#include "kivshell/path.h"

namespace kiv::vj {

using namespace kivVJModule;

namespace {

// One name serves three purposes: what the contexts answer as contextName, the key of the
// parameter map read in initialize, and, through contextName, the type that resolved targets must
// have to be loaded.
constexpr std::u16string_view OnAirContents = u"OnAirContents";

// Only these four characters count; a full-width space is kept as text.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Text made only of blanks becomes empty, which contentsPath treats like an empty field.
std::u16string trimmed(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

HRESULT answerBool(bool value, VARIANT_BOOL *out) {
    return readValue(kiv::com::toVariantBool(value), out);
}

} // namespace

// ---- kivVJLoadContext ---------------------------------------------------------------------

namespace {

// Both contexts answer the context interface as their default interface.
DispatchTable loadContextTable() {
    using I = _kivVJLoadContext;
    // The entries point at virtual methods of the interface, so one list serves both classes and
    // each call reaches the object's own override.
    return DispatchTable{
        member(u"contextName", 1, kGet, &I::get_contextName),
        member(u"getLoadMovieString", 2, kMethod, &I::getLoadMovieString),
        member(u"getMOMLString", 3, kMethod, &I::getMOMLString),
        member(u"initialize", 4, kMethod, &I::initialize),
    };
}

} // namespace

const DispatchTable &kivVJLoadContext::dispatchTable() {
    static const DispatchTable table = loadContextTable();
    return table;
}

HRESULT kivVJLoadContext::get_contextName(BSTR *pVal) {
    return readText(std::u16string(OnAirContents), pVal);
}

HRESULT kivVJLoadContext::getLoadMovieString(_kivVJMovie *, BSTR *lpResult) {
    return readText(u"", lpResult);
}

HRESULT kivVJLoadContext::getMOMLString(queryMOMLMethod, BSTR *lpResult) {
    return readText(u"", lpResult);
}

// Takes nothing from its arguments; false says that the context was not set up.
HRESULT kivVJLoadContext::initialize(_VJPLNamedParameterMaps *, _VJLCParameters *,
                                     VARIANT_BOOL *lpResult) {
    return answerBool(false, lpResult);
}

// ---- VJLCOnAirContents ----------------------------------------------------------------------

const DispatchTable &VJLCOnAirContents::dispatchTable() {
    static const DispatchTable table = loadContextTable();
    return table;
}

HRESULT VJLCOnAirContents::get_contextName(BSTR *pVal) {
    return readText(std::u16string(OnAirContents), pVal);
}

HRESULT VJLCOnAirContents::getMOMLString(queryMOMLMethod, BSTR *lpResult) {
    return readText(u"", lpResult);
}

// Answers true only when the parameter map and both path values are there. A missing one is no
// error: the call succeeds with VARIANT_FALSE, and members read before that point keep their new
// values.
HRESULT VJLCOnAirContents::initialize(_VJPLNamedParameterMaps *varNamedParameterMaps,
                                      _VJLCParameters *varParameters, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varNamedParameterMaps || !varParameters)
        return S_OK;
    ComPtr<_VJPLNamedParameterMap> map;
    HRESULT hr = varNamedParameterMaps->getNamedItem(Bstr(OnAirContents), map.put());
    // A missing map comes back with a success code, so the caller sees S_OK together with the
    // false answer set above.
    if (FAILED(hr) || !map)
        return hr;
    // Keeps the position of the filename field, which contentsPath later uses to read it from a
    // row.
    if (FAILED(hr = map->getNamedItem(Bstr(u"filename"), &m_filenamePosition)))
        return hr;

    VARIANT_BOOL stored = VARIANT_FALSE;
    Bstr value;
    // getValue answers empty text for an unknown key, so only this question tells a missing value
    // from an empty one.
    if (FAILED(hr = varParameters->isValidValue(Bstr(u"ResourcePath"), &stored)))
        return hr;
    if (stored != VARIANT_TRUE)
        return S_OK;
    if (FAILED(hr = varParameters->getValue(Bstr(u"ResourcePath"), value.put())))
        return hr;
    // The separator is added once here, because contentsPath puts a relative path directly behind
    // this text.
    m_resourcePath = appendBackslash(value.view());

    if (FAILED(hr = varParameters->isValidValue(Bstr(u"DefaultOnAirPath"), &stored)))
        return hr;
    if (stored != VARIANT_TRUE)
        return S_OK;
    if (FAILED(hr = varParameters->getValue(Bstr(u"DefaultOnAirPath"), value.put())))
        return hr;
    m_defaultOnAirPath = value.str();
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT VJLCOnAirContents::getLoadMovieString(_kivVJMovie *varMovie, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    std::u16string path;
    HRESULT hr = contentsPath(varMovie, &path);
    if (FAILED(hr))
        return hr;
    return readText(path, lpResult);
}

// Reads the slot's position, takes the row from it and makes a path from the row's filename field.
// Without a slot, a position or a row the path stays empty and the call succeeds; only a row with
// a blank field gets the default path.
HRESULT VJLCOnAirContents::contentsPath(_kivVJMovie *slot, std::u16string *path) const {
    path->clear();
    if (!slot)
        return S_OK;
    ComPtr<_playListTargets> position;
    HRESULT hr = slot->get_targets(position.put());
    if (FAILED(hr) || !position)
        return hr;
    ComPtr<IPlayListNode> node;
    if (FAILED(hr = targetOfKind(position.get(), NodeKind::Row, &node)))
        return hr;
    ComPtr<IPlayListRow> row = node.as<IPlayListRow>();
    if (!row)
        return S_OK;
    std::u16string file;
    if (FAILED(hr = rowFieldValue(row.get(), m_filenamePosition, &file)))
        return hr;
    file = trimmed(file);
    // The default is handed out as it was given to initialize, without the resource path in front.
    if (file.empty()) {
        *path = m_defaultOnAirPath;
        return S_OK;
    }
    if (kiv::shell::isUrl(toUtf8(file))) {
        *path = file;
        return S_OK;
    }
    // Display clients read these paths in the stored "\" form.
    std::u16string local = toBackslashPath(file);
    *path = kiv::shell::isRelative(toUtf8(local)) ? m_resourcePath + local : std::move(local);
    // With the resource path "D:\res\", the field "on/a.swf" gives "D:\res\on\a.swf"; a path that
    // is not relative is used without the prefix.
    return S_OK;
}

// ---- VJLCParameters -------------------------------------------------------------------------

const DispatchTable &VJLCParameters::dispatchTable() {
    using C = VJLCParameters::DefaultInterface;
    static const DispatchTable table{
        member(u"setValue", 1, kMethod, &C::setValue),
        member(u"isValidValue", 2, kMethod, &C::isValidValue),
        member(u"getValue", 3, kMethod, &C::getValue),
    };
    return table;
}

HRESULT VJLCParameters::setValue(BSTR strKey, BSTR strValue, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::u16string key = textOf(strKey);
    // emplace does not replace, so a key can be set only once. Keys are folded first: after
    // "ResourcePath", setting "resourcepath" fails and the first value stays. The message shows
    // the key as the caller wrote it.
    if (!m_values.emplace(foldKey(key), textOf(strValue)).second)
        return failure(E_INVALIDARG, u"キー " + key + u" はすでに登録されています。",
                       u"kivVJ.VJLCParameters", errorInfoIid);
    return readText(u"", lpResult);
}

HRESULT VJLCParameters::isValidValue(BSTR strKey, VARIANT_BOOL *lpResult) {
    return answerBool(m_values.count(foldKey(textOf(strKey))) != 0, lpResult);
}

// An unknown key is answered with empty text and success; callers that must tell the difference
// ask isValidValue first.
HRESULT VJLCParameters::getValue(BSTR strKey, BSTR *lpResult) {
    auto it = m_values.find(foldKey(textOf(strKey)));
    return readText(it == m_values.end() ? std::u16string() : it->second, lpResult);
}

// ---- kivVJMOPLoad2 --------------------------------------------------------------------------

kivVJMOPLoad2::kivVJMOPLoad2(ComPtr<_kivVJLoadContext> context)
    : m_movies(kiv::com::makeCom<kivVJMovies>()), m_loadContext(std::move(context)) {}

const DispatchTable &kivVJMOPLoad2::dispatchTable() {
    using C = kivVJMOPLoad2::DefaultInterface;
    static const DispatchTable table{
        member(u"movies", 1, kPutRef, &C::putref_movies),
        member(u"movies", 1, kGet, &C::get_movies),
        analyzedMOPMethodMember(),
        getMOMLStringMember(),
    };
    return table;
}

HRESULT kivVJMOPLoad2::putref_movies(_kivVJMovies *newVal) {
    // Replaces the list made by the constructor. Null is accepted, but slotOf then fails as soon
    // as a slot is needed.
    m_movies = newVal;
    return S_OK;
}

HRESULT kivVJMOPLoad2::get_movies(_kivVJMovies **pVal) {
    return readObject(m_movies, pVal);
}

HRESULT kivVJMOPLoad2::getMOMLString(queryMOMLMethod method, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // Without a context there is nothing to ask, and the answer is empty text.
    if (!m_loadContext)
        return readText(u"", lpResult);
    return m_loadContext->getMOMLString(method, lpResult);
}

HRESULT kivVJMOPLoad2::analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                                         BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<IDispatch> object(varMethod);
    ComPtr<_MOPLoadMethod> method = object.as<_MOPLoadMethod>();
    std::u16string answer;
    // An object that is not a load method is no error; it yields empty text.
    if (method) {
        // The text is handed out only when the whole analysis succeeds. After a failure the result
        // is null, though slots already loaded keep their new position.
        HRESULT hr = analyzeContextLoad(method.get(), varLibrary, &answer);
        if (FAILED(hr))
            return hr;
    }
    return readText(answer, lpResult);
}

// Finds the slot for a key or creates it. On success the slot is not null, which lets callers use
// it without a test of their own.
HRESULT kivVJMOPLoad2::slotOf(const std::u16string &key, ComPtr<_kivVJMovie> *slot) {
    *slot = nullptr;
    if (!m_movies)
        return failure(E_POINTER, u"スロットの一覧がありません。", Source, errorInfoIid);
    HRESULT hr = m_movies->getNamedItem(Bstr(key), slot->put());
    // A success without a slot means that the key is not known yet.
    if (SUCCEEDED(hr) && !*slot)
        hr = m_movies->add(Bstr(key), slot->put());
    // add may also succeed without giving a slot; that is made an error here to keep the promise
    // to the callers.
    if (SUCCEEDED(hr) && !*slot)
        return failure(E_INVALIDARG, u"スロット " + key + u" を作成できません。", Source,
                       errorInfoIid);
    return hr;
}

// Expects a position and a context, both tested by analyzeContextLoad. The slot gets a clone,
// since one resolved position may go to several slots and they must not share it. The context's
// text is appended without a separator.
HRESULT kivVJMOPLoad2::load(_kivVJMovie *slot, _playListTargets *position, std::u16string *answer) {
    ComPtr<_playListTargets> copy;
    HRESULT hr = position->Clone(copy.put());
    if (FAILED(hr) || FAILED(hr = slot->putref_targets(copy.get())))
        return hr;
    Bstr text;
    if (FAILED(hr = m_loadContext->getLoadMovieString(slot, text.put())))
        return hr;
    *answer += text.view();
    return S_OK;
}

HRESULT kivVJMOPLoad2::analyzeContextLoad(_MOPLoadMethod *method, IPlayListLibrary *library,
                                          std::u16string *answer) {
    answer->clear();
    // Without a method, a library or a context there is nothing to load, and the answer stays
    // empty.
    if (!method || !library || !m_loadContext)
        return S_OK;
    Bstr contextName;
    HRESULT hr = m_loadContext->get_contextName(contextName.put());
    if (FAILED(hr))
        return hr;

    // The slots are the parameters' keys; slot "0" without a parameter list.
    ComPtr<_MOPListParameters> parameters;
    if (FAILED(hr = method->get_parameters(parameters.put())))
        return hr;
    std::vector<std::u16string> keys;
    // A list that is present but has no keys differs from no list: keys stays empty and no slot is
    // loaded.
    if (!parameters) {
        keys.push_back(u"0");
    } else {
        std::vector<Bstr> read;
        if (FAILED(hr = parameterKeys(parameters.get(), &read)))
            return hr;
        for (const Bstr &key : read)
            keys.push_back(key.str());
    }

    ComPtr<_MOPListTargets> targets;
    if (FAILED(hr = method->get_targets(targets.put())))
        return hr;
    bool operations = false;
    // Decides between two ways of resolving: operation targets depend on each slot's present
    // position, other targets give one position for all slots.
    if (FAILED(hr = hasOperationTarget(targets.get(), &operations)))
        return hr;

    if (operations) {
        // Each slot moves from where it is.
        for (const std::u16string &key : keys) {
            ComPtr<_kivVJMovie> slot;
            ComPtr<_playListTargets> previous;
            ComPtr<_playListTargets> position;
            // The order matters, as each step needs the result of the one before it; the chain
            // stops at the first failure.
            if (FAILED(hr = slotOf(key, &slot)) || FAILED(hr = slot->get_targets(previous.put())) ||
                FAILED(hr = resolveTargets(library, targets.get(), previous.get(), &position)))
                return hr;
            std::u16string type;
            if (FAILED(hr = getTargetsTypeName(position.get(), &type)))
                return hr;
            // A slot whose new position is missing or of another type is passed over and keeps its
            // old one, while the remaining slots are still handled.
            if (position && type == contextName.view() &&
                FAILED(hr = load(slot.get(), position.get(), answer)))
                return hr;
        }
        return S_OK;
    }

    ComPtr<_playListTargets> position;
    // No previous position is given, so the targets are resolved once and the result serves every
    // key.
    if (FAILED(hr = resolveTargets(library, targets.get(), nullptr, &position)))
        return hr;
    std::u16string type;
    if (FAILED(hr = getTargetsTypeName(position.get(), &type)))
        return hr;
    // One position serves all keys, so a wrong type ends the whole load here. This comes before
    // slotOf, so no slots are created for nothing.
    if (!position || type != contextName.view() || keys.empty())
        return S_OK;
    // With keys "1" and "2" both slots get the same row, and its path appears twice in the answer.
    for (const std::u16string &key : keys) {
        ComPtr<_kivVJMovie> slot;
        if (FAILED(hr = slotOf(key, &slot)) ||
            FAILED(hr = load(slot.get(), position.get(), answer)))
            return hr;
    }
    return S_OK;
}

// ---- kivVJMOPLoadFactory --------------------------------------------------------------------

const DispatchTable &kivVJMOPLoadFactory::dispatchTable() {
    using C = kivVJMOPLoadFactory::DefaultInterface;
    static const DispatchTable table{
        member(u"getContextTypeName", 1, kMethod, &C::getContextTypeName),
        member(u"createLoadMethod", 2, kMethod, &C::createLoadMethod),
    };
    return table;
}

HRESULT kivVJMOPLoadFactory::getContextTypeName(LoadMethodContextType contextType, BSTR *lpResult) {
    // Other context types have no name and give empty text.
    return readText(contextType == lmcOnAirContents ? std::u16string(OnAirContents)
                                                    : std::u16string(),
                    lpResult);
}

HRESULT kivVJMOPLoadFactory::createLoadMethod(LoadMethodContextType contextType,
                                              _VJPLNamedParameterMaps *varNamedParameterMaps,
                                              _VJLCParameters *varParameters,
                                              _kivVJMOPMethod **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // Only this context type can be built. For another type, or without the maps, the call
    // succeeds with a null result, so callers must test the result as well as the code.
    if (!varNamedParameterMaps || contextType != lmcOnAirContents)
        return S_OK;
    ComPtr<VJLCOnAirContents> context = kiv::com::makeCom<VJLCOnAirContents>();
    if (!context)
        return E_OUTOFMEMORY;
    VARIANT_BOOL usable = VARIANT_FALSE;
    HRESULT hr = context->initialize(varNamedParameterMaps, varParameters, &usable);
    // When the context answers false, hr is a success code, and the caller again gets S_OK with
    // null.
    if (FAILED(hr) || usable != VARIANT_TRUE)
        return hr;
    // The translator holds its own reference to the context, which therefore outlives the local
    // pointer. Only a fully set up context gets this far; the detach below then passes the
    // translator's reference to the caller.
    ComPtr<kivVJMOPLoad2> translator =
        kiv::com::makeCom<kivVJMOPLoad2>(ComPtr<_kivVJLoadContext>(context.get()));
    if (!translator)
        return E_OUTOFMEMORY;
    *lpResult = static_cast<_kivVJMOPMethod *>(translator.detach());
    return S_OK;
}

} // namespace kiv::vj
