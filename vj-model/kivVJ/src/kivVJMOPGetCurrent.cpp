/*
 * Answers getCurrent requests with current elements, built from the target paths that the load,
 * effect and linking translators hold. The public methods pack their arguments into a request, and
 * currentElement does the shared work: readRequest copies the request, a switch on its kind picks
 * the translator and slot, and the tag names along the path found there become the items. Where no
 * path is found the answer is a self-closing element, not an error. getCurrentString asks the same
 * way for a fixed set of kinds and slots and joins the answers. The translators come in through
 * the putref setters, so what is set there decides what can be found.
 */
#include "kivVJMOPGetCurrent.h"

#include "Dispatch.h"
#include "TranslatorLists.h"
#include "kivMOP.h"
#include "kivVJModule.h"

namespace kiv::vj {

using namespace kivVJModule;

namespace {

// What a getCurrent request asks, read once.
struct Request {
    // The switch in currentElement has no case for this default, so such a request ends as an
    // element without a type.
    CunnrentType current = CurrentUnknown;
    std::u16string tagID;
    // Keeps a request without a parameter apart from one whose key is empty. CurrentOnAirContents
    // reads slot "0" in the first case and no slot in the second.
    bool hasParameter = false;
    std::u16string key;
};

// Resets the request first and accepts a null method, which leaves the defaults and succeeds. A
// failure can leave it half filled, so callers return at once.
HRESULT readRequest(_MOPGetCurrentMethod *method, Request *request) {
    *request = Request();
    if (!method)
        return S_OK;
    Bstr tag;
    HRESULT hr = method->get_tagID(tag.put());
    if (FAILED(hr) || FAILED(hr = method->get_Current(&request->current)))
        return hr;
    request->tagID = tag.str();
    ComPtr<_MOPListParameter> parameter;
    if (FAILED(hr = method->get_parameter(parameter.put())))
        return hr;
    if (parameter) {
        Bstr key;
        if (FAILED(hr = parameter->get_Key(key.put())))
            return hr;
        request->hasParameter = true;
        request->key = key.str();
    }
    return S_OK;
}

// The parameter and tagID attributes; each ends in a blank.
std::u16string attributes(const Request &request) {
    std::u16string text;
    // A parameter with an empty key writes no attribute. Both parts bring their own leading blank,
    // so key 3 and tagID a are separated by two blanks.
    if (request.hasParameter && !request.key.empty())
        text += u" parameter=\"" + escapeAttribute(request.key) + u"\" ";
    if (!request.tagID.empty())
        text += u" tagID=\"" + escapeAttribute(request.tagID) + u"\" ";
    return text;
}

std::u16string emptyCurrent(std::u16string_view typeName, const Request &request) {
    std::u16string text = u"<current";
    if (!typeName.empty())
        text += u" type=\"" + escapeAttribute(typeName) + u"\"";
    return text + attributes(request) + u"/>";
}

// The slot of a key in a translator's slots; null when there is none.
template <class T>
HRESULT slotOf(T *translator, std::u16string_view key, ComPtr<_kivVJMovie> *slot) {
    *slot = nullptr;
    ComPtr<_kivVJMovies> movies;
    // A translator without a slot list gives S_OK and a null slot, so callers test the slot as
    // well as the result.
    HRESULT hr = translator->get_movies(movies.put());
    if (FAILED(hr) || !movies)
        return hr;
    return movies->getNamedItem(Bstr(key), slot->put());
}

// A null list counts as zero. currentElement relies on this: its count test leaves the case before
// m_loadMethods is dereferenced.
HRESULT translatorCount(_kivVJMOPLoads *loads, LONG *count) {
    *count = 0;
    return loads ? loads->get_count(count) : S_OK;
}

} // namespace

// m_mopEffect stays null until putref_mopEffect is called, and until then CurrentEffect requests
// get an element without a type.
kivVJMOPGetCurrent::kivVJMOPGetCurrent()
    : m_loadMethods(kiv::com::makeCom<kivVJMOPLoads>()),
      m_linkingMethods(kiv::com::makeCom<kivVJMOPMethods>()) {}

const DispatchTable &kivVJMOPGetCurrent::dispatchTable() {
    using C = kivVJMOPGetCurrent::DefaultInterface;
    // The putref and get entries of a property share name and number and differ only in their
    // kind. The table is static, so it is built once, on the first call.
    static const DispatchTable table{
        member(u"loadMethods", 1, kPutRef, &C::putref_loadMethods),
        member(u"loadMethods", 1, kGet, &C::get_loadMethods),
        member(u"mopEffect", 2, kPutRef, &C::putref_mopEffect),
        member(u"mopEffect", 2, kGet, &C::get_mopEffect),
        member(u"linkingMethods", 3, kPutRef, &C::putref_linkingMethods),
        member(u"linkingMethods", 3, kGet, &C::get_linkingMethods),
        member(u"getCurrentString", 4, kMethod, &C::getCurrentString),
        member(u"getMOPString", 5, kMethod, &C::getMOPString),
        member(u"getEmptyCurrentString", 6, kMethod, &C::getEmptyCurrentString),
    };
    return table;
}

// Replaces the whole list. Null is accepted and acts like an empty list for the two kinds that
// read it.
HRESULT kivVJMOPGetCurrent::putref_loadMethods(_kivVJMOPLoads *newVal) {
    m_loadMethods = newVal;
    return S_OK;
}

HRESULT kivVJMOPGetCurrent::get_loadMethods(_kivVJMOPLoads **pVal) {
    return readObject(m_loadMethods, pVal);
}

HRESULT kivVJMOPGetCurrent::putref_mopEffect(_kivVJMOPEffect *newVal) {
    m_mopEffect = newVal;
    return S_OK;
}

HRESULT kivVJMOPGetCurrent::get_mopEffect(_kivVJMOPEffect **pVal) {
    return readObject(m_mopEffect, pVal);
}

HRESULT kivVJMOPGetCurrent::putref_linkingMethods(_kivVJMOPMethods *newVal) {
    m_linkingMethods = newVal;
    return S_OK;
}

HRESULT kivVJMOPGetCurrent::get_linkingMethods(_kivVJMOPMethods **pVal) {
    return readObject(m_linkingMethods, pVal);
}

// Uses only the parameter and tagID of the request. The type comes from the caller, and neither
// the request's kind nor a translator is consulted.
HRESULT kivVJMOPGetCurrent::getEmptyCurrentString(BSTR strTypeName, IDispatch *varMethod,
                                                  BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<IDispatch> object(varMethod);
    Request request;
    HRESULT hr = readRequest(object.as<_MOPGetCurrentMethod>().get(), &request);
    if (FAILED(hr))
        return hr;
    return readText(emptyCurrent(textOf(strTypeName), request), lpResult);
}

HRESULT kivVJMOPGetCurrent::getMOPString(IDispatch *varGetCurrentMethod,
                                         IPlayListLibrary *varLibrary, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<IDispatch> object(varGetCurrentMethod);
    std::u16string element;
    HRESULT hr = currentElement(object.as<_MOPGetCurrentMethod>().get(), varLibrary, &element);
    if (FAILED(hr))
        return hr;
    return readText(element, lpResult);
}

// The answer is 2 + 10 + 10 + 10 elements in a row, with no element around them. The first failure
// ends the call and drops what was collected.
HRESULT kivVJMOPGetCurrent::getCurrentString(IPlayListLibrary *varLibrary, BSTR strTagID,
                                             BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // One request object serves all 32 questions: only its kind and its
    // parameter's key change between them.
    ComPtr<_MOPGetCurrentMethod> method;
    ComPtr<_MOPListParameter> parameter;
    HRESULT hr = kiv::com::createInstance("kivMOP.MOPGetCurrentMethod", &method);
    if (FAILED(hr) || FAILED(hr = kiv::com::createInstance("kivMOP.MOPListParameter", &parameter)))
        return failure(hr, u"getCurrent の要求を作成できません。", Source, errorInfoIid);
    // The loop below changes only the parameter's key, so the method has to hold this very object
    // and not a copy.
    if (FAILED(hr = method->put_tagID(strTagID)) ||
        FAILED(hr = method->putref_parameter(parameter.get())))
        return hr;

    // The order here is the order of the answer. CurrentMovie asks for the translators 0 and 1, so
    // the load list must be empty or hold at least two: with a single one, index 1 fails the whole
    // call.
    static constexpr std::pair<CunnrentType, int> kinds[] = {
        {CurrentMovie, 2}, {CurrentLinkMovie, 10}, {CurrentEffect, 10}, {CurrentOnAirContents, 10}};
    std::u16string state;
    for (const auto &[kind, slots] : kinds) {
        if (FAILED(hr = method->put_Current(kind)))
            return hr;
        for (int slot = 0; slot < slots; ++slot) {
            // Slot 7 becomes the key "7". The sum yields one digit only, so a kind can have at
            // most ten slots.
            const char16_t key[] = {char16_t(u'0' + slot), 0};
            std::u16string element;
            if (FAILED(hr = parameter->put_Key(Bstr(key))) ||
                FAILED(hr = currentElement(method.get(), varLibrary, &element)))
                return hr;
            state += element;
        }
    }
    return readText(state, lpResult);
}

// Sets an untyped element as soon as the request is read and replaces it at the end, so after a
// failure the element may hold that preset and must not be used.
HRESULT kivVJMOPGetCurrent::currentElement(_MOPGetCurrentMethod *method, IPlayListLibrary *library,
                                           std::u16string *element) {
    Request request;
    HRESULT hr = readRequest(method, &request);
    if (FAILED(hr))
        return hr;
    *element = emptyCurrent(u"", request);
    if (!method || !library)
        return S_OK;

    // The switch fills these three. The position alone decides between the full and the
    // self-closing answer; a case that breaks early leaves it null but may already have set the
    // type.
    std::u16string_view typeName;
    std::u16string target;
    ComPtr<_playListTargets> position;
    switch (request.current) {
    case CurrentMovie: {
        typeName = u"PlayList";
        LONG count = 0;
        if (FAILED(hr = translatorCount(m_loadMethods.get(), &count)))
            return hr;
        if (count < 1)
            break;
        // Without a parameter the first translator is read. A key is taken as a number and used as
        // the index into the load list.
        LONG index = 0;
        if (request.hasParameter &&
            FAILED(hr = numberOf(request.key, &index, Source, errorInfoIid)))
            return hr;
        // A slot index without a translator fails, as an item outside the
        // list does.
        ComPtr<_kivVJMOPLoad> load;
        if (FAILED(hr = m_loadMethods->get_item(index, load.put())))
            return hr;
        if (load && FAILED(hr = load->get_targets(position.put())))
            return hr;
        // Without a parameter the key is empty, so the element names no target although translator
        // 0 was read.
        target = request.key;
        break;
    }
    case CurrentLinkMovie: {
        typeName = u"LinkMovie";
        LONG count = 0;
        if (FAILED(hr = translatorCount(m_loadMethods.get(), &count)))
            return hr;
        if (count < 1 || !request.hasParameter)
            break;
        ComPtr<_kivVJMOPLoad> load;
        ComPtr<_kivVJMovie> slot;
        // Link slots are looked up in the first load translator only: key "4" asks translator 0
        // for its slot "4", while CurrentMovie would take translator 4. A null load or slot skips
        // the calls after it and leaves the position null.
        if (FAILED(hr = m_loadMethods->get_item(0, load.put())) ||
            (load && FAILED(hr = slotOf(load.get(), request.key, &slot))) ||
            (slot && FAILED(hr = slot->get_targets(position.put()))))
            return hr;
        target = request.key;
        break;
    }
    case CurrentEffect: {
        // Tested before the type is set, so this empty answer carries no type, unlike those of the
        // two kinds above.
        if (!m_mopEffect || !request.hasParameter)
            break;
        typeName = u"RepeatEffect";
        ComPtr<_kivVJMovie> slot;
        if (FAILED(hr = slotOf(m_mopEffect.get(), request.key, &slot)) ||
            (slot && FAILED(hr = slot->get_targets(position.put()))))
            return hr;
        target = request.key;
        break;
    }
    case CurrentOnAirContents: {
        typeName = u"OnAirContents";
        ComPtr<_kivVJMOPMethod> translator;
        if (m_linkingMethods &&
            FAILED(hr = m_linkingMethods->getNamedItem(Bstr(u"OnAirContents"), translator.put())))
            return hr;
        // A translator that does not offer this interface is no error; the answer is then the
        // typed empty element.
        ComPtr<_kivVJMOPLoad2> contextLoad = translator.as<_kivVJMOPLoad2>();
        if (!contextLoad)
            break;
        // The default "0" shows up as the target, but not as a parameter attribute, because the
        // request had none.
        const std::u16string key = request.hasParameter ? request.key : u"0";
        if (key.empty())
            break;
        ComPtr<_kivVJMovie> slot;
        if (FAILED(hr = slotOf(contextLoad.get(), key, &slot)) ||
            (slot && FAILED(hr = slot->get_targets(position.put()))))
            return hr;
        target = key;
        break;
    }
    default:
        break;
    }
    // A CurrentEffect request with key 3 for a slot without targets ends here, with type
    // RepeatEffect and parameter 3 but no target.
    if (!position) {
        *element = emptyCurrent(typeName, request);
        return S_OK;
    }

    std::u16string text = u"<current type=\"" + escapeAttribute(typeName) + u"\"";
    if (!target.empty())
        text += u" target=\"" + escapeAttribute(target) + u"\"" + attributes(request) + u" > ";
    else
        text += attributes(request) + u">";
    text += u"<items>";
    // A path of four nodes gives items for the nodes 1, 2 and 3; a path of one node or none leaves
    // the items element empty.
    LONG count = 0;
    if (FAILED(hr = position->get_count(&count)))
        return hr;
    // The library itself is left out: the path starts at the stack.
    for (LONG i = 1; i < count; ++i) {
        ComPtr<IPlayListNode> node;
        std::u16string tag;
        if (FAILED(hr = position->get_item(i, node.put())) ||
            FAILED(hr = tagName(node.get(), &tag)))
            return hr;
        text += u"<item>" + escapeText(tag) + u"</item>";
    }
    text += u"</items></current>";
    *element = std::move(text);
    return S_OK;
}

} // namespace kiv::vj
