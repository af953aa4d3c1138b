/*
 * Implements COM collections over a libxml2 tree, namely child lists, by-name element lists and
 * attribute maps, plus the object that reports a parse outcome. The two lists cache what they
 * found with a version number taken from the owning document, and rebuild on the next access once
 * that number no longer vouches for the cache. The attribute map caches no nodes and walks the
 * property chain instead. Enumeration goes through get_item with a separate position, so it sees
 * tree changes made between calls, and rebuilding a cache does not rewind it.
 */
#include "collections.h"

namespace kiv::msxml {

using kiv::com::ComPtr;

namespace {

// Other node types give null even if their children field is set: in libxml2 an entity reference's
// children lead to the entity declaration, which is outside this subtree.
xmlNodePtr childrenOf(xmlNodePtr n) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        return n->children;
    default:
        return nullptr;
    }
}

// The position moves only on S_OK, so a call at the end leaves it in place and a node appended
// later can still be returned.
HRESULT nextOf(IXMLDOMNodeList *list, LONG &iterator, IXMLDOMNode **item) {
    if (!item)
        return E_POINTER;
    HRESULT hr = list->get_item(iterator, item);
    if (hr == S_OK)
        ++iterator;
    return hr;
}

} // namespace

// ---- ChildList ------------------------------------------------------------------

ChildList::ChildList(NodeLink &parent) : m_parentObject(parent.domNode()), m_parent(parent) {
    revalidate();
}

// A length of -1 means not counted yet; at() or get_length fills it in.
void ChildList::revalidate() {
    m_version = m_parent.owner()->version();
    m_cursor = childrenOf(m_parent.node());
    m_cursorIndex = 0;
    m_length = -1;
}

bool ChildList::current() {
    Document &doc = *m_parent.owner();
    if (m_version == doc.version())
        return true;
    // A change elsewhere in the document keeps the cursor usable. Adopting the new version lets
    // the next call take the short path above. On false the caller must revalidate before touching
    // m_cursor, whose node may have left the list.
    if (!doc.childrenUnchangedSince(m_version, m_parent.node()))
        return false;
    m_version = doc.version();
    return true;
}

// m_cursor is the child at m_cursorIndex, or null for an empty list. Keeping it between calls
// makes a loop over rising indexes cost one step per item instead of a walk from the head each
// time.
xmlNodePtr ChildList::at(LONG index) {
    if (!current())
        revalidate();
    if (index < 0 || (m_length >= 0 && index >= m_length) || !m_cursor)
        return nullptr;
    // Restart from the nearer end of the list when that is shorter.
    if (index < m_cursorIndex - index) {
        // With the cursor at 10, index 3 restarts (3 < 7), while index 6 walks back four steps (6
        // < 4 fails).
        m_cursor = childrenOf(m_parent.node());
        m_cursorIndex = 0;
    }
    while (m_cursorIndex < index && m_cursor->next) {
        m_cursor = m_cursor->next;
        ++m_cursorIndex;
    }
    while (m_cursorIndex > index) {
        m_cursor = m_cursor->prev;
        --m_cursorIndex;
    }
    if (m_cursorIndex != index) {
        // The walk stopped on the last child, so the length is now known: stopping at 4 when asked
        // for 9 gives 5. Later requests past the end return without walking.
        m_length = m_cursorIndex + 1;
        return nullptr;
    }
    return m_cursor;
}

HRESULT ChildList::get_item(LONG index, IXMLDOMNode **item) {
    if (!item)
        return E_POINTER;
    return m_parent.owner()->wrapOrNull(at(index), item);
}

HRESULT ChildList::get_length(LONG *length) {
    if (!length)
        return E_POINTER;
    if (!current())
        revalidate();
    if (m_length < 0) {
        LONG count = 0;
        for (xmlNodePtr c = childrenOf(m_parent.node()); c; c = c->next)
            ++count;
        m_length = count;
    }
    *length = m_length;
    return S_OK;
}

HRESULT ChildList::nextNode(IXMLDOMNode **item) {
    return nextOf(this, m_iterator, item);
}

HRESULT ChildList::reset() {
    m_iterator = 0;
    return S_OK;
}

// ---- ElementList ------------------------------------------------------------------

ElementList::ElementList(NodeLink &root, std::string name)
    : m_rootObject(root.domNode()), m_root(root), m_name(std::move(name)) {}

// Collects matching descendants in document order, without recursion, so deep trees use no extra
// stack. The root itself is not listed.
void ElementList::revalidate() {
    if (m_valid && m_version == m_root.owner()->elementVersion())
        return;
    m_items.clear();
    const bool all = m_name == "*";
    xmlNodePtr root = m_root.node();
    xmlNodePtr n = childrenOf(root);
    while (n) {
        if (n->type == XML_ELEMENT_NODE) {
            if (all || sameQualifiedName(n, m_name))
                m_items.push_back(n);
            if (n->children) {
                n = n->children;
                continue;
            }
        }
        // Climbs to the nearest ancestor with a following sibling. Reaching the root ends the
        // walk, which keeps it from running on into the root's own siblings.
        while (n && !n->next) {
            n = n->parent;
            if (n == root)
                n = nullptr;
        }
        if (n)
            n = n->next;
    }
    m_version = m_root.owner()->elementVersion();
    m_valid = true;
}

HRESULT ElementList::get_item(LONG index, IXMLDOMNode **item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    revalidate();
    if (index < 0 || std::size_t(index) >= m_items.size())
        return S_FALSE;
    return m_root.owner()->wrap(m_items[std::size_t(index)], item);
}

HRESULT ElementList::get_length(LONG *length) {
    if (!length)
        return E_POINTER;
    revalidate();
    *length = LONG(m_items.size());
    return S_OK;
}

