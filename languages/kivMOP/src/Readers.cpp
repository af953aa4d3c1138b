/*
 * Maps element names to reader functions and builds, from one DOM element, the COM object that
 * carries its attributes, texts and lists. readerFor supplies the function for a name; that
 * function takes the element together with the same name. A reader creates its object, fills it
 * through the shared attribute, child-walk and payload helpers, and sets its out-parameter only as
 * the last step, so a failed read leaves it untouched. A failure inside a visitor ends the walk
 * and comes back as the reader's own result. Readers keep no state between calls and share only
 * constants: the attribute names and the reader table.
 */
#include "Readers.h"

#include "Methods.h"

#include <kivtext/text.h>

#include <array>
#include <new>
#include <string>

namespace kiv::mop {

namespace {

// Attribute names as BSTRs, made once: getAttribute wants a real BSTR.
struct AttributeNames {
    Bstr tagID{u"tagID"};
    Bstr entryID{u"entryID"};
    Bstr context{u"context"};
    Bstr effectNumber{u"effectNumber"};
    Bstr type{u"type"};
};

// The static is built on the first call, which the language makes thread-safe, and later calls
// return the same object, so references to its fields stay valid from one reader to the next.
const AttributeNames &names() {
    static const AttributeNames n;
    return n;
}

// makeCom reports failure as a null pointer; turning that into an HRESULT lets readers chain
// creation with their DOM calls. After a failure `*out` is null, so test the result before
// touching the object.
template <class T> HRESULT create(ComPtr<T> *out) {
    *out = makeCom<T>();
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Calls visit(child) for every child node in document order; a failure
// result stops the walk and is returned.
template <class Visit> HRESULT forEachChild(IXMLDOMNode *parent, Visit &&visit) {
    ComPtr<IXMLDOMNode> child;
    HRESULT hr = parent->get_firstChild(child.put());
    // MSXML answers S_FALSE with a null node when there is no first child or next sibling. That
    // counts as success, so the pointer test is what ends the loop.
    while (SUCCEEDED(hr) && child) {
        hr = visit(child.get());
        if (FAILED(hr))
            return hr;
        // The call goes through `child`, so the result needs a pointer of its own until the call
        // has returned. The sibling is fetched after the visit, which means a visitor must leave
        // its node in place in the tree or the walk loses its way.
        ComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.put());
        child = std::move(next);
    }
    // Folds the closing S_FALSE, and any other success code, into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// Calls visit(child, name) for every child element; other nodes are passed
// over.
template <class Visit> HRESULT forEachChildElement(IXMLDOMNode *parent, Visit &&visit) {
    return forEachChild(parent, [&](IXMLDOMNode *child) {
        DOMNodeType type = NODE_INVALID;
        HRESULT hr = child->get_nodeType(&type);
        // For a text, comment or other non-element node `hr` is a success code here, so returning
        // it skips the node and the walk goes on.
        if (FAILED(hr) || type != NODE_ELEMENT)
            return hr;
        Bstr name;
        hr = nodeName(child, &name);
        if (FAILED(hr))
            return hr;
        // The view points into the local `name` and dies with this call; a visitor that wants to
        // keep the name must copy it.
        return visit(child, name.view());
    });
}

// get_text joins the text of the node and everything below it, so markup nested inside a value
// element disappears and only its text remains.
HRESULT textOf(IXMLDOMNode *node, Bstr *text) {
    return node->get_text(text->put());
}

// The attribute into `field` when present; an absent one leaves the field.
HRESULT readAttribute(IXMLDOMElement *element, const Bstr &name, Bstr *field) {
    // Reads into a local first, so that a default already held by `field` survives when the
    // attribute is absent. An attribute that is present but empty does replace it.
    Bstr value;
    bool present = false;
    HRESULT hr = attribute(element, name, &value, &present);
    if (SUCCEEDED(hr) && present)
        *field = std::move(value);
    return hr;
}

// Compares without regard to ASCII case and without trimming: "TRUE" and "True" match, while "
// true" fails the length test (5 against 4) and "1" is false as well.
bool isTrueWord(std::u16string_view text) {
    constexpr std::u16string_view word = u"true";
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Upper-case ASCII letters lie 32 below their lower-case forms, so 'T' (84) becomes 't'
        // (116); other characters are compared as they are.
        char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? char16_t(text[i] + 32) : text[i];
        if (c != word[i])
            return false;
    }
    return true;
}

// The "targets" and "parameters" children of a method element; the last of
// each name wins and a missing one leaves the list null. Pass null for a
// list the method does not read.
HRESULT readLists(IXMLDOMElement *element, ComPtr<_MOPListParameters> *parameters,
                  ComPtr<_MOPListTargets> *targets) {
    // Each matching child is read into a fresh list that replaces the earlier one; entries are not
    // merged. An element that is present but has no entries gives an empty list, not a null one,
    // and readLoadMethod depends on that difference.
    return forEachChildElement(element, [&](IXMLDOMNode *child, std::u16string_view name) {
        if (targets && name == u"targets") {
            ComPtr<MOPListTargets> list;
            HRESULT hr = readTargets(child, &list);
            *targets = list;
            return hr;
        }
        if (parameters && name == u"parameters") {
            ComPtr<MOPListParameters> list;
            HRESULT hr = readParameters(child, &list);
            *parameters = list;
            return hr;
        }
        return S_OK;
    });
}

// A null list counts as zero, so readLinkMethod can treat a missing "parameters" element and an
// empty one alike.
LONG countOf(const ComPtr<_MOPListParameters> &list) {
    LONG count = 0;
    if (list)
        list->get_Count(&count);
    return count;
}

// Builds a parameter from a literal key, for the defaults that readers supply when the element
// names none. The text is checked before it is moved into the object, since a failed allocation
// would otherwise pass as a null key.
HRESULT oneParameter(std::u16string_view key, ComPtr<MOPListParameter> *parameter) {
    Bstr text(key);
    if (text.isNull())
        return E_OUTOFMEMORY;
    *parameter = makeCom<MOPListParameter>(std::move(text));
    return *parameter ? S_OK : E_OUTOFMEMORY;
}

HRESULT parametersWithOne(std::u16string_view key, ComPtr<_MOPListParameters> *list) {
    ComPtr<MOPListParameter> parameter;
    HRESULT hr = oneParameter(key, &parameter);
    ComPtr<MOPListParameters> parameters;
    if (SUCCEEDED(hr))
        hr = create(&parameters);
    if (FAILED(hr))
        return hr;
    // Runs only after both the parameter and the list exist; the caller's pointer is set last and
    // keeps its value on failure.
    parameters->append(parameter);
    *list = parameters;
    return S_OK;
}

// The child nodes of a send or command element joined: text nodes as their
// text, every other node as its markup. `present` is false when the element
// has no child node at all.
HRESULT readPayload(IXMLDOMElement *element, Bstr *payload, bool *present) {
    // Used only from the second piece on. With the children "a", <b/> and "c", the first piece
    // sits in `payload`, the second copies it here and appends to give "a<b/>", and the third
    // appends to give "a<b/>c".
    std::u16string joined;
    int pieces = 0;
    HRESULT hr = forEachChild(element, [&](IXMLDOMNode *child) {
        DOMNodeType type = NODE_INVALID;
        HRESULT hr = child->get_nodeType(&type);
        if (FAILED(hr))
            return hr;
        Bstr piece;
        // Only plain text nodes give their bare value. CDATA sections and comments are other node
        // types and take the get_xml branch, so they keep their delimiters in the payload.
        if (type == NODE_TEXT) {
            Variant value;
            hr = child->get_nodeValue(&value);
            if (value.vt == VT_BSTR)
                piece = Bstr::adopt(std::exchange(value.bstrVal, nullptr));
        } else {
            hr = child->get_xml(piece.put());
        }
        if (FAILED(hr))
            return hr;
        // One piece (the usual case) is handed on as the DOM made it.
        if (pieces == 0)
            *payload = std::move(piece);
        else {
            // The first piece has so far lived only in `payload`; it must be copied over before
            // the second is appended, or it would be lost from the joined text.
            if (pieces == 1)
                joined.assign(payload->view());
            joined.append(piece.view());
        }
        // Counts pieces even when their text is empty, because `present` reports child nodes and
        // not characters.
        ++pieces;
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    *present = pieces > 0;
    // With a single piece `payload` already holds the final string, so only a joined text needs a
    // new BSTR.
    if (pieces > 1) {
        *payload = Bstr(joined);
        if (payload->isNull())
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Readers call this after their last step that can fail, so a half-filled object never reaches the
// caller.
template <class T> void handOut(const ComPtr<T> &object, ComPtr<IDispatch> *method) {
    *method = object->dispatch();
}

} // namespace

// For an element this is the qualified tag name, prefix included, so <x:load> gives "x:load" and
// does not match "load" in the comparisons here.
HRESULT nodeName(IXMLDOMNode *node, Bstr *name) {
    return node->get_nodeName(name->put());
}

HRESULT attribute(IXMLDOMElement *element, const Bstr &name, Bstr *value, bool *present) {
    Variant v;
    // MSXML answers S_FALSE with a VT_NULL value for an absent attribute, so the variant type
    // decides presence. The final return turns that S_FALSE into S_OK, and callers learn of
    // absence through `present` alone.
    HRESULT hr = element->getAttribute(name, &v);
    *present = SUCCEEDED(hr) && v.vt == VT_BSTR;
    if (*present)
        *value = Bstr::adopt(std::exchange(v.bstrVal, nullptr));
    return FAILED(hr) ? hr : S_OK;
}

HRESULT readParameters(IXMLDOMNode *element, ComPtr<MOPListParameters> *list) {
    // Filled privately and moved to `*list` only when the whole walk succeeds, so a failure
    // halfway never exposes a partial list.
    ComPtr<MOPListParameters> parameters;
    HRESULT hr = create(&parameters);
    if (FAILED(hr))
        return hr;
    hr = forEachChildElement(element, [&](IXMLDOMNode *child, std::u16string_view name) {
        // Elements with other names are ignored, not rejected. Matching is case-sensitive and
        // covers direct children only.
        if (name != u"parameter")
            return S_OK;
        Bstr key;
        HRESULT hr = textOf(child, &key);
        if (FAILED(hr))
            return hr;
        ComPtr<MOPListParameter> parameter = makeCom<MOPListParameter>(std::move(key));
        if (!parameter)
            return E_OUTOFMEMORY;
        parameters->append(parameter);
        return S_OK;
    });
    if (SUCCEEDED(hr))
        *list = std::move(parameters);
    return hr;
}

HRESULT readTargets(IXMLDOMNode *element, ComPtr<MOPListTargets> *list) {
    ComPtr<MOPListTargets> targets;
    HRESULT hr = create(&targets);
    if (FAILED(hr))
        return hr;
    hr = forEachChildElement(element, [&](IXMLDOMNode *child, std::u16string_view name) {
        if (name != u"target")
            return S_OK;
        ComPtr<MOPListTarget> target;
        HRESULT hr = create(&target);
        ComPtr<IXMLDOMElement> element;
        // get_text works on any node, but getAttribute belongs to IXMLDOMElement, so the child
        // needs this query before its type can be read.
        if (SUCCEEDED(hr))
            hr = child->QueryInterface(IXMLDOMElement::iid, element.putVoid());
        Bstr type;
        bool typed = false;
        if (SUCCEEDED(hr))
            hr = attribute(element.get(), names().type, &type, &typed);
        if (SUCCEEDED(hr))
            hr = textOf(child, &target->Target);
        if (FAILED(hr))
            return hr;
        // Only the exact words "key" and "operation" set the type. With a missing or different
        // attribute the target keeps the TargetType it was created with.
        if (typed && type.view() == u"key")
            target->TargetType = TargetKey;
        else if (typed && type.view() == u"operation")
            target->TargetType = TargetOperation;
        targets->append(target);
        return S_OK;
    });
    if (SUCCEEDED(hr))
        *list = std::move(targets);
    return hr;
}

namespace {

// Encoding names compare without regard to case, as XML and IANA define
// them; an empty element keeps the default.
EncodingType encodingNamed(std::u16string_view name) {
    using kiv::text::equalsIgnoreAsciiCase;
    // Three outcomes follow: "" gives etShiftJIS, "UTF8" gives etUTF8, and a name that no test
    // accepts gives etUnknownEncoding, which is reported as a value and does not fail the read.
    if (name.empty())
        return etShiftJIS;
    if (equalsIgnoreAsciiCase(name, u"utf-8") || equalsIgnoreAsciiCase(name, u"utf8"))
        return etUTF8;
    if (equalsIgnoreAsciiCase(name, u"ShiftJIS") || equalsIgnoreAsciiCase(name, u"Shift-JIS") ||
        kiv::text::isCp932EncodingName(kiv::text::utf16ToUtf8(name)))
        return etShiftJIS;
    return etUnknownEncoding;
}

} // namespace

HRESULT readConnectionMethod(IXMLDOMElement *element, std::u16string_view,
                             ComPtr<IDispatch> *method) {
    ComPtr<MOPConnectionMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().tagID, &m->tagID);
    // Children may come in any order. A repeated one overwrites the earlier value, and unknown
    // names are passed over.
    if (SUCCEEDED(hr))
        hr = forEachChildElement(element, [&](IXMLDOMNode *child, std::u16string_view name) {
            if (name == u"name")
                return textOf(child, &m->ServiceName);
            if (name == u"entry")
                return textOf(child, &m->EntryName);
            if (name == u"encoding") {
                Bstr text;
                HRESULT hr = textOf(child, &text);
                // Set even when textOf failed; that does no harm because the failure is returned
                // next and `m` is then dropped without being handed out.
                m->Encoding = encodingNamed(text.view());
                return hr;
            }
            if (name == u"notify")
                return forEachChildElement(
                    child, [&](IXMLDOMNode *choice, std::u16string_view choiceName) {
                        // Picks the field to write by name, so both flags share the parsing below;
                        // null marks a child that is neither. A flag whose child is absent keeps
                        // its initial value.
                        VARIANT_BOOL *flag = choiceName == u"state"    ? &m->notifyState
                                             : choiceName == u"result" ? &m->notifyResult
                                                                       : nullptr;
                        if (!flag)
                            return S_OK;
                        Bstr text;
                        HRESULT hr = textOf(choice, &text);
                        *flag = toVariantBool(isTrueWord(text.view()));
                        return hr;
                    });
            return S_OK;
        });
    if (SUCCEEDED(hr))
        handOut(m, method);
    return hr;
}

HRESULT readSendMethod(IXMLDOMElement *element, std::u16string_view name,
                       ComPtr<IDispatch> *method) {
    Bstr data;
    bool present = false;
    HRESULT hr = readPayload(element, &data, &present);
    // An element without child nodes yields S_OK and no method, so callers must test `method` as
    // well as the result.
    if (FAILED(hr) || !present)
        return hr;
    ComPtr<MOPSendMOML> m;
    hr = create(&m);
    if (FAILED(hr))
        return hr;
    m->Data = std::move(data);
    // This reader serves two element names: "moderate" gets mstModerate, anything else mstMOML.
    m->sendType = name == u"moderate" ? mstModerate : mstMOML;
    handOut(m, method);
    return S_OK;
}

HRESULT readCommandMethod(IXMLDOMElement *element, std::u16string_view, ComPtr<IDispatch> *method) {
    Bstr executeName;
    bool present = false;
    HRESULT hr = readPayload(element, &executeName, &present);
    // As with send, an empty command element produces no object and no error.
    if (FAILED(hr) || !present)
        return hr;
    ComPtr<MOPCommandMethod> m;
    hr = create(&m);
    if (FAILED(hr))
        return hr;
    m->ExecuteName = std::move(executeName);
    handOut(m, method);
    return S_OK;
}

HRESULT readGetListMethod(IXMLDOMElement *element, std::u16string_view, ComPtr<IDispatch> *method) {
    ComPtr<MOPGetListMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().tagID, &m->tagID);
    if (SUCCEEDED(hr))
        hr = readLists(element, &m->parameters, &m->targets);
    if (SUCCEEDED(hr))
        handOut(m, method);
    return hr;
}

HRESULT readGetEnvMethod(IXMLDOMElement *element, std::u16string_view, ComPtr<IDispatch> *method) {
    ComPtr<MOPGetEnvMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().tagID, &m->tagID);
    Bstr text;
    if (SUCCEEDED(hr))
        hr = textOf(element, &text);
    if (FAILED(hr))
        return hr;
    // Trims spaces only; tabs and line breaks stay. For "  PATH " (7 characters) `first` is 2,
    // leaving "PATH ", whose last non-space is at 3, so 4 characters remain.
    std::u16string_view name = text.view();
    std::size_t first = name.find_first_not_of(u' ');
    name = first == name.npos ? std::u16string_view() : name.substr(first);
    // For a text of spaces only the view is already empty and find_last_not_of returns npos; npos
    // + 1 wraps to 0, so the result is an empty view and not an out-of-range access.
    name = name.substr(0, name.find_last_not_of(u' ') + 1);
    // Equal lengths mean nothing was trimmed, so the DOM's string can be moved in. Otherwise the
    // trimmed part is copied while `text` still owns the characters that `name` points to.
    if (name.size() == text.length())
        m->VariableName = std::move(text);
    else if ((m->VariableName = Bstr(name)).isNull())
        return E_OUTOFMEMORY;
    handOut(m, method);
    return S_OK;
}

HRESULT readGetCommandStateMethod(IXMLDOMElement *element, std::u16string_view,
                                  ComPtr<IDispatch> *method) {
    ComPtr<MOPGetCommandStateMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().tagID, &m->tagID);
    if (SUCCEEDED(hr))
        hr = readLists(element, &m->parameters, nullptr);
    if (SUCCEEDED(hr))
        handOut(m, method);
    return hr;
}

HRESULT readGetValueMethod(IXMLDOMElement *element, std::u16string_view,
                           ComPtr<IDispatch> *method) {
    ComPtr<MOPGetValueMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().tagID, &m->tagID);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().entryID, &m->entryID);
    if (SUCCEEDED(hr))
        handOut(m, method);
    return hr;
}

