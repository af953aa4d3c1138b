// The document object: node objects, lifetime of detached trees, node
// creation and the document's own properties.
#include "collections.h"
#include "xmlio.h"

#include "kivtext/text.h"

#include <libxml/parserInternals.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

namespace kiv::msxml {

using kiv::com::ComPtr;

namespace {

// Climbs to the root of the tree the node is in: the xmlDoc itself for a node in a document's
// tree, or the topmost node of a detached tree. Comparing the result with node->doc is how the
// methods below tell the two apart.
xmlNodePtr topOf(xmlNodePtr node) {
    while (node->parent)
        node = node->parent;
    return node;
}

// A text node of `doc` holding `utf8`. A short text is kept inside the node
// itself, where libxml2's parser keeps short texts when asked to (the
// properties and nsDef words, which a text node does not use): libxml2
// frees, replaces and copies such content as its own, and a binding makes
// tens of thousands of short texts.
xmlNodePtr newText(xmlDocPtr doc, std::string_view utf8) {
    // Two pointer words are 16 bytes where pointers take 8. A text of 15 bytes still fits, at 0 to
    // 14 with its zero byte at 15; one of 16 bytes has no room for the terminator and takes the
    // normal copy.
    constexpr std::size_t kInside = 2 * sizeof(void *);
    if (utf8.size() >= kInside)
        return xmlNewDocTextLen(doc, BAD_CAST utf8.data(), int(utf8.size()));
    xmlNodePtr text = xmlNewDocTextLen(doc, nullptr, 0);
    if (!text)
        return nullptr;
    auto *inside = reinterpret_cast<xmlChar *>(&text->properties);
    // The bytes may run on from properties into nsDef, so the two fields have to be adjacent. A
    // libxml2 with another layout fails to compile here instead of overwriting other fields.
    static_assert(offsetof(xmlNode, nsDef) == offsetof(xmlNode, properties) + sizeof(void *));
    std::memcpy(inside, utf8.data(), utf8.size());
    inside[utf8.size()] = 0;
    text->content = inside;
    return text;
}

// May return null when memory runs out; the constructor and finishLoad both allow for that.
xmlDocPtr newEmptyTree() {
    xmlDocPtr tree = xmlNewDoc(BAD_CAST "1.0");
    if (tree)
        prepareTree(tree);
    return tree;
}

} // namespace

// The base starts with no node, because the tree does not exist until the body runs. A constructor
// cannot report a failed allocation, so m_xdoc stays null then and create() turns that into
// E_OUTOFMEMORY.
Document::Document() : NodeBase(nullptr, this) {
    registerEncodingAliases();
    m_xdoc = newEmptyTree();
    if (m_xdoc)
        m_xdoc->_private = static_cast<NodeLink *>(this);
    m_node = reinterpret_cast<xmlNodePtr>(m_xdoc);
}

// Detached trees go before the documents they belong to: their nodes still point to an xmlDoc, and
// xmlFreeNode looks in that document's dictionary to decide which strings to free.
Document::~Document() {
    forgetTagDict();
    m_orphans.forEach([this](xmlNodePtr root, long) { freeTree(root); });
    for (auto &[tree, count] : m_retired)
        xmlFreeDoc(tree);
    if (m_xdoc)
        xmlFreeDoc(m_xdoc);
}

HRESULT Document::create(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The local pointer gives up its reference on return, so the caller is left with the one
    // QueryInterface adds. If the interface is not supported, the new document goes away again.
    ComPtr<Document> doc = kiv::com::makeCom<Document>();
    if (!doc || !doc->m_xdoc)
        return E_OUTOFMEMORY;
    return doc->QueryInterface(riid, ppv);
}

// Gives the object for a node, with a reference for the caller. A node that already has an object
// gets that same one back, so object identity follows node identity; otherwise the node's type
// chooses the class to create.
HRESULT Document::wrap(xmlNodePtr node, IXMLDOMNode **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        // A retired tree is no longer this document.
        if (node != reinterpret_cast<xmlNodePtr>(m_xdoc))
            return S_FALSE;
        *out = domNode();
        AddRef();
        return S_OK;
    }
    // An existing object needs a further reference for this caller, while a newly created one is
    // handed out below without another AddRef.
    if (NodeLink *existing = objectOf(node)) {
        *out = existing->domNode();
        (*out)->AddRef();
        return S_OK;
    }
    IXMLDOMNode *object = nullptr;
    switch (node->type) {
    case XML_ELEMENT_NODE:
        object = new (std::nothrow) Element(node, this);
        break;
    case XML_ATTRIBUTE_NODE:
        object = new (std::nothrow) Attribute(node, this);
        break;
    case XML_TEXT_NODE:
        object = new (std::nothrow) Text(node, this);
        break;
    case XML_CDATA_SECTION_NODE:
        object = new (std::nothrow) CDATASection(node, this);
        break;
    case XML_COMMENT_NODE:
        object = new (std::nothrow) Comment(node, this);
        break;
    case XML_PI_NODE:
        object = new (std::nothrow) ProcessingInstruction(node, this);
        break;
    case XML_DOCUMENT_FRAG_NODE:
        object = new (std::nothrow) DocumentFragment(node, this);
        break;
    // Types without a class of their own, such as document types and entity references, still get
    // an object.
    default:
        object = new (std::nothrow) GenericNode(node, this);
        break;
    }
    if (!object)
        return E_OUTOFMEMORY;
    *out = object;
    return S_OK;
}

// As wrap, but for lookups where finding nothing is a normal answer: a null node gives S_FALSE and
// a null result instead of E_POINTER.
HRESULT Document::wrapOrNull(xmlNodePtr node, IXMLDOMNode **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return S_FALSE;
    return wrap(node, out);
}

