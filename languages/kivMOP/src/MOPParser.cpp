#include "MOPParser.h"

#include "Readers.h"
#include "kivcom/dispatch.h"

namespace kiv::mop {

namespace {

// A new DOM document through the kept class factory: a registry lookup per
// document would cost more than parsing a short request.
HRESULT newDocument(ComPtr<IXMLDOMDocument> *document) {
    HRESULT hr = createDOMDocumentFromKeptFactory(document);
    if (FAILED(hr))
        return reportError(u"XML ドキュメントを作成できません。", u"kivMOP.MOPParser",
                           _MOPParser::iid, hr);
    return hr;
}

// Whether the document carries a document type declaration. Requests come
// from anyone who can reach the player: declared attribute types would
// reshape attribute values and an external subset (never read) would let
// undeclared entity references through, so such a document is not read.
HRESULT hasDocumentType(IXMLDOMDocument *document, bool *found) {
    *found = false;
    ComPtr<IXMLDOMNode> child;
    HRESULT hr = document->get_firstChild(child.put());
    while (SUCCEEDED(hr) && child) {
        DOMNodeType type = NODE_INVALID;
        hr = child->get_nodeType(&type);
        if (FAILED(hr))
            return hr;
        if (type == NODE_DOCUMENT_TYPE) {
            *found = true;
            return S_OK;
        }
        ComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.put());
        child = std::move(next);
    }
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

HRESULT MOPParser::get_parsed(VARIANT_BOOL *result) {
    return readValue(toVariantBool(m_parsed), result);
}

HRESULT MOPParser::put_version(BSTR value) {
    return writeText(&m_version, value);
}

HRESULT MOPParser::get_version(BSTR *result) {
    return readText(m_version, result);
}

HRESULT MOPParser::get_methods(_MOPMethods **result) {
    return ComPtr<_MOPMethods>(m_methods).copyTo(result);
}

HRESULT MOPParser::load(BSTR xmlSource, VARIANT_BOOL *result) {
    return read(
        [&](IXMLDOMDocument *document, VARIANT_BOOL *loaded) {
            return document->load(Variant::fromBstr(xmlSource), loaded);
        },
        result);
}

HRESULT MOPParser::loadXML(BSTR strXML, VARIANT_BOOL *result) {
    return read([&](IXMLDOMDocument *document,
                    VARIANT_BOOL *loaded) { return document->loadXML(strXML, loaded); },
                result);
}

template <class Load> HRESULT MOPParser::read(Load &&loadDocument, VARIANT_BOOL *result) {
    if (!result)
        return E_POINTER;
    *result = VARIANT_FALSE;
    m_methods = nullptr;
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = newDocument(&document);
    if (FAILED(hr))
        return hr;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = loadDocument(document.get(), &loaded);
    // A document that cannot be read is an answer, not an error; `parsed`
    // keeps the outcome of the document before.
    if (FAILED(hr) || !loaded)
        return S_OK;
    bool refused = false;
    hr = hasDocumentType(document.get(), &refused);
    if (FAILED(hr) || refused)
        return hr;
    bool parsed = false;
    hr = parseDocument(document.get(), &parsed);
    m_parsed = parsed;
    *result = toVariantBool(parsed);
    return hr;
}

HRESULT MOPParser::parseDocument(IXMLDOMDocument *document, bool *parsed) {
    *parsed = false;
    ComPtr<IXMLDOMElement> root;
    HRESULT hr = document->get_documentElement(root.put());
    if (FAILED(hr) || !root)
        return hr == S_FALSE ? S_OK : hr;
    Bstr name;
    hr = nodeName(root.get(), &name);
    if (FAILED(hr) || name.view() != u"mop")
        return hr;

    static const Bstr versionName(u"version");
    static const Bstr destinationName(u"destination");
    Bstr version;
    bool present = false;
    hr = attribute(root.get(), versionName, &version, &present);
    if (FAILED(hr))
        return hr;
    if (present)
        m_version = std::move(version);

    m_methods = makeCom<MOPMethods>();
    if (!m_methods)
        return E_OUTOFMEMORY;

    ComPtr<IXMLDOMNode> child;
    hr = root->get_firstChild(child.put());
    while (SUCCEEDED(hr) && child) {
        // Only method elements may stand under the root: any other node ends
        // the document, keeping the methods read so far.
        DOMNodeType type = NODE_INVALID;
        hr = child->get_nodeType(&type);
        if (FAILED(hr) || type != NODE_ELEMENT)
            return hr;
        hr = nodeName(child.get(), &name);
        if (FAILED(hr))
            return hr;
        if (Reader reader = readerFor(name.view())) {
            ComPtr<IXMLDOMElement> element;
            ComPtr<IDispatch> method;
            hr = child->QueryInterface(IXMLDOMElement::iid, element.putVoid());
            if (SUCCEEDED(hr))
                hr = reader(element.get(), name.view(), &method);
            if (FAILED(hr))
                return hr;
            if (method) {
                Bstr destination;
                hr = attribute(element.get(), destinationName, &destination, &present);
                if (SUCCEEDED(hr) && present) {
                    ComPtr<_MOPMethod> base = method.as<_MOPMethod>();
                    hr = base ? base->put_destination(destination) : E_NOINTERFACE;
                }
                if (FAILED(hr))
                    return hr;
                m_methods->append(std::move(method));
            }
        }
        ComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.put());
        child = std::move(next);
    }
    if (FAILED(hr))
        return hr;
    *parsed = true;
    return S_OK;
}

const DispatchTable &MOPParser::dispatchTable() {
    using I = _MOPParser;
    static const DispatchTable table{
        disp::call(u"parsed", 1, disp::Get, &I::get_parsed),
        disp::put(u"version", 2, &I::put_version),
        disp::call(u"version", 2, disp::Get, &I::get_version),
        disp::call(u"methods", 3, disp::Get, &I::get_methods),
        disp::call(u"load", 4, disp::Method, &I::load),
        disp::call(u"loadXML", 5, disp::Method, &I::loadXML),
    };
    return table;
}

} // namespace kiv::mop