HRESULT readPutValueMethod(IXMLDOMElement *element, std::u16string_view,
                           ComPtr<IDispatch> *method) {
    ComPtr<MOPPutValueMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().tagID, &m->tagID);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().entryID, &m->entryID);
    // Stores the markup of the first child node only; later siblings are not read. Without a child
    // `xml` is left as created and the method is still handed out.
    ComPtr<IXMLDOMNode> first;
    if (SUCCEEDED(hr))
        hr = element->get_firstChild(first.put());
    if (SUCCEEDED(hr) && first)
        hr = first->get_xml(m->xml.put());
    if (FAILED(hr))
        return hr;
    handOut(m, method);
    return S_OK;
}

HRESULT readLoadMethod(IXMLDOMElement *element, std::u16string_view, ComPtr<IDispatch> *method) {
    ComPtr<MOPLoadMethod> m;
    HRESULT hr = create(&m);
    // The lists come first because the default context below depends on whether a parameter list
    // was found.
    if (SUCCEEDED(hr))
        hr = readLists(element, &m->parameters, &m->targets);
    bool hasContext = false;
    if (SUCCEEDED(hr))
        hr = attribute(element, names().context, &m->context, &hasContext);
    if (FAILED(hr))
        return hr;
    // The test asks whether a list exists, not how long it is. A bare <load/> becomes "PlayList"
    // and then receives the parameter "0"; <load> with an empty "parameters" child becomes
    // "LinkMovie" and receives none. A context that is written, even an empty one, is kept.
    if (!hasContext)
        m->context = Bstr(m->parameters ? u"LinkMovie" : u"PlayList");
    // A play-list load written without parameters loads the first row.
    if (m->context.view() == u"PlayList" && !m->parameters) {
        hr = parametersWithOne(u"0", &m->parameters);
        if (FAILED(hr))
            return hr;
    }
    handOut(m, method);
    return S_OK;
}