// A holder is counted twice when its node is detached: once for the xmlDoc the node belongs to,
// current or retired, and once for the root of its detached tree. The first count keeps the xmlDoc
// alive, the second the detached nodes.
void Document::countHolder(xmlNodePtr node) {
    xmlDocPtr tree = node->doc;
    if (tree == m_xdoc)
        ++m_currentWrappers;
    else
        ++m_retired[tree];
    // Every detached tree has its root in m_orphans: with none, the node
    // is in a document's tree and the walk to its top is not needed.
    if (m_orphans.empty())
        return;
    xmlNodePtr top = topOf(node);
    if (top != reinterpret_cast<xmlNodePtr>(tree))
        ++m_orphans[top];
}

// Undoes countHolder and frees what lost its last holder. The node may be gone after the first
// block, so its document and its top are read beforehand.
void Document::uncountHolder(xmlNodePtr node) {
    xmlDocPtr tree = node->doc;
    xmlNodePtr top = m_orphans.empty() ? reinterpret_cast<xmlNodePtr>(tree) : topOf(node);
    // The detached tree is freed before its xmlDoc can be, since freeing nodes still reads the
    // document's dictionary.
    if (top != reinterpret_cast<xmlNodePtr>(tree)) {
        if (long *count = m_orphans.find(top); count && --*count <= 0) {
            m_orphans.erase(top);
            freeTree(top);
        }
    }
    // The current tree stays even at a count of zero, as the document itself owns it. A retired
    // one is freed with its last holder.
    if (tree == m_xdoc) {
        --m_currentWrappers;
        return;
    }
    auto it = m_retired.find(tree);
    if (it != m_retired.end() && --it->second <= 0) {
        m_retired.erase(it);
        xmlFreeDoc(tree);
    }
}

// A pin keeps a node alive without a node object: it holds the document and counts as a holder of
// the node. The document node needs just the first part, because it lives as long as the document
// object.
void Document::pinNode(xmlNodePtr node) {
    hold();
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
        return;
    setPinsOf(node, pinsOf(node) + 1);
    wrapperCreated(node);
}

void Document::unpinNode(xmlNodePtr node) {
    if (node->type != XML_DOCUMENT_NODE && node->type != XML_HTML_DOCUMENT_NODE) {
        setPinsOf(node, pinsOf(node) - 1);
        wrapperDestroyed(node);
    }
    // The hold on the document goes last, because the steps before it still use the document's
    // tables.
    releaseHold();
}

// Creates an element, with optional text, straight under a parent; a null `before` appends. The
// name, the position and the text are checked before anything is allocated, so a refused call
// leaves the tree as it was and *made null.
HRESULT Document::insertElement(xmlNodePtr parent, xmlNodePtr before, BSTR name, BSTR text,
                                xmlNodePtr *made) {
    *made = nullptr;
    if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_FRAG_NODE)
        return failWith(E_FAIL, "This node cannot be inserted here.");
    // An attribute's parent is its element too, so the parent test alone would let an attribute
    // through as a position among the children.
    if (before && (before->parent != parent || before->type == XML_ATTRIBUTE_NODE))
        return E_INVALIDARG;
    bool valid = false, fromDict = false;
    // The returned name belongs to the dictionary or to a slot of the tag table, and a later
    // tagName call may replace it. It is used up right below.
    const xmlChar *tag = tagName(parent->doc, kiv::com::bstrView(name), &valid, &fromDict);
    if (!valid)
        return failWith(E_FAIL, "The element name is not a valid XML name.");
    std::string content;
    if (text)
        if (HRESULT hr = xmlTextOf(text, &content); FAILED(hr))
            return hr;
    // A name from the tree's dictionary is used by the node as it is, without a copy; libxml2
    // recognises dictionary strings when it frees the node. A name from the tag table is not the
    // node's to keep, so xmlNewDocNode copies it.
    xmlNodePtr element =
        fromDict ? xmlNewDocNodeEatName(parent->doc, nullptr, const_cast<xmlChar *>(tag), nullptr)
                 : xmlNewDocNode(parent->doc, nullptr, tag, nullptr);
    if (!element)
        return E_OUTOFMEMORY;
    // Nothing refers to the new element yet: its text goes straight in, and
    // it goes into the tree without passing through the detached trees.
    if (!content.empty()) {
        xmlNodePtr textNode = newText(parent->doc, content);
        if (!textNode) {
            xmlFreeNode(element);
            return E_OUTOFMEMORY;
        }
        // The links attach() would set are set by hand here. Both children and last are needed, as
        // a later append starts from last.
        textNode->parent = element;
        element->children = textNode;
        element->last = textNode;
        changed(element, textNode);
    }
    attach(parent, element, before);
    *made = element;
    return S_OK;
}

