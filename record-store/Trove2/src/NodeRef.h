// NodeRef: a data node as the record store keeps it. A node of our DOM is
// pinned (IDocumentNodes): it lives as long as the reference, and its node
// object is made only when a DOM call needs one. Any other node is held as
// the object it is.
#pragma once

#include "msxml/msxml.h"

#include "kivcom/comptr.h"

#include <cstddef>
#include <utility>

namespace trove2 {

class NodeRef {
  public:
    NodeRef() = default;
    NodeRef(std::nullptr_t) {}
    // A pin of `node` (null: no node).
    NodeRef(IDocumentNodes *nodes, DOMNodeHandle node)
        : m_nodes(node ? nodes : nullptr), m_node(node) {
        if (m_nodes)
            m_nodes->pin(node);
    }
    NodeRef(const NodeRef &other) : m_nodes(other.m_nodes), m_node(other.m_node) { hold(); }
    NodeRef(NodeRef &&other) noexcept : m_nodes(other.m_nodes), m_node(other.m_node) {
        other.m_nodes = nullptr;
        other.m_node = nullptr;
    }
    NodeRef &operator=(NodeRef other) noexcept {
        std::swap(m_nodes, other.m_nodes);
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~NodeRef() {
        if (m_nodes)
            m_nodes->unpin(static_cast<DOMNodeHandle>(m_node));
        else if (m_node)
            static_cast<IXMLDOMNode *>(m_node)->Release();
    }

    // `node` pinned through `nodes` when it is that document's node, else held.
    static NodeRef of(IDocumentNodes *nodes, IXMLDOMNode *node) {
        if (!node)
            return {};
        if (nodes)
            if (DOMNodeHandle handle = nodes->handleOf(node))
                return NodeRef(nodes, handle);
        NodeRef held;
        held.m_node = node;
        node->AddRef();
        return held;
    }
    // A reference to `node` made as this one is: pinned through the same
    // document when this one is pinned.
    NodeRef alike(IXMLDOMNode *node) const { return of(m_nodes, node); }

    explicit operator bool() const { return m_node != nullptr; }
    // The document a pinned node answers through and its handle; null for
    // a held object.
    IDocumentNodes *nodes() const { return m_nodes; }
    DOMNodeHandle handle() const { return m_nodes ? static_cast<DOMNodeHandle>(m_node) : nullptr; }

    // The node's object; null (S_OK) for no node.
    HRESULT object(kiv::com::ComPtr<IXMLDOMNode> *out) const {
        *out = nullptr;
        if (!m_nodes) {
            *out = static_cast<IXMLDOMNode *>(m_node);
            return S_OK;
        }
        HRESULT hr = m_nodes->nodeOf(static_cast<DOMNodeHandle>(m_node), out->put());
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
    void hold() {
        if (m_nodes)
            m_nodes->pin(static_cast<DOMNodeHandle>(m_node));
        else if (m_node)
            static_cast<IXMLDOMNode *>(m_node)->AddRef();
    }

    // Pinned: the document and the handle. Held: no document, and the
    // object with a reference. Two words, so that a record's fields fit in
    // small allocations.
    IDocumentNodes *m_nodes = nullptr;
    void *m_node = nullptr;
};

} // namespace trove2