HRESULT readSetEffectMethod(IXMLDOMElement *element, std::u16string_view,
                            ComPtr<IDispatch> *method) {
    ComPtr<MOPSetEffectMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readLists(element, &m->parameters, &m->targets);
    if (SUCCEEDED(hr))
        handOut(m, method);
    return hr;
}

HRESULT readResetEffectMethod(IXMLDOMElement *element, std::u16string_view,
                              ComPtr<IDispatch> *method) {
    ComPtr<MOPResetEffectMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readLists(element, &m->parameters, nullptr);
    if (SUCCEEDED(hr))
        handOut(m, method);
    return hr;
}

HRESULT readSelectEffectMethod(IXMLDOMElement *element, std::u16string_view,
                               ComPtr<IDispatch> *method) {
    ComPtr<MOPSelectEffectMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().effectNumber, &m->effectNumber);
    if (SUCCEEDED(hr))
        hr = readLists(element, &m->parameters, nullptr);
    if (SUCCEEDED(hr))
        handOut(m, method);
    return hr;
}

HRESULT readGetCurrentMethod(IXMLDOMElement *element, std::u16string_view name,
                             ComPtr<IDispatch> *method) {
    // Settled from the element name before anything is created, so that an unknown name can leave
    // without a method.
    CunnrentType current;
    if (name == u"getCurrentMovie") {
        current = CurrentUnknown; // decided below by the parameter
    } else if (name == u"getCurrentEffect") {
        current = CurrentEffect;
    } else if (name == u"getCurrentOnAirContents") {
        current = CurrentOnAirContents;
    } else if (name == u"getCurrentTarget") {
        Bstr context;
        bool present = false;
        HRESULT hr = attribute(element, names().context, &context, &present);
        if (FAILED(hr))
            return hr;
        // An absent context leaves an empty view, which matches none of the three words and so
        // falls to CurrentMovie, as any unknown word does.
        current = context.view() == u"LinkMovie"       ? CurrentLinkMovie
                  : context.view() == u"RepeatEffect"  ? CurrentEffect
                  : context.view() == u"OnAirContents" ? CurrentOnAirContents
                                                       : CurrentMovie;
    } else {
        return S_OK;
    }
    ComPtr<MOPGetCurrentMethod> m;
    HRESULT hr = create(&m);
    if (SUCCEEDED(hr))
        hr = readAttribute(element, names().tagID, &m->tagID);
    // Only direct "parameter" children count, the last one wins.
    Bstr key;
    // Kept apart from `key` because an empty "parameter" element still counts as a parameter and
    // must produce an object.
    bool hasParameter = false;
    if (SUCCEEDED(hr))
        hr = forEachChildElement(element, [&](IXMLDOMNode *child, std::u16string_view childName) {
            if (childName != u"parameter")
                return S_OK;
            hasParameter = true;
            return textOf(child, &key);
        });
    if (FAILED(hr))
        return hr;
    if (hasParameter && !(m->parameter = makeCom<MOPListParameter>(std::move(key))))
        return E_OUTOFMEMORY;
    // Resolves the placeholder set for getCurrentMovie: with a parameter it becomes
    // CurrentLinkMovie, without one CurrentMovie. It must happen before `current` is stored in the
    // object.
    if (current == CurrentUnknown)
        current = hasParameter ? CurrentLinkMovie : CurrentMovie;
    // Applies to getCurrentOnAirContents and equally to getCurrentTarget with the context
    // "OnAirContents"; both fall back to the key "0".
    if (current == CurrentOnAirContents && !hasParameter) {
        ComPtr<MOPListParameter> parameter;
        hr = oneParameter(u"0", &parameter);
        if (FAILED(hr))
            return hr;
        m->parameter = parameter;
    }
    m->Current = current;
    handOut(m, method);
    return S_OK;
}