// Converts and validates a tag name once and remembers the outcome, invalid names included, so
// repeated tags skip both steps. Returns null for an invalid name; otherwise *fromDict says
// whether the string belongs to the tree's dictionary.
const xmlChar *Document::tagName(xmlDocPtr tree, std::u16string_view tag, bool *valid,
                                 bool *fromDict) {
    *fromDict = false;
    const auto same = [tag](const KnownTag &candidate) {
        // The used flag keeps an empty tag from matching a slot that was not filled yet.
        return candidate.used && candidate.name.size() == tag.size() &&
               std::memcmp(candidate.name.data(), tag.data(), tag.size() * sizeof(char16_t)) == 0;
    };
    KnownTag *known = nullptr;
    // Runs of the same tag are answered by the slot of the previous call, without a search.
    if (same(m_tags[m_lastTag])) {
        known = &m_tags[m_lastTag];
    } else {
        for (std::size_t i = 0; i < m_tags.size(); ++i)
            if (same(m_tags[i])) {
                known = &m_tags[i];
                m_lastTag = i;
                break;
            }
    }
    if (!known) {
        // Slots are refilled in turn, whatever their last use: a hit moves m_lastTag but not
        // m_nextTag. With 4 slots, for example, the fifth new name would take the place of the
        // first.
        m_lastTag = m_nextTag++ % m_tags.size();
        known = &m_tags[m_lastTag];
        known->used = true;
        known->name = tag;
        known->utf8 = kiv::text::utf16ToUtf8(tag);
        known->valid =
            !known->utf8.empty() && xmlValidateName(BAD_CAST known->utf8.c_str(), 0) == 0;
        known->dictName = nullptr;
    }
    *valid = known->valid;
    if (!known->valid)
        return nullptr;
    xmlDictPtr dict = tree ? tree->dict : nullptr;
    // A tree without a dictionary gets the table's own copy of the name, with *fromDict still
    // false, so that the caller copies it.
    if (!dict)
        return BAD_CAST known->utf8.c_str();
    if (dict != m_tagDict) {
        // Dictionary strings are valid for one dictionary, so a change of dictionary drops those
        // remembered. The new one is referenced first and so stays alive while its strings are
        // kept, even if its tree goes.
        xmlDictReference(dict);
        forgetTagDict();
        m_tagDict = dict;
    }
    // Looked up once for a slot and dictionary. If the lookup fails for lack of memory, the name
    // still works as a string to be copied.
    if (!known->dictName)
        known->dictName =
            xmlDictLookup(dict, BAD_CAST known->utf8.data(), static_cast<int>(known->utf8.size()));
    *fromDict = known->dictName != nullptr;
    return *fromDict ? known->dictName : BAD_CAST known->utf8.c_str();
}

// Gives back the reference to the dictionary and clears the strings taken from it, since they may
// be freed with it. The converted names and their validity do not depend on a dictionary and stay.
void Document::forgetTagDict() {
    if (!m_tagDict)
        return;
    xmlDictFree(m_tagDict);
    m_tagDict = nullptr;
    for (KnownTag &known : m_tags)
        known.dictName = nullptr;
}

void Document::freeTree(xmlNodePtr root) {
    xmlFreeNode(root);
}

// Adds up the holders in a subtree, attributes and their texts included, so that detach() can move
// that many from one root to another. The walk follows parent links instead of recursing, so deep
// trees do not use up the stack.
long Document::countWrappers(xmlNodePtr root) const {
    long count = 0;
    auto visitAttributes = [&count](xmlNodePtr element) {
        for (xmlAttrPtr a = element->properties; a; a = a->next) {
            count += holdsOf(reinterpret_cast<xmlNodePtr>(a));
            for (xmlNodePtr t = a->children; t; t = t->next)
                count += holdsOf(t);
        }
    };
    if (root->type == XML_ATTRIBUTE_NODE) {
        count += holdsOf(root);
        for (xmlNodePtr t = root->children; t; t = t->next)
            count += holdsOf(t);
        return count;
    }
    xmlNodePtr n = root;
    while (n) {
        count += holdsOf(n);
        // The type test is essential: in a text node made by newText the properties field holds
        // characters, not a list of attributes.
        if (n->type == XML_ELEMENT_NODE)
            visitAttributes(n);
        // An entity reference also has a children pointer, but it leads to the entity's
        // declaration outside this subtree, so the walk goes down through elements and fragments
        // alone.
        const bool descend =
            n->children && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE);
        if (descend) {
            n = n->children;
            continue;
        }
        // Climbs until a node has a next sibling, but not past the root, whose own siblings are
        // not part of the subtree.
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            break;
        n = n->next;
    }
    return count;
}

// Takes a node out of its tree and registers it as the root of a detached tree with the holders it
// contains. The count may be zero: the node then stays in m_orphans until collect() frees it or
// attach() places it.
void Document::detach(xmlNodePtr node) {
    // Reported before unlinking, while the parent is still known. An attribute is reported as its
    // own parent, so that a change of attributes does not count as a change to the element's
    // children.
    changed(node->type == XML_ATTRIBUTE_NODE ? node : node->parent, node);
    // The former top has to be found while the node is still linked; afterwards the climb would
    // end at the node itself.
    xmlNodePtr top = topOf(node);
    const long count = countWrappers(node);
    if (m_hasNamespaces && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) {
        // Moves references to namespace declarations of former ancestors
        // into the document, so they survive those ancestors.
        if (xmlDOMWrapRemoveNode(nullptr, node->doc, node, 0) != 0)
            xmlUnlinkNode(node);
    } else {
        xmlUnlinkNode(node);
    }
    // If the node came out of a detached tree, its holders leave that tree's count. With 5 holders
    // of which 2 are in the subtree, the old root keeps 3 and the node starts with 2. With 2 and 2
    // the old tree has no holder left and is freed; the node is already unlinked and survives.
    if (top != reinterpret_cast<xmlNodePtr>(node->doc)) {
        if (long *topCount = m_orphans.find(top)) {
            *topCount -= count;
            if (*topCount <= 0) {
                m_orphans.erase(top);
                freeTree(top);
            }
        }
    }
    m_orphans[node] = count;
}

// Frees a detached tree that nothing holds, and does nothing for one with holders or for a node
// that is not a registered root. After the call the pointer may be invalid.
void Document::collect(xmlNodePtr root) {
    if (long *count = m_orphans.find(root); count && *count <= 0) {
        m_orphans.erase(root);
        freeTree(root);
    }
}

// Registers a newly made node as a detached tree without holders. It has to be followed by
// attach(), by an object for the node or by collect(), or it stays until its document's tree goes.
void Document::adoptNew(xmlNodePtr node) {
    m_orphans[node] = 0;
}