HRESULT ElementList::nextNode(IXMLDOMNode **item) {
    return nextOf(this, m_iterator, item);
}

HRESULT ElementList::reset() {
    m_iterator = 0;
    return S_OK;
}

// ---- AttributeMap -----------------------------------------------------------------

AttributeMap::AttributeMap(NodeLink &element)
    : m_elementObject(element.domNode()), m_element(element) {}

HRESULT AttributeMap::getNamedItem(BSTR name, IXMLDOMNode **item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    xmlAttrPtr attr = m_element.owner()->findAttribute(m_element.node(), utf8Of(name));
    // The cast works because xmlAttr starts with the same common fields as xmlNode.
    return m_element.owner()->wrapOrNull(reinterpret_cast<xmlNodePtr>(attr), item);
}

HRESULT AttributeMap::setNamedItem(IXMLDOMNode *newItem, IXMLDOMNode **item) {
    if (item)
        *item = nullptr;
    // Receives any displaced attribute and releases it on return; the caller's item gets the added
    // one.
    ComPtr<IXMLDOMNode> replaced;
    return putAttributeNode(m_element, newItem, replaced.put(), item);
}

HRESULT AttributeMap::removeNamedItem(BSTR name, IXMLDOMNode **item) {
    if (item)
        *item = nullptr;
    Document &doc = *m_element.owner();
    xmlAttrPtr attr = doc.findAttribute(m_element.node(), utf8Of(name));
    if (!attr)
        return S_FALSE;
    auto *node = reinterpret_cast<xmlNodePtr>(attr);
    // Wrapping sits between detach and collect, so the caller's reference exists before collect
    // looks at the node.
    doc.detach(node);
    HRESULT hr = item ? doc.wrap(node, item) : S_OK;
    doc.collect(node);
    return hr;
}

HRESULT AttributeMap::get_item(LONG index, IXMLDOMNode **item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (index < 0)
        return S_FALSE;
    // The map must sit on an element, as xmlAttr and xmlDoc have no properties field.
    xmlAttrPtr attr = m_element.node()->properties;
    for (LONG i = 0; attr && i < index; ++i)
        attr = attr->next;
    return m_element.owner()->wrapOrNull(reinterpret_cast<xmlNodePtr>(attr), item);
}

HRESULT AttributeMap::get_length(LONG *length) {
    if (!length)
        return E_POINTER;
    LONG count = 0;
    for (xmlAttrPtr a = m_element.node()->properties; a; a = a->next)
        ++count;
    *length = count;
    return S_OK;
}

HRESULT AttributeMap::nextNode(IXMLDOMNode **item) {
    if (!item)
        return E_POINTER;
    HRESULT hr = get_item(m_iterator, item);
    if (hr == S_OK)
        ++m_iterator;
    return hr;
}

HRESULT AttributeMap::reset() {
    m_iterator = 0;
    return S_OK;
}

// replaced must not be null and is written only when an attribute of the same name is displaced,
// so callers initialise it; added may be null.
HRESULT putAttributeNode(NodeLink &element, IXMLDOMNode *attribute, IXMLDOMNode **replaced,
                         IXMLDOMNode **added) {
    NodeLink *link = linkOf(attribute);
    if (!link)
        return E_INVALIDARG;
    if (link->node()->type != XML_ATTRIBUTE_NODE)
        return failWith(E_FAIL,
                        "Only attribute nodes can be added to the attributes of an element.");
    Document &doc = *element.owner();
    xmlNodePtr target = element.node();
    xmlNodePtr attr = link->node();
    // Returning here also keeps the search below from finding this attribute and detaching it as
    // its own predecessor.
    if (attr->parent == target)
        return added ? doc.wrap(attr, added) : S_OK;
    if (attr->parent)
        return failWith(E_FAIL, "The attribute belongs to another element; remove it there first.");
    if (link->owner() != &doc || attr->doc != target->doc) {
        // From here on attr is the copy, and added reports that one. Importing before anything is
        // detached leaves the element unchanged if the copy fails.
        attr = doc.importCopy(attr, target->doc, true);
        if (!attr)
            return E_OUTOFMEMORY;
    }
    if (xmlAttrPtr existing = doc.findAttribute(target, qualifiedName(attr))) {
        auto *old = reinterpret_cast<xmlNodePtr>(existing);
        doc.detach(old);
        HRESULT hr = doc.wrap(old, replaced);
        doc.collect(old);
        if (FAILED(hr))
            return hr;
    }
    doc.attach(target, attr, nullptr);
    return added ? doc.wrap(attr, added) : S_OK;
}

// ---- ParseError -------------------------------------------------------------------

HRESULT ParseError::get_errorCode(LONG *code) {
    if (!code)
        return E_POINTER;
    *code = m_outcome.errorCode;
    return S_OK;
}

HRESULT ParseError::get_url(BSTR *url) {
    // A null url is left to outUtf8, whereas the numeric getters test before they store.
    return outUtf8(m_outcome.url, url);
}

HRESULT ParseError::get_reason(BSTR *reason) {
    return outUtf8(m_outcome.reason, reason);
}

HRESULT ParseError::get_srcText(BSTR *text) {
    return outUtf8("", text);
}

HRESULT ParseError::get_line(LONG *line) {
    if (!line)
        return E_POINTER;
    *line = m_outcome.line;
    return S_OK;
}

HRESULT ParseError::get_linepos(LONG *pos) {
    if (!pos)
        return E_POINTER;
    *pos = m_outcome.linepos;
    return S_OK;
}

HRESULT ParseError::get_filepos(LONG *pos) {
    if (!pos)
        return E_POINTER;
    *pos = m_outcome.filepos;
    return S_OK;
}

} // namespace kiv::msxml
