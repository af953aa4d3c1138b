// NodeRef: a data node as the record store keeps it. A node of our DOM is
// pinned (IDocumentNodes): it lives as long as the reference, and its node
// object is made only when a DOM call needs one. Any other node is held as
// the object it is.
#pragma once

#include "msxml/msxml.h"

#include "kivcom/comptr.h"

#include <cstddef>

namespace trove2 {

class NodeRef {
  public:
    NodeRef() = default;
    NodeRef(std::nullptr_t) {}
    // A pin of `node` (null: no node).
    NodeRef(IDocumentNodes *nodes, DOMNodeHandle node) : m_pin(nodes, node) {}
    // `node` pinned through `nodes` when it is that document's node, else held.
    static NodeRef of(IDocumentNodes *nodes, IXMLDOMNode *node) {
        if (!node)
            return {};
        if (nodes)
            if (DOMNodeHandle handle = nodes->handleOf(node))
                return NodeRef(nodes, handle);
        NodeRef held;
        held.m_object = node;
        return held;
    }
    // A reference to `node` made as this one is: pinned through the same
    // document when this one is pinned.
    NodeRef alike(IXMLDOMNode *node) const { return of(m_pin.nodes(), node); }

    explicit operator bool() const { return m_pin || m_object; }
    // The document a pinned node answers through and its handle; null for
    // a held object.
    IDocumentNodes *nodes() const { return m_pin.nodes(); }
    DOMNodeHandle handle() const { return m_pin.handle(); }

    // The node's object; null (S_OK) for no node.
    HRESULT object(kiv::com::ComPtr<IXMLDOMNode> *out) const {
        if (m_object) {
            *out = m_object;
            return S_OK;
        }
        *out = nullptr;
        if (!m_pin)
            return S_OK;
        HRESULT hr = m_pin.object(out->put());
        return FAILED(hr) ? hr : S_OK;
    }
    // The node's element interface; E_POINTER when there is no node or it
    // is no element.
    HRESULT element(kiv::com::ComPtr<IXMLDOMElement> *out) const {
        *out = nullptr;
        kiv::com::ComPtr<IXMLDOMNode> node;
        HRESULT hr = object(&node);
        if (FAILED(hr))
            return hr;
        if (!node || FAILED(node->QueryInterface(IXMLDOMElement::iid, out->putVoid())) || !*out)
            return E_POINTER;
        return S_OK;
    }

  private:
    PinnedNode m_pin;
    kiv::com::ComPtr<IXMLDOMNode> m_object;
};

} // namespace trove2