// Links a node under a parent, before a given child or at the end. It does not check whether the
// position makes sense; that is up to the caller.
void Document::attach(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before) {
    long count = 0;
    // The node stops being a detached root. One that was never registered, such as the new element
    // of insertElement, simply brings no holders.
    if (long *orphan = m_orphans.find(node)) {
        count = *orphan;
        m_orphans.erase(node);
    }
    // Under a parent that is itself detached, the holders carry over to that tree's root, which
    // could otherwise be freed while they still refer to the node. In a document's tree the count
    // for the xmlDoc already covers them.
    if (count > 0) {
        xmlNodePtr top = topOf(parent);
        if (top != reinterpret_cast<xmlNodePtr>(parent->doc))
            m_orphans[top] += count;
    }

    node->parent = parent;
    // Attributes form a list of their own without an end pointer, so the last one has to be
    // searched for. The `before` argument plays no part for them.
    if (node->type == XML_ATTRIBUTE_NODE) {
        auto *attr = reinterpret_cast<xmlAttrPtr>(node);
        attr->next = nullptr;
        attr->prev = nullptr;
        if (!parent->properties) {
            parent->properties = attr;
        } else {
            xmlAttrPtr last = parent->properties;
            while (last->next)
                last = last->next;
            last->next = attr;
            attr->prev = last;
        }
    } else if (before) {
        // For children A and B with X put before B, X takes A as prev, A's next becomes X, and B's
        // prev becomes X. Without an A, the parent's first child becomes X.
        node->next = before;
        node->prev = before->prev;
        if (before->prev)
            before->prev->next = node;
        else
            parent->children = node;
        before->prev = node;
    } else {
        node->next = nullptr;
        node->prev = parent->last;
        if (parent->last)
            parent->last->next = node;
        else
            parent->children = node;
        parent->last = node;
    }
    // Done once the node is linked, since the search for matching declarations goes up through the
    // new ancestors.
    if (m_hasNamespaces && node->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(node->doc, node);
    changed(node->type == XML_ATTRIBUTE_NODE ? node : parent, node);
}

// Copies a node for use in `target` and registers the copy as a detached tree without holders,
// which the caller places, wraps or collects. Returns null if the copy fails.
xmlNodePtr Document::importCopy(xmlNodePtr node, xmlDocPtr target, bool deep) {
    xmlNodePtr copy = nullptr;
    if (node->type == XML_DTD_NODE) {
        // libxml2 copies document types only on their own.
        if (xmlDtdPtr dtd = xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(node))) {
            dtd->doc = target;
            copy = reinterpret_cast<xmlNodePtr>(dtd);
        }
    } else {
        // In libxml2, 1 copies the whole subtree and 2 the node with its attributes and namespaces
        // but without children.
        copy = xmlDocCopyNode(node, target, deep ? 1 : 2);
    }
    if (!copy)
        return nullptr;
    if (node->type == XML_ATTRIBUTE_NODE && node->ns && node->ns->prefix) {
        // A copy without an owner element cannot keep the namespace; keep the
        // name as written.
        if (xmlStrEqual(node->ns->prefix, BAD_CAST "xml"))
            copy->ns = xmlSearchNs(target, copy, BAD_CAST "xml");
        else
            xmlNodeSetName(copy, BAD_CAST qualifiedName(node).c_str());
    }
    clearPrivate(copy);
    if (node->doc != target && hasNamespaceDeclarations(copy))
        m_hasNamespaces = true;
    // A copy from elsewhere may bring xml:space with it.
    if (node->doc != target)
        m_hasXmlSpace = true;
    adoptNew(copy);
    return copy;
}

// Makes one text node the whole content of a node. An empty text leaves no child at all rather
// than an empty text node, which is why the shortcut below does not take it.
HRESULT Document::replaceChildrenWithText(xmlNodePtr node, std::string_view utf8) {
    // The usual value holds one plain text node that nothing refers to: its
    // content is replaced where it stands, which no one can tell from a new
    // node in its place (the versions step as for the removal and the
    // insertion). A node object or pin of it sees it leave, so it is only
    // done for a node without any.
    if (xmlNodePtr only = node->children; only && !only->next && !utf8.empty() &&
                                          only->type == XML_TEXT_NODE &&
                                          only->name == xmlStringText && !only->_private) {
        // libxml2 takes the length as an int, so a longer text would be cut or turn negative in
        // the cast.
        if (utf8.size() > std::size_t(INT_MAX))
            return E_OUTOFMEMORY;
        xmlNodeSetContentLen(only, BAD_CAST utf8.data(), int(utf8.size()));
        if (!only->content)
            return E_OUTOFMEMORY;
        changed(node, only);
        changed(node, only);
        return S_OK;
    }
    // A child that something still holds lives on as a detached tree; the others are freed in the
    // same round.
    while (xmlNodePtr child = node->children) {
        detach(child);
        collect(child);
    }
    if (utf8.empty())
        return S_OK;
    xmlNodePtr text = xmlNewDocTextLen(node->doc, BAD_CAST utf8.data(), int(utf8.size()));
    if (!text)
        return E_OUTOFMEMORY;
    adoptNew(text);
    attach(node, text, nullptr);
    return S_OK;
}

// Compares names as written, prefix included, and returns null if there is no match. The element
// must really be one: other node types may use the properties field differently.
xmlAttrPtr Document::findAttribute(xmlNodePtr element, std::string_view qname) const {
    for (xmlAttrPtr a = element->properties; a; a = a->next)
        if (sameQualifiedName(reinterpret_cast<xmlNodePtr>(a), qname))
            return a;
    return nullptr;
}

