/*
 * Builds a field's path by climbing from the field element through its parents, appending one
 * segment per level, so the leaf comes first. The climb ends at `KWB_Mapping`, at a node that is
 * no element, or where no parent is left. A failing DOM call ends it early, with the segments
 * gathered so far still in `out`.
 */
#include "KeyPath.h"

#include "NodeHelper.h"

namespace trove2 {

using kiv::com::ComPtr;

HRESULT buildKeyPath(IXMLDOMNode *fieldElement, std::u16string *out) {
    out->clear();
    ComPtr<IXMLDOMNode> node(fieldElement);
    while (node) {
        DOMNodeType type;
        HRESULT hr = nodeType(node.get(), &type);
        if (FAILED(hr))
            return hr;
        if (type != NODE_ELEMENT)
            break;
        std::u16string name;
        hr = nodeName(node.get(), &name);
        if (FAILED(hr))
            return hr;
        if (name == u"KWB_Mapping")
            break;

        std::u16string segmentName, position;
        hr = CNodeHelper::getName(node.get(), &segmentName);
        if (SUCCEEDED(hr))
            hr = CNodeHelper::getAttribute(u"Position", node.get(), &position);
        if (FAILED(hr))
            return hr;
        if (!out->empty())
            *out += u'.';
        *out += segmentName;
        // `Position` is copied as text: "2" on "title" gives "title[2]", a missing one no
        // brackets.
        if (!position.empty())
            *out += u'[' + position + u']';

        ComPtr<IXMLDOMNode> parent;
        hr = node->get_parentNode(parent.put());
        if (FAILED(hr))
            return hr;
        node = std::move(parent);
    }
    return S_OK;
}

} // namespace trove2