namespace {

// Swap and turn-off: no method without at least `minimum` parameters.
template <class M>
HRESULT readLinkMethod(IXMLDOMElement *element, LONG minimum, ComPtr<IDispatch> *method) {
    ComPtr<_MOPListParameters> parameters;
    HRESULT hr = readLists(element, &parameters, nullptr);
    // Too few parameters is not an error: `hr` is a success code then and `method` stays null. For
    // a swap with one parameter, 1 < 2 ends here; a turn-off with one goes on, since 1 < 1 is
    // false.
    if (FAILED(hr) || countOf(parameters) < minimum)
        return hr;
    ComPtr<M> m;
    hr = create(&m);
    bool present = false;
    if (SUCCEEDED(hr))
        hr = attribute(element, names().context, &m->context, &present);
    if (FAILED(hr))
        return hr;
    // Only an absent attribute takes the default; one written as empty stays empty.
    if (!present)
        m->context = Bstr(u"LinkMovie");
    m->parameters = std::move(parameters);
    handOut(m, method);
    return S_OK;
}

} // namespace

HRESULT readSwapConnectMethod(IXMLDOMElement *element, std::u16string_view,
                              ComPtr<IDispatch> *method) {
    return readLinkMethod<MOPSwapConnectMethod>(element, 2, method);
}

