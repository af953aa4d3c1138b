// NodeRef: a data node as the record store keeps it. A node of our DOM is
// pinned (IDocumentNodes): it lives as long as the reference, and its node
// object is made only when a DOM call needs one. Any other node is held as
// the object it is.
//
// NodeView: the same node seen without a pin or reference of its own, for
// holders that keep a NodeRef of it elsewhere for as long as they use it
// (the fields of one record share their owner element's).
#pragma once

#include "msxml/msxml.h"

#include "kivcom/comptr.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace trove2 {

class NodeView {
  public:
    NodeView() = default;
    NodeView(std::nullptr_t) {}

    // A node pinned through `nodes` or, with null `nodes`, an object, kept
    // by another holder.
    static NodeView of(IDocumentNodes *nodes, void *node) { return NodeView(nodes, node); }

    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const NodeView &other) const {
        return m_nodes == other.m_nodes && m_node == other.m_node;
    }
    // The node's handle or object as the holder keeps it.
    void *raw() const { return m_node; }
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

  protected:
    NodeView(IDocumentNodes *nodes, void *node) : m_nodes(nodes), m_node(node) {}

    // Pinned: the document and the handle. Held: no document, and the
    // object. Two words, so that a record's fields fit in small allocations.
    IDocumentNodes *m_nodes = nullptr;
    void *m_node = nullptr;
};

class NodeRef : public NodeView {
  public:
    NodeRef() = default;
    NodeRef(std::nullptr_t) {}
    // A pin of `node` (null: no node).
    NodeRef(IDocumentNodes *nodes, DOMNodeHandle node) : NodeView(node ? nodes : nullptr, node) {
        if (m_nodes)
            m_nodes->pin(node);
    }
    NodeRef(const NodeRef &other) : NodeView(other) { hold(); }
    NodeRef(NodeRef &&other) noexcept : NodeView(other) {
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
    // A reference to `node` made as `like` is: pinned through the same
    // document when that one is pinned.
    static NodeRef alike(const NodeView &like, IXMLDOMNode *node) { return of(like.nodes(), node); }

    // The node as seen without a reference, valid while this one lives.
    NodeView view() const { return *this; }
    // Gives the reference up to the caller, who lets go of it with drop().
    NodeView release() {
        NodeView kept = *this;
        m_nodes = nullptr;
        m_node = nullptr;
        return kept;
    }
    // Lets go of a reference given up by release().
    static void drop(const NodeView &released) { NodeRef gone(released); }
    // A reference of its own to a node another holder keeps.
    static NodeRef copyOf(const NodeView &view) {
        NodeRef ref(view);
        ref.hold();
        return ref;
    }

  private:
    explicit NodeRef(const NodeView &adopted) : NodeView(adopted) {}

  public:
  private:
    void hold() {
        if (m_nodes)
            m_nodes->pin(static_cast<DOMNodeHandle>(m_node));
        else if (m_node)
            static_cast<IXMLDOMNode *>(m_node)->AddRef();
    }
};

// Asks for the memory that follows `element`, a handle of our documents
// (its node's address). A parsed document's nodes are made one after
// another in document order, so an element's descendants mostly lie just
// after it: asked for ahead of a walk over them, they are read from memory
// together instead of one node at a time as the walk reaches each. A hint
// only: nothing is read through it.
inline void prefetchElement(DOMNodeHandle element) {
    constexpr std::uintptr_t kLine = 64, kBytes = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(element);
    for (std::uintptr_t offset = 0; offset < kBytes; offset += kLine)
        __builtin_prefetch(reinterpret_cast<const void *>(at + offset));
}

} // namespace trove2