HRESULT Document::setAttribute(xmlNodePtr element, std::string_view qname, std::string_view value) {
    if (qname.starts_with("xml:"))
        m_hasXmlSpace = true;
    xmlAttrPtr attr = findAttribute(element, qname);
    // The name is validated just for a new attribute; an existing one was found by that same name.
    if (!attr) {
        std::string name(qname);
        if (name.empty() || xmlValidateName(BAD_CAST name.c_str(), 0) != 0)
            return failWith(E_FAIL, "The attribute name is not a valid XML name.");
        xmlNsPtr ns = nullptr;
        std::string local = name;
        // For "p:id" with p declared in scope, the attribute becomes "id" in that namespace. If p
        // is not declared, the full "p:id" stays as its name. A leading colon does not count as a
        // prefix.
        if (auto colon = name.find(':'); colon != std::string::npos && colon > 0) {
            ns = xmlSearchNs(element->doc, element, BAD_CAST name.substr(0, colon).c_str());
            if (ns)
                local = name.substr(colon + 1);
        }
        attr = xmlNewNsProp(element, ns, BAD_CAST local.c_str(), nullptr);
        if (!attr)
            return E_OUTOFMEMORY;
    }
    return replaceChildrenWithText(reinterpret_cast<xmlNodePtr>(attr), value);
}

// Makes `tree` the document's tree and takes ownership of it. The old one is freed at once if
// nothing holds a node of it; otherwise it is retired with its number of holders, and
// uncountHolder frees it with the last of them.
void Document::replaceTree(xmlDocPtr tree) {
    // The dictionary of the tree going away is not held for the next tags.
    forgetTagDict();
    xmlDocPtr old = m_xdoc;
    // _private is a void pointer, so the cast fixes which base address is stored; whoever reads it
    // back must take it as a NodeLink.
    tree->_private = static_cast<NodeLink *>(this);
    m_xdoc = tree;
    m_node = reinterpret_cast<xmlNodePtr>(tree);
    if (old) {
        if (m_currentWrappers > 0) {
            m_retired[old] = m_currentWrappers;
        } else {
            // Without holders nothing would free the old tree's detached roots later, so they go
            // now, ahead of the xmlDoc they point to.
            m_orphans.eraseIf([this, old](xmlNodePtr root) {
                if (root->doc != old)
                    return false;
                freeTree(root);
                return true;
            });
            xmlFreeDoc(old);
        }
    }
    // Holders of the old tree are now counted in m_retired, and the new tree has none yet.
    m_currentWrappers = 0;
    // A null parent stands for the whole tree: childrenUnchangedSince then answers false for
    // whichever parent is asked about.
    changed(nullptr, nullptr);
}

// Steps the versions that live lists compare and notes the parent in a ring indexed by version.
// The element version steps just for a child that is an element or may bring some, or for a new
// tree, so that text changes leave it alone.
void Document::changed(xmlNodePtr parent, xmlNodePtr child) {
    ++m_version;
    ++m_contentVersion;
    m_changes[m_version % m_changes.size()] = parent;
    if (!child || child->type == XML_ELEMENT_NODE || child->type == XML_DOCUMENT_FRAG_NODE)
        ++m_elementVersion;
}

// Tells whether a parent's children are as they were at `version`, by looking through the changes
// since. From version 7 to 10 it checks entries 8, 9 and 10; with equal versions there is nothing
// to check and the answer is true.
bool Document::childrenUnchangedSince(unsigned long version, xmlNodePtr parent) const {
    // Older entries may be overwritten by then, so the answer is the cautious one and the caller
    // has to start over.
    if (m_version - version >= m_changes.size())
        return false;
    for (unsigned long v = version + 1; v <= m_version; ++v) {
        xmlNodePtr changedParent = m_changes[v % m_changes.size()];
        if (!changedParent || changedParent == parent)
            return false;
    }
    return true;
}

// The namespace flag is added to, not replaced: a tree without namespaces does not clear it, and
// nodes of earlier trees may still be in use.
void Document::adoptTree(xmlDocPtr tree, bool hasNamespaces) {
    prepareTree(tree);
    m_hasNamespaces = m_hasNamespaces || hasNamespaces;
    replaceTree(tree);
}

void Document::noteFeatures(const TreeFeatures &features) {
    m_hasNamespaces = m_hasNamespaces || features.namespaces;
    m_hasXmlSpace = m_hasXmlSpace || features.xmlSpace;
}

// Copies the four load settings and nothing else; the tree, the URL and the last load result stay
// as they are.
void Document::copySettingsFrom(const Document &other) {
    m_async = other.m_async;
    m_validateOnParse = other.m_validateOnParse;
    m_resolveExternals = other.m_resolveExternals;
    m_preserveWhiteSpace = other.m_preserveWhiteSpace;
}

// Ends a load, good or bad. Without a tree the document becomes empty, so a failed load does not
// leave the former content in place. If even the empty tree cannot be made, the old tree and the
// old result remain.
HRESULT Document::finishLoad(xmlDocPtr tree, LoadOutcome outcome, VARIANT_BOOL *isSuccessful) {
    if (!tree)
        tree = newEmptyTree();
    if (!tree)
        return E_OUTOFMEMORY;
    replaceTree(tree);
    // The URL and the ok flag are read before the outcome is moved into m_lastLoad.
    m_url = outcome.ok ? outcome.url : std::string();
    const bool ok = outcome.ok;
    m_lastLoad = std::move(outcome);
    if (isSuccessful)
        *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
    // S_FALSE is a success code, so SUCCEEDED() is true after a failed parse too; the caller has
    // to look at the flag or the exact result.
    return ok ? S_OK : S_FALSE;
}

// ---- IDocumentNodes -----------------------------------------------------------