HRESULT readTurnOffMethod(IXMLDOMElement *element, std::u16string_view, ComPtr<IDispatch> *method) {
    return readLinkMethod<MOPTrunOffMethod>(element, 1, method);
}

// Has the Reader signature so it can be called like the method readers, but it is not in the
// readerFor table: "targets" is a list, not a method name.
HRESULT readTargetsList(IXMLDOMElement *element, std::u16string_view, ComPtr<IDispatch> *list) {
    ComPtr<MOPListTargets> targets;
    HRESULT hr = readTargets(element, &targets);
    if (SUCCEEDED(hr))
        *list = static_cast<_MOPListTargets *>(targets.get());
    return hr;
}

// Exact, case-sensitive search from the top. Several names share a reader, and readSendMethod and
// readGetCurrentMethod look at the name again, so a new alias for either must also be handled
// there; readGetCurrentMethod yields no method for a name it does not know.
Reader readerFor(std::u16string_view name) {
    struct Entry {
        std::u16string_view name;
        Reader reader;
    };
    // The array size is written out, so adding a row means raising 24; too many rows for the size
    // do not compile.
    static constexpr std::array<Entry, 24> readers{{
        {u"connectService", readConnectionMethod},
        {u"connect", readConnectionMethod},
        {u"connection", readConnectionMethod},
        {u"getList", readGetListMethod},
        {u"getEnvironment", readGetEnvMethod},
        {u"send", readSendMethod},
        {u"moderate", readSendMethod},
        {u"load", readLoadMethod},
        {u"setEffect", readSetEffectMethod},
        {u"getCurrentMovie", readGetCurrentMethod},
        {u"getCurrentEffect", readGetCurrentMethod},
        {u"getCurrentOnAirContents", readGetCurrentMethod},
        {u"getCurrentTarget", readGetCurrentMethod},
        {u"resetEffect", readResetEffectMethod},
        {u"selectEffect", readSelectEffectMethod},
        {u"swapConnect", readSwapConnectMethod},
        {u"swapLinkConnect", readSwapConnectMethod},
        {u"turnOffConnect", readTurnOffMethod},
        {u"turnOffLinkConnect", readTurnOffMethod},
        {u"turnOff", readTurnOffMethod},
        {u"command", readCommandMethod},
        {u"getCommandState", readGetCommandStateMethod},
        {u"getValue", readGetValueMethod},
        {u"putValue", readPutValueMethod},
    }};
    for (const Entry &e : readers)
        if (e.name == name)
            return e.reader;
    return nullptr;
}

} // namespace kiv::mop
