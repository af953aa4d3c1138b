/*
 * Wraps DOM calls so that callers get plain strings, flags and HRESULTs instead of BSTRs and
 * variant booleans. The free readers reset their output before they check the node, so a failed
 * call leaves an empty or invalid value rather than an old one. The CNodeHelper lookups are built
 * on these readers, and the key path is passed on to buildKeyPath.
 */
#include "NodeHelper.h"

#include "KeyPath.h"

namespace trove2 {

using kiv::com::Bstr;
using kiv::com::ComPtr;

HRESULT nodeName(IXMLDOMNode *node, std::u16string *out) {
    out->clear();
    if (!node)
        return E_POINTER;
    Bstr name;
    HRESULT hr = node->get_nodeName(name.put());
    if (FAILED(hr))
        return hr;
    *out = name.str();
    return S_OK;
}

HRESULT nodeType(IXMLDOMNode *node, DOMNodeType *out) {
    *out = NODE_INVALID;
    if (!node)
        return E_POINTER;
    return node->get_nodeType(out);
}

HRESULT nodeText(IXMLDOMNode *node, std::u16string *out) {
    out->clear();
    if (!node)
        return E_POINTER;
    Bstr text;
    HRESULT hr = node->get_text(text.put());
    if (FAILED(hr))
        return hr;
    *out = text.str();
    return S_OK;
}

HRESULT hasChildNodes(IXMLDOMNode *node, bool *out) {
    *out = false;
    if (!node)
        return E_POINTER;
    VARIANT_BOOL has = VARIANT_FALSE;
    HRESULT hr = node->hasChildNodes(&has);
    if (FAILED(hr))
        return hr;
    *out = has != VARIANT_FALSE;
    return S_OK;
}

HRESULT CNodeHelper::getLastTagName(std::u16string_view tagName, IXMLDOMNode *node,
                                    IXMLDOMNode **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    DOMNodeType type;
    HRESULT hr = nodeType(node, &type);
    if (FAILED(hr))
        return hr;
    if (type != NODE_ELEMENT)
        return E_POINTER;
    ComPtr<IXMLDOMNode> child;
    hr = node->get_lastChild(child.put());
    if (FAILED(hr))
        return hr;
    // Walks backwards from the last child, so the first match is the last one in document order:
    // of children a, b, a, a search for "a" returns the third.
    while (child) {
        if (isContentNode(child.get())) {
            std::u16string name;
            hr = nodeName(child.get(), &name);
            if (FAILED(hr))
                return hr;
            if (name == tagName) {
                *out = child.detach();
                return S_OK;
            }
        }
        ComPtr<IXMLDOMNode> previous;
        hr = child->get_previousSibling(previous.put());
        if (FAILED(hr))
            return hr;
        child = std::move(previous);
    }
    return S_OK;
}

bool CNodeHelper::isContentNode(IXMLDOMNode *node) {
    DOMNodeType type;
    // A node whose type can't be read counts as no content, so getLastTagName passes over it
    // instead of failing.
    if (FAILED(nodeType(node, &type)))
        return false;
    return type != NODE_TEXT && type != NODE_COMMENT && type != NODE_PROCESSING_INSTRUCTION;
}

HRESULT CNodeHelper::getAttribute(std::u16string_view name, IXMLDOMNode *node, std::u16string *out,
                                  bool *present) {
    out->clear();
    if (present)
        *present = false;
    if (!node)
        return E_POINTER;
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    HRESULT hr = node->get_attributes(attributes.put());
    // Nodes that carry no attributes may answer with a null map and a success code other than
    // S_OK; both this and a missing attribute come back as plain S_OK with empty text.
    if (FAILED(hr) || !attributes)
        return FAILED(hr) ? hr : S_OK;
    ComPtr<IXMLDOMNode> attribute;
    hr = attributes->getNamedItem(Bstr(name), attribute.put());
    if (FAILED(hr) || !attribute)
        return FAILED(hr) ? hr : S_OK;
    // Set before the text is read, so an attribute with an empty value gives true and an empty
    // string.
    if (present)
        *present = true;
    return nodeText(attribute.get(), out);
}

HRESULT CNodeHelper::getName(IXMLDOMNode *node, std::u16string *out) {
    return getAttribute(u"Name", node, out);
}

HRESULT CNodeHelper::getKeyPath(IXMLDOMNode *element, std::u16string *out) {
    return buildKeyPath(element, out);
}

} // namespace trove2