namespace {

// The first element from this node on, the node itself included; null if there is none, also for a
// null start.
xmlNodePtr elementFrom(xmlNodePtr node) {
    while (node && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

// Guards the use of children: an attribute has its value there, and an entity reference the
// entity's declaration.
bool canHaveElements(xmlNodePtr node) {
    return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
           node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE;
}

} // namespace

// Handles are valid within one document, so a node that belongs to another one gives null.
DOMNodeHandle Document::NodesView::handleOf(IUnknown *node) {
    NodeLink *link = linkOf(node);
    return link && link->owner() == &m_document ? handle(link->node()) : nullptr;
}

HRESULT Document::NodesView::nodeOf(DOMNodeHandle node, IXMLDOMNode **out) {
    return m_document.wrap(xml(node), out);
}

DOMNodeHandle Document::NodesView::firstChild(DOMNodeHandle node) {
    return handle(firstVisibleChild(xml(node)));
}

DOMNodeHandle Document::NodesView::nextSibling(DOMNodeHandle node) {
    xmlNodePtr n = xml(node);
    // The next pointer of an attribute leads to the element's next attribute, which is not a
    // sibling in the DOM sense.
    return n->type == XML_ATTRIBUTE_NODE ? nullptr : handle(n->next);
}

DOMNodeHandle Document::NodesView::firstElementChild(DOMNodeHandle node) {
    xmlNodePtr n = xml(node);
    return canHaveElements(n) ? handle(elementFrom(n->children)) : nullptr;
}

DOMNodeHandle Document::NodesView::nextElementSibling(DOMNodeHandle node) {
    xmlNodePtr n = xml(node);
    return n->type == XML_ATTRIBUTE_NODE ? nullptr : handle(elementFrom(n->next));
}

// The view points at the namespace's own string and is valid no longer than that. Nodes without a
// namespace give an empty one, even if their name contains a colon.
std::string_view Document::NodesView::prefixOf(DOMNodeHandle node) {
    xmlNodePtr n = xml(node);
    if ((n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) || !n->ns)
        return {};
    return xmlText(n->ns->prefix);
}

std::string_view Document::NodesView::localNameOf(DOMNodeHandle node) {
    xmlNodePtr n = xml(node);
    // A name whose prefix was not resolved is stored whole, so it comes back here with its prefix,
    // as "p:id".
    return n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE ? xmlText(n->name)
                                                                        : std::string_view();
}

DOMNodeHandle Document::NodesView::attributeOf(DOMNodeHandle element, BSTR name) {
    xmlNodePtr n = xml(element);
    if (n->type != XML_ELEMENT_NODE)
        return nullptr;
    return handle(reinterpret_cast<xmlNodePtr>(m_document.findAttribute(n, utf8Of(name))));
}

HRESULT Document::NodesView::setAttribute(DOMNodeHandle element, BSTR name, BSTR value) {
    xmlNodePtr n = xml(element);
    if (n->type != XML_ELEMENT_NODE)
        return E_INVALIDARG;
    std::string text;
    // The value is converted first, so a refused text does not leave a new, empty attribute
    // behind.
    if (HRESULT hr = xmlTextOf(value, &text); FAILED(hr))
        return hr;
    return m_document.setAttribute(n, utf8Of(name), text);
}

HRESULT Document::NodesView::insertElement(DOMNodeHandle parent, DOMNodeHandle before, BSTR name,
                                           BSTR text, DOMNodeHandle *made) {
    if (!made)
        return E_POINTER;
    xmlNodePtr element = nullptr;
    // The result is written on failure as well: the element pointer is still null then.
    HRESULT hr = m_document.insertElement(xml(parent), xml(before), name, text, &element);
    *made = handle(element);
    return hr;
}

HRESULT Document::NodesView::text(DOMNodeHandle node, BSTR *out) {
    return textOf(m_document, xml(node), out);
}

HRESULT Document::NodesView::putText(DOMNodeHandle node, BSTR text) {
    return putTextOf(m_document, xml(node), text);
}

HRESULT Document::NodesView::storedText(DOMNodeHandle element, BSTR *out) {
    return storedTextOf(xml(element), out);
}

// Gives an element's text without a copy, if one text or CDATA node holds it all. <a>x</a> gives
// "x" and <a/> an empty view, while <a>x<b/></a> returns false and needs another way to read it.
// The view ends when that node changes or is freed, since a short text sits inside the node.
bool Document::NodesView::storedTextView(DOMNodeHandle element, std::string_view *utf8) {
    const xmlNodePtr n = xml(element);
    if (!n || n->type != XML_ELEMENT_NODE)
        return false;
    const xmlNodePtr first = n->children;
    if (!first) {
        *utf8 = {};
        return true;
    }
    if (first->next || (first->type != XML_TEXT_NODE && first->type != XML_CDATA_SECTION_NODE))
        return false;
    *utf8 = xmlText(first->content);
    return true;
}

DOMNodeHandle Document::NodesView::parentOf(DOMNodeHandle node) {
    const xmlNodePtr n = xml(node);
    return n->type == XML_ATTRIBUTE_NODE ? nullptr : handle(n->parent);
}

// removeChild as the node objects do it: the child leaves as a detached
// tree, freed at once when nothing holds a node of it.
HRESULT Document::NodesView::removeChild(DOMNodeHandle parent, DOMNodeHandle child) {
    const xmlNodePtr n = xml(child);
    // An attribute's parent is the element as well, so it has to be refused by type; the parent
    // test would accept it.
    if (!n || !parent || n->type == XML_ATTRIBUTE_NODE || n->parent != xml(parent))
        return E_INVALIDARG;
    m_document.detach(n);
    m_document.collect(n);
    return S_OK;
}

bool Document::NodesView::hasAttributes(DOMNodeHandle element) {
    const xmlNodePtr n = xml(element);
    // The type comes first, as properties may hold characters in a text node.
    return n->type == XML_ELEMENT_NODE && n->properties != nullptr;
}

// ---- IXMLDOMDocument --------------------------------------------------------

HRESULT Document::get_documentElement(IXMLDOMElement **element) {
    if (!element)
        return E_POINTER;
    *element = nullptr;
    xmlNodePtr root = xmlDocGetRootElement(m_xdoc);
    if (!root)
        return S_FALSE;
    return wrapAs(root, element);
}

HRESULT Document::putref_documentElement(IXMLDOMElement *element) {
    if (!element)
        return E_INVALIDARG;
    // An existing root is replaced, because a document has one root element at most; without one
    // the element is appended.
    if (xmlNodePtr root = xmlDocGetRootElement(m_xdoc)) {
        ComPtr<IXMLDOMNode> old;
        HRESULT hr = wrap(root, old.put());
        if (FAILED(hr))
            return hr;
        ComPtr<IXMLDOMNode> replaced;
        return ops::replaceChild(*this, element, old.get(), replaced.put());
    }
    ComPtr<IXMLDOMNode> added;
    return appendChild(element, added.put());
}

// Common end of the create methods. The node is registered as detached, and the holder count rises
// when its object is made. If that fails the count is still zero, and collect() frees the node;
// otherwise collect() does nothing.
template <class I> HRESULT Document::createAs(xmlNodePtr node, I **out) {
    if (!node)
        return E_OUTOFMEMORY;
    adoptNew(node);
    HRESULT hr = wrapAs(node, out);
    collect(node);
    return hr;
}

HRESULT Document::createElement(BSTR tagName, IXMLDOMElement **element) {
    if (!element)
        return E_POINTER;
    *element = nullptr;
    std::string name = utf8Of(tagName);
    if (name.empty() || xmlValidateName(BAD_CAST name.c_str(), 0) != 0)
        return failWith(E_FAIL, "The element name is not a valid XML name.");
    // A prefix stays part of the name here, with no namespace looked up; createNode is the way to
    // give a new element one.
    return createAs(xmlNewDocNode(m_xdoc, nullptr, BAD_CAST name.c_str(), nullptr), element);
}

HRESULT Document::createDocumentFragment(IXMLDOMDocumentFragment **fragment) {
    if (!fragment)
        return E_POINTER;
    *fragment = nullptr;
    return createAs(xmlNewDocFragment(m_xdoc), fragment);
}

HRESULT Document::createTextNode(BSTR data, IXMLDOMText **text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    std::string s;
    if (HRESULT hr = xmlTextOf(data, &s); FAILED(hr))
        return hr;
    return createAs(xmlNewDocTextLen(m_xdoc, BAD_CAST s.data(), int(s.size())), text);
}

HRESULT Document::createComment(BSTR data, IXMLDOMComment **comment) {
    if (!comment)
        return E_POINTER;
    *comment = nullptr;
    std::string s;
    if (HRESULT hr = xmlTextOf(data, &s); FAILED(hr))
        return hr;
    return createAs(xmlNewDocComment(m_xdoc, BAD_CAST s.c_str()), comment);
}

HRESULT Document::createCDATASection(BSTR data, IXMLDOMCDATASection **cdata) {
    if (!cdata)
        return E_POINTER;
    *cdata = nullptr;
    std::string s;
    if (HRESULT hr = xmlTextOf(data, &s); FAILED(hr))
        return hr;
    return createAs(xmlNewCDataBlock(m_xdoc, BAD_CAST s.data(), int(s.size())), cdata);
}

HRESULT Document::createProcessingInstruction(BSTR target, BSTR data,
                                              IXMLDOMProcessingInstruction **pi) {
    if (!pi)
        return E_POINTER;
    *pi = nullptr;
    std::string name = utf8Of(target);
    if (name.empty() || xmlValidateName(BAD_CAST name.c_str(), 0) != 0)
        return failWith(E_FAIL, "The processing instruction target is not a valid XML name.");
    std::string s;
    if (HRESULT hr = xmlTextOf(data, &s); FAILED(hr))
        return hr;
    return createAs(xmlNewDocPI(m_xdoc, BAD_CAST name.c_str(), BAD_CAST s.c_str()), pi);
}

HRESULT Document::createAttribute(BSTR name, IXMLDOMAttribute **attribute) {
    if (!attribute)
        return E_POINTER;
    *attribute = nullptr;
    std::string qname = utf8Of(name);
    if (qname.empty() || xmlValidateName(BAD_CAST qname.c_str(), 0) != 0)
        return failWith(E_FAIL, "The attribute name is not a valid XML name.");
    xmlNsPtr ns = nullptr;
    std::string local = qname;
    // Without an owner element there are no declarations to search, so just the built-in xml
    // prefix is resolved: "xml:space" becomes "space" in that namespace. Names with another prefix
    // keep it in the name.
    if (qname.rfind("xml:", 0) == 0) {
        m_hasXmlSpace = true;
        ns = xmlSearchNs(m_xdoc, reinterpret_cast<xmlNodePtr>(m_xdoc), BAD_CAST "xml");
        if (ns)
            local = qname.substr(4);
    }
    xmlAttrPtr attr = xmlNewDocProp(m_xdoc, BAD_CAST local.c_str(), nullptr);
    if (attr)
        attr->ns = ns;
    return createAs(reinterpret_cast<xmlNodePtr>(attr), attribute);
}

// The type may be a number or one of the names below. The namespace URI is used for elements and
// ignored for the other types.
HRESULT Document::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode **node) {
    if (!node)
        return E_POINTER;
    *node = nullptr;
    LONG kind = 0;
    kiv::com::Variant v(type);
    // Scripting callers may pass a variable by reference, possibly through several levels, so it
    // is followed to the value itself.
    while (v.vt == (VT_BYREF | VT_VARIANT))
        v = kiv::com::Variant(*v.pvarVal);
    if (v.vt == VT_BSTR) {
        static constexpr std::pair<std::u16string_view, DOMNodeType> names[] = {
            {u"element", NODE_ELEMENT},
            {u"attribute", NODE_ATTRIBUTE},
            {u"text", NODE_TEXT},
            {u"cdatasection", NODE_CDATA_SECTION},
            {u"processinginstruction", NODE_PROCESSING_INSTRUCTION},
            {u"comment", NODE_COMMENT},
            {u"documentfragment", NODE_DOCUMENT_FRAGMENT},
        };
        // The comparison is exact, so "Element" does not match. An unknown name leaves kind at 0,
        // which no case takes, and ends in the default branch.
        for (auto &[text, value] : names)
            if (kiv::com::bstrView(v.bstrVal) == text)
                kind = value;
    } else {
        bool ok = false;
        kind = v.toLong(&ok);
        if (!ok)
            return E_INVALIDARG;
    }
    std::string uri = utf8Of(namespaceURI);
    HRESULT hr = E_FAIL;
    switch (kind) {
    case NODE_ELEMENT: {
        ComPtr<IXMLDOMElement> element;
        hr = createElement(name, element.put());
        if (SUCCEEDED(hr) && !uri.empty()) {
            xmlNodePtr n = linkOf(element.get())->node();
            std::string qname = utf8Of(name);
            auto colon = qname.find(':');
            std::string prefix =
                colon == std::string::npos ? std::string() : qname.substr(0, colon);
            // The declaration goes on the element itself, which has no ancestors yet to inherit
            // one from. "p:item" with the URI urn:x gets xmlns:p="urn:x" and the local name
            // "item"; "item" alone gets a default namespace.
            xmlNsPtr ns = xmlNewNs(n, BAD_CAST uri.c_str(),
                                   prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
            if (ns) {
                xmlSetNs(n, ns);
                if (!prefix.empty())
                    xmlNodeSetName(n, BAD_CAST qname.substr(colon + 1).c_str());
                // From now on detach() and attach() take care of namespace references when they
                // move nodes.
                m_hasNamespaces = true;
            }
        }
        if (SUCCEEDED(hr))
            hr = element->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(node));
        return hr;
    }
    case NODE_ATTRIBUTE: {
        ComPtr<IXMLDOMAttribute> attr;
        hr = createAttribute(name, attr.put());
        return SUCCEEDED(hr)
                   ? attr->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(node))
                   : hr;
    }
    // Text, CDATA and comment nodes are made from a null BSTR, and the name argument is ignored.
    case NODE_TEXT: {
        ComPtr<IXMLDOMText> text;
        hr = createTextNode(nullptr, text.put());
        return SUCCEEDED(hr)
                   ? text->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(node))
                   : hr;
    }
    case NODE_CDATA_SECTION: {
        ComPtr<IXMLDOMCDATASection> cdata;
        hr = createCDATASection(nullptr, cdata.put());
        return SUCCEEDED(hr)
                   ? cdata->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(node))
                   : hr;
    }
    case NODE_PROCESSING_INSTRUCTION: {
        ComPtr<IXMLDOMProcessingInstruction> pi;
        hr = createProcessingInstruction(name, nullptr, pi.put());
        return SUCCEEDED(hr) ? pi->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(node))
                             : hr;
    }
    case NODE_COMMENT: {
        ComPtr<IXMLDOMComment> comment;
        hr = createComment(nullptr, comment.put());
        return SUCCEEDED(hr)
                   ? comment->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(node))
                   : hr;
    }
    case NODE_DOCUMENT_FRAGMENT: {
        ComPtr<IXMLDOMDocumentFragment> fragment;
        hr = createDocumentFragment(fragment.put());
        return SUCCEEDED(hr)
                   ? fragment->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(node))
                   : hr;
    }
    default:
        return failWith(E_INVALIDARG, "This node type cannot be created.");
    }
}

