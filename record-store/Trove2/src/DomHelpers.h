// Small accessors over the DOM beside CNodeHelper, used by the record scan,
// the fields and the connection. Every DOM call can fail; the failure
// HRESULT is handed back unchanged so that the calling method ends with it.
#pragma once

#include "NodeHelper.h"
#include "internal.h"

#include "kivcom/comptr.h"

#include <string>
#include <string_view>

// Ends the calling function with the HRESULT of `expr` when it failed.
#define TROVE2_CHECK(expr)                                                                         \
    do {                                                                                           \
        HRESULT trove2Hr_ = (expr);                                                                \
        if (FAILED(trove2Hr_))                                                                     \
            return trove2Hr_;                                                                      \
    } while (0)

namespace trove2::dom {

using kiv::com::ComPtr;

// Everything but text, comments and processing instructions carries data.
inline bool isContentType(DOMNodeType type) {
    return type != NODE_TEXT && type != NODE_COMMENT && type != NODE_PROCESSING_INSTRUCTION;
}

// The element behind a node; E_POINTER when the node is absent or no element.
inline HRESULT asElement(IXMLDOMNode *node, ComPtr<IXMLDOMElement> *out) {
    *out = nullptr;
    if (!node)
        return E_POINTER;
    if (FAILED(node->QueryInterface(IXMLDOMElement::iid, out->putVoid())) || !*out)
        return E_POINTER;
    return S_OK;
}

// Position of a layout element: 0 when missing, empty or negative.
inline long positionOf(std::u16string_view text) {
    long p = trove2::parseLong(text);
    return p < 0 ? 0 : p;
}

inline kiv::com::Variant nodeVariant(IXMLDOMNode *node) {
    return kiv::com::Variant::fromUnknown(node);
}

} // namespace trove2::dom
