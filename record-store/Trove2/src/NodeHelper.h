// CNodeHelper: the small questions every part of the module asks of schema
// and data nodes. Names compare exactly, as UTF-16 text.
#pragma once

#include "msxml/msxml.h"

#include <string>
#include <string_view>

namespace trove2 {

class CNodeHelper {
  public:
    // The last content child of `node` whose node name is `tagName`, or null
    // (S_OK) when there is none. `node` must be an element: an absent node or
    // any other kind fails with E_POINTER.
    static HRESULT getLastTagName(std::u16string_view tagName, IXMLDOMNode *node,
                                  IXMLDOMNode **out);
    // False for an absent node and for text, comment and processing
    // instruction nodes.
    static bool isContentNode(IXMLDOMNode *node);
    // The attribute's text, empty when it is missing; `present` (optional)
    // tells the two apart. An absent node fails with E_POINTER.
    static HRESULT getAttribute(std::u16string_view name, IXMLDOMNode *node, std::u16string *out,
                                bool *present = nullptr);
    static HRESULT getName(IXMLDOMNode *node, std::u16string *out);
    // The key path of a field element ("title[2].movie[1]"); empty for an
    // absent element.
    static HRESULT getKeyPath(IXMLDOMNode *element, std::u16string *out);
};

// Thin readers over the DOM; each fails with E_POINTER for an absent node.
HRESULT nodeName(IXMLDOMNode *node, std::u16string *out);
HRESULT nodeType(IXMLDOMNode *node, DOMNodeType *out);
HRESULT nodeText(IXMLDOMNode *node, std::u16string *out);
HRESULT hasChildNodes(IXMLDOMNode *node, bool *out);

} // namespace trove2