HRESULT Document::get_parseError(IXMLDOMParseError **error) {
    if (!error)
        return E_POINTER;
    *error = nullptr;
    // The object has its own copy of the result, so a later load does not change an error object
    // already handed out.
    auto object = kiv::com::makeCom<ParseError>(m_lastLoad);
    if (!object)
        return E_OUTOFMEMORY;
    *error = object.detach();
    return S_OK;
}

HRESULT Document::get_url(BSTR *url) {
    if (!url)
        return E_POINTER;
    *url = nullptr;
    // Empty before a load has succeeded, and again after a failed one, since finishLoad clears it.
    if (m_url.empty())
        return S_FALSE;
    return outUtf8(m_url, url);
}

HRESULT Document::put_async(VARIANT_BOOL value) {
    // VARIANT_TRUE is -1, but a plain 1 from a caller counts as true as well, so the comparison is
    // with VARIANT_FALSE.
    m_async = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT Document::put_validateOnParse(VARIANT_BOOL value) {
    m_validateOnParse = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT Document::put_resolveExternals(VARIANT_BOOL value) {
    // Kept as a property only: external entities and DTDs are never loaded.
    m_resolveExternals = value != VARIANT_FALSE;
    return S_OK;
}

// Just stores the setting: a tree that is already loaded keeps its white space as it is.
HRESULT Document::put_preserveWhiteSpace(VARIANT_BOOL value) {
    m_preserveWhiteSpace = value != VARIANT_FALSE;
    return S_OK;
}

} // namespace kiv::msxml
