#include "RecordScanner.h"

#include "KWBField.h"
#include "KWBFields.h"

#include "kivtext/text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <new>
#include <span>

namespace trove2 {

std::shared_ptr<const SchemaReading> lastSameReading(IUnknown *schema,
                                                     IXMLDOMDocument *schemaDocument,
                                                     SchemaReading &now,
                                                     kiv::com::ComPtr<ISchemaReadingCache> &cache) {
    cache.reset();
    if (!schema || !schemaDocument)
        return nullptr;
    // Only a document that tells its content version can be compared with
    // an earlier reading: the reading holds the document, so an equal
    // version of the same document means it reads as it did (the version
    // grows with nodes coming and going as with data changed in place).
    kiv::com::ComPtr<IDocumentStructureVersion> versioned;
    schemaDocument->QueryInterface(IDocumentStructureVersion::iid, versioned.putVoid());
    kiv::com::ComPtr<ISchemaReadingCache> found;
    schema->QueryInterface(ISchemaReadingCache::iid, found.putVoid());
    if (!versioned || !found || FAILED(versioned->get_contentVersion(&now.contentVersion)))
        return nullptr;
    cache = std::move(found);
    std::shared_ptr<const SchemaReading> last = cache->lastReading();
    if (last && last->sameSource(now))
        return last;
    return nullptr;
}

using kiv::com::Bstr;
using kiv::com::ComPtr;
using ElementList = std::vector<ComPtr<IXMLDOMElement>>;

namespace {

HRESULT nextSibling(IXMLDOMNode *node, ComPtr<IXMLDOMNode> *out) {
    return node->get_nextSibling(out->put());
}

// A data element with its element children sorted by name (shorter names
// first, which settles most comparisons on the length; document order among
// equal names). The children are read on the first lookup, one pass
// instead of one per field, into one array that follows the elements the
// binding appends. Nodes are handles of the data document: the binding
// makes no node object.
class DataCursor {
  public:
    // Small, so that the index of a usual record is a small allocation (see
    // ScannedRecords).
    struct Child {
        // The name as UTF-8: a view of the DOM's own text, of the layout's
        // for appended elements, or of the cursor's own for prefixed names.
        std::string_view name;
        DOMNodeHandle node; // an element
        std::size_t order;  // in the document
    };
    using Children = std::span<const Child>;

    // `expected` is how many children the layout expects, to size the
    // index. `empty` says the element has no children (the binding has just
    // made it), so that they are not read.
    DataCursor(IDocumentNodes *nodes, DOMNodeHandle element, std::string_view name,
               std::size_t expected, bool empty = false)
        : m_nodes(nodes), m_element(element), m_name(name), m_expected(expected), m_indexed(empty) {
    }
    DataCursor(const DataCursor &) = delete;
    DataCursor &operator=(const DataCursor &) = delete;

    DOMNodeHandle element() const { return m_element; }
    std::string_view name() const { return m_name; }

    // The children named `name`; none for an empty name.
    HRESULT named(std::string_view name, Children *out) {
        *out = {};
        if (name.empty())
            return S_OK;
        TROVE2_CHECK(rangeOf(name));
        *out = Children(m_children + m_lastFirst, m_lastCount);
        return S_OK;
    }

    // Appends `count` new elements named by `node` (with its default text
    // when `withDefault`).
    HRESULT appendNew(const LayoutNode &node, long count, bool withDefault, DOMNodeHandle *last) {
        const std::string_view name(node.nameUtf8);
        TROVE2_CHECK(rangeOf(name));
        for (long i = 0; i < count; ++i) {
            DOMNodeHandle created = nullptr;
            TROVE2_CHECK(m_nodes->insertElement(m_element, nullptr, node.nameText.get(),
                                                withDefault ? node.defaultBstr.get() : nullptr,
                                                &created));
            // After the last of its name, which lengthens the range kept.
            const std::size_t at = m_lastFirst + m_lastCount;
            Child *slot = grow();
            if (!slot)
                return E_OUTOFMEMORY;
            std::copy_backward(m_children + at, slot, slot + 1);
            m_children[at] = Child{name, created, m_size - 1};
            ++m_lastCount;
            *last = created;
        }
        return S_OK;
    }

  private:
    // The index of a usual record element or group fits in the cursor
    // itself (cursors live on the stack); a larger one goes to the heap.
    static constexpr std::size_t kInline = 32;

    static bool nameLess(std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    struct ByName {
        bool operator()(const Child &a, std::string_view b) const { return nameLess(a.name, b); }
        bool operator()(std::string_view a, const Child &b) const { return nameLess(a, b.name); }
    };

    // Keeps the range of the children named `name` as the last one found.
    // A layout asks for one name many times over (a group of Length n
    // enters n elements of that name, each after the elements before it
    // were made), so the range is looked for again only for another name.
    // `name` is one the layout holds, which outlives the cursor.
    HRESULT rangeOf(std::string_view name) {
        if (!m_indexed) {
            TROVE2_CHECK(readChildren());
            m_indexed = true;
        } else if (m_lastValid && name == m_lastName) {
            return S_OK;
        }
        m_lastName = name;
        m_lastValid = true;
        if (m_size == 0) {
            m_lastFirst = 0;
            m_lastCount = 0;
            return S_OK;
        }
        auto [first, last] = std::equal_range(m_children, m_children + m_size, name, ByName());
        m_lastFirst = static_cast<std::size_t>(first - m_children);
        m_lastCount = static_cast<std::size_t>(last - first);
        return S_OK;
    }

    // Room for one more entry at the end, the index grown when it is full;
    // null when out of memory.
    Child *grow() {
        if (m_size == m_capacity) {
            const std::size_t capacity =
                m_capacity ? m_capacity * 2 : std::max<std::size_t>(m_expected, kInline);
            Child *data = m_inline.items;
            std::unique_ptr<Child[]> heap;
            if (capacity > kInline) {
                heap.reset(new (std::nothrow) Child[capacity]);
                if (!heap)
                    return nullptr;
                data = heap.get();
            }
            if (m_size && data != m_children)
                std::copy(m_children, m_children + m_size, data);
            m_children = data;
            m_heap = std::move(heap);
            m_capacity = capacity;
        }
        return m_children + m_size++;
    }

    HRESULT readChildren() {
        for (DOMNodeHandle child = m_nodes->firstElementChild(m_element); child;
             child = m_nodes->nextElementSibling(child)) {
            Child *entry = grow();
            if (!entry)
                return E_OUTOFMEMORY;
            entry->node = child;
            entry->order = m_size - 1;
            std::string_view prefix = m_nodes->prefixOf(child);
            if (prefix.empty()) {
                entry->name = m_nodes->localNameOf(child);
            } else {
                std::string &name = m_prefixed.emplace_front(prefix);
                name.append(1, ':').append(m_nodes->localNameOf(child));
                entry->name = name;
            }
        }
        if (m_size <= 16) {
            // Entries are read in document order, which a stable insertion
            // keeps among equal names.
            for (std::size_t i = 1; i < m_size; ++i) {
                const Child moving = m_children[i];
                std::size_t j = i;
                for (; j > 0 && nameLess(moving.name, m_children[j - 1].name); --j)
                    m_children[j] = m_children[j - 1];
                m_children[j] = moving;
            }
            return S_OK;
        }
        std::sort(m_children, m_children + m_size, [](const Child &a, const Child &b) {
            return a.name != b.name ? nameLess(a.name, b.name) : a.order < b.order;
        });
        return S_OK;
    }

    IDocumentNodes *m_nodes;
    DOMNodeHandle m_element;
    std::string_view m_name;
    std::size_t m_expected;
    bool m_indexed;
    // The entries: m_inline until they outgrow it, then m_heap.
    Child *m_children = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    // Left uninitialised: entries are written before they are read.
    union Slots {
        Slots() {}
        Child items[kInline];
    } m_inline;
    std::unique_ptr<Child[]> m_heap;
    // The range rangeOf found last.
    bool m_lastValid = false;
    std::string_view m_lastName;
    std::size_t m_lastFirst = 0;
    std::size_t m_lastCount = 0;
    // Names with a prefix, which the DOM keeps in two parts.
    std::forward_list<std::string> m_prefixed;
};

// Where a binding puts the fields it binds. A sink has an Owner type, what
// keepOwner(NodeRef) gives back for the fields that see the owner kept,
// and add(layout, type, data node, owner).

// Fields as the entries of a bound record, whose objects are made when asked for.
class FieldEntries final {
  public:
    // The owner's place among the record's owners.
    struct Owner {
        std::uint32_t place;
    };

    explicit FieldEntries(BoundRecord *record) : m_record(record) {}

    HRESULT add(const LayoutNode *layout, KWBFieldType type, NodeRef &&node, Owner owner) {
        return m_record->addAt(layout, type, std::move(node), owner.place);
    }
    Owner keepOwner(NodeRef owner) { return {m_record->keepOwnerPlace(std::move(owner))}; }

  private:
    BoundRecord *m_record;
};

// Fields as plain bindings.
class BindingSink final {
  public:
    using Owner = NodeView;

    explicit BindingSink(std::vector<FieldBinding> *fields) : m_fields(fields) {}

    HRESULT add(const LayoutNode *layout, KWBFieldType type, NodeRef &&node, Owner owner) {
        m_fields->push_back({layout, type, std::move(node), owner});
        return S_OK;
    }
    // Keeps `owner` for as long as the fields kept; they see it as the view.
    Owner keepOwner(NodeRef owner) { return m_owners.emplace_back(std::move(owner)).view(); }
    // Lets go of the fields and their owners before the next record.
    void clear() {
        m_fields->clear();
        m_owners.clear();
    }

  private:
    std::vector<FieldBinding> *m_fields;
    std::vector<NodeRef> m_owners;
};

// One walk of the layout over one record element.
template <class Sink> class Binder {
  public:
    using Owner = typename Sink::Owner;

    Binder(IDocumentNodes *nodes, Sink &sink) : m_nodes(nodes), m_sink(sink) {}

    HRESULT walk(const std::vector<LayoutNode> &nodes, std::string_view parentName,
                 DataCursor &data) {
        // The fields bound here share one pin of their owner, kept by the sink.
        const Owner owner = m_sink.keepOwner(NodeRef(m_nodes, data.element()));
        // Groups and attributes are bound only where the data element is the
        // one the enclosing layout element names.
        const bool named = parentName == data.name();
        for (const LayoutNode &node : nodes) {
            switch (node.kind) {
            case LayoutNode::Kind::Group:
                if (named)
                    TROVE2_CHECK(enterGroup(node, data));
                break;
            case LayoutNode::Kind::Attribute:
                if (named)
                    TROVE2_CHECK(bindAttribute(node, data, owner));
                break;
            case LayoutNode::Kind::Value:
            case LayoutNode::Kind::Xml:
                TROVE2_CHECK(bindValue(node, data, owner));
                break;
            }
        }
        return S_OK;
    }

  private:
    HRESULT enterGroup(const LayoutNode &group, DataCursor &data) {
        if (!group.hasChildNodes)
            return S_OK;
        DataCursor::Children children;
        TROVE2_CHECK(data.named(group.nameUtf8, &children));
        const bool appended = static_cast<long>(children.size()) <= group.position;
        if (appended) {
            if (group.name.empty())
                return S_OK;
            DOMNodeHandle last = nullptr;
            TROVE2_CHECK(data.appendNew(
                group, group.position - static_cast<long>(children.size()) + 1, false, &last));
            TROVE2_CHECK(data.named(group.nameUtf8, &children));
        }
        // An element made just now has no children to read.
        DataCursor inner(m_nodes, children[group.position].node, group.nameUtf8,
                         group.children.size(), appended);
        return walk(group.children, group.nameUtf8, inner);
    }

    HRESULT bindAttribute(const LayoutNode &field, DataCursor &data, Owner owner) {
        DOMNodeHandle dataNode = nullptr;
        if (!field.name.empty())
            dataNode = m_nodes->attributeOf(data.element(), field.nameText.get());
        if (!dataNode && !field.defaultText.empty()) {
            TROVE2_CHECK(m_nodes->setAttribute(data.element(), field.nameText.get(),
                                               field.defaultBstr.get()));
            dataNode = m_nodes->attributeOf(data.element(), field.nameText.get());
        }
        return m_sink.add(&field, ftAttribute, NodeRef(m_nodes, dataNode), owner);
    }

    HRESULT bindValue(const LayoutNode &field, DataCursor &data, Owner owner) {
        DataCursor::Children children;
        TROVE2_CHECK(data.named(field.nameUtf8, &children));
        DOMNodeHandle dataNode = nullptr;
        long count = static_cast<long>(children.size());
        if (count > field.position)
            dataNode = children[field.position].node;
        else if (!field.defaultText.empty())
            TROVE2_CHECK(data.appendNew(field, field.position + 1 - count, true, &dataNode));
        return m_sink.add(&field, field.kind == LayoutNode::Kind::Xml ? ftXML : ftValue,
                          NodeRef(m_nodes, dataNode), owner);
    }

    IDocumentNodes *m_nodes;
    Sink &m_sink;
};
// What the binding and the fields read of a layout element besides its
// name, which `item` holds already.
HRESULT readElement(IXMLDOMNode *node, LayoutNode *item) {
    std::u16string position;
    item->element = node;
    TROVE2_CHECK(CNodeHelper::getAttribute(u"Position", node, &position));
    item->position = dom::positionOf(position);
    item->positioned = !position.empty();
    TROVE2_CHECK(CNodeHelper::getAttribute(u"Default", node, &item->defaultText));
    item->nameText = Bstr(item->name);
    item->nameUtf8 = kiv::text::utf16ToUtf8(item->name);
    item->defaultBstr = Bstr(item->defaultText);
    return S_OK;
}

HRESULT describeSibling(IXMLDOMNode *node, LayoutSibling *sibling) {
    DOMNodeType type;
    TROVE2_CHECK(node->get_nodeType(&type));
    sibling->element = type == NODE_ELEMENT;
    if (!sibling->element)
        return S_OK;
    TROVE2_CHECK(CNodeHelper::getName(node, &sibling->name));
    sibling->nameUtf8 = kiv::text::utf16ToUtf8(sibling->name);
    return S_OK;
}

// The siblings before `node`, in document order.
HRESULT precedingSiblings(IXMLDOMNode *node, LayoutSiblings *out) {
    ComPtr<IXMLDOMNode> sibling;
    TROVE2_CHECK(node->get_previousSibling(sibling.put()));
    while (sibling) {
        LayoutSibling entry;
        TROVE2_CHECK(describeSibling(sibling.get(), &entry));
        out->push_back(std::move(entry));
        ComPtr<IXMLDOMNode> previous;
        TROVE2_CHECK(sibling->get_previousSibling(previous.put()));
        sibling = std::move(previous);
    }
    std::reverse(out->begin(), out->end());
    return S_OK;
}

// Compiles `first` and its following siblings; `siblings` starts with those
// before `first`.
HRESULT compileSiblings(IXMLDOMNode *first, std::shared_ptr<LayoutSiblings> siblings,
                        std::vector<LayoutNode> *out) {
    ComPtr<IXMLDOMNode> node(first);
    while (node) {
        LayoutSibling entry;
        TROVE2_CHECK(describeSibling(node.get(), &entry));
        if (entry.element) {
            std::u16string tag;
            TROVE2_CHECK(nodeName(node.get(), &tag));
            LayoutNode item;
            bool known = true;
            if (tag == u"KWB_Group")
                item.kind = LayoutNode::Kind::Group;
            else if (tag == u"KWB_Attribute")
                item.kind = LayoutNode::Kind::Attribute;
            else if (tag == u"KWB_Value")
                item.kind = LayoutNode::Kind::Value;
            else if (tag == u"KWB_XML")
                item.kind = LayoutNode::Kind::Xml;
            else
                known = false;
            if (known) {
                item.name = entry.name;
                TROVE2_CHECK(readElement(node.get(), &item));
                item.siblings = siblings;
                item.siblingIndex = siblings->size();
                if (item.kind == LayoutNode::Kind::Group) {
                    TROVE2_CHECK(hasChildNodes(node.get(), &item.hasChildNodes));
                    if (item.hasChildNodes) {
                        ComPtr<IXMLDOMNode> child;
                        TROVE2_CHECK(node->get_firstChild(child.put()));
                        TROVE2_CHECK(compileSiblings(
                            child.get(), std::make_shared<LayoutSiblings>(), &item.children));
                    }
                }
                out->push_back(std::move(item));
            }
        }
        siblings->push_back(std::move(entry));
        ComPtr<IXMLDOMNode> next;
        TROVE2_CHECK(nextSibling(node.get(), &next));
        node = std::move(next);
    }
    return S_OK;
}

// The record element and every group that has nodes to enter.
LONG countOwners(const std::vector<LayoutNode> &nodes) {
    LONG count = 1;
    for (const LayoutNode &node : nodes)
        if (node.kind == LayoutNode::Kind::Group && node.hasChildNodes)
            count += countOwners(node.children);
    return count;
}

// Lists the field elements in binding order, each told its place.
void listFields(std::vector<LayoutNode> &nodes, std::vector<const LayoutNode *> *fields) {
    for (LayoutNode &node : nodes) {
        if (node.kind == LayoutNode::Kind::Group) {
            listFields(node.children, fields);
            continue;
        }
        node.fieldIndex = static_cast<std::uint32_t>(fields->size());
        fields->push_back(&node);
    }
}

// The nodes interface of the document `node` belongs to (`node` itself for
// a document) and the node's handle there. E_NOINTERFACE for a node of
// another DOM.
HRESULT handleOf(IXMLDOMNode *node, ComPtr<IDocumentNodes> *nodes, DOMNodeHandle *handle) {
    *handle = nullptr;
    if (!node)
        return E_POINTER;
    ComPtr<IXMLDOMDocument> document;
    TROVE2_CHECK(node->get_ownerDocument(document.put()));
    IUnknown *answering = document ? static_cast<IUnknown *>(document.get()) : node;
    if (FAILED(answering->QueryInterface(IDocumentNodes::iid, nodes->putVoid())) || !*nodes)
        return E_NOINTERFACE;
    *handle = (*nodes)->handleOf(node);
    return *handle ? S_OK : E_NOINTERFACE;
}

// An element's qualified name as UTF-8.
std::string qualifiedNameOf(IDocumentNodes *nodes, DOMNodeHandle element) {
    std::string name(nodes->prefixOf(element));
    if (!name.empty())
        name += ':';
    name += nodes->localNameOf(element);
    return name;
}

// Binds one record element into `sink`.
template <class Sink>
HRESULT bindElement(const Layout &layout, std::string_view topParentName, IDocumentNodes *nodes,
                    DOMNodeHandle element, Sink &sink) {
    if (nodes->typeOf(element) != NODE_ELEMENT)
        return E_POINTER;
    const std::string name = qualifiedNameOf(nodes, element);
    DataCursor cursor(nodes, element, name, layout.top.size());
    return Binder<Sink>(nodes, sink).walk(layout.top, topParentName, cursor);
}

HRESULT bindWithLayout(const std::shared_ptr<const Layout> &layout, std::string_view topParentName,
                       IDocumentNodes *nodes, DOMNodeHandle element, IXMLDOMDocument *document,
                       RecordCarver *carver, ComPtr<KWBFields> *fields) {
    BoundRecordRef record = BoundRecord::make(layout, document, carver);
    if (!record)
        return E_OUTOFMEMORY;
    FieldEntries sink(record.get());
    TROVE2_CHECK(bindElement(*layout, topParentName, nodes, element, sink));
    record->shareShape(carver);
    auto made = kiv::com::makeCom<KWBFields>();
    if (!made)
        return E_OUTOFMEMORY;
    made->bind(std::move(record));
    *fields = std::move(made);
    return S_OK;
}

// Calls `bind(nodes, element, topParentName)` for each record element under
// the record parent: the root element bound as if KWB_Mapping named it when
// the record parent is the document, else every element child. A binding
// that runs out of memory drops its record; any other failure ends the scan.
// The next child is taken (and held) before `bind` runs, which may take the
// record out.
template <class Bind>
HRESULT forEachRecordElement(const Layout &layout, IXMLDOMDocument *dataDocument,
                             IXMLDOMNode *recordParent, Bind bind) {
    DOMNodeType parentType;
    TROVE2_CHECK(recordParent->get_nodeType(&parentType));
    if (parentType == NODE_DOCUMENT) {
        if (!layout.topParentNamed)
            return E_POINTER;
        ComPtr<IXMLDOMElement> root;
        TROVE2_CHECK(dataDocument->get_documentElement(root.put()));
        if (!root)
            return E_POINTER;
        ComPtr<IDocumentNodes> nodes;
        DOMNodeHandle element = nullptr;
        TROVE2_CHECK(handleOf(root.as<IXMLDOMNode>().get(), &nodes, &element));
        const std::string rootName = qualifiedNameOf(nodes.get(), element);
        HRESULT hr = bind(nodes.get(), element, std::string_view(rootName));
        return hr == E_OUTOFMEMORY ? S_OK : hr;
    }

    ComPtr<IDocumentNodes> nodes;
    DOMNodeHandle parent = nullptr;
    TROVE2_CHECK(handleOf(recordParent, &nodes, &parent));
    PinnedNode child(nodes.get(), nodes->firstElementChild(parent));
    while (child) {
        PinnedNode next(nodes.get(), nodes->nextElementSibling(child.handle()));
        // Asked for while this record is bound (see prefetchElement).
        if (next)
            prefetchElement(next.handle());
        HRESULT hr = bind(nodes.get(), child.handle(), std::string_view(layout.topParentNameUtf8));
        if (FAILED(hr) && hr != E_OUTOFMEMORY)
            return hr;
        child = std::move(next);
    }
    return S_OK;
}

} // namespace

bool hasName(IDocumentNodes *nodes, DOMNodeHandle node, std::string_view name) {
    const std::string_view prefix = nodes->prefixOf(node);
    const std::string_view local = nodes->localNameOf(node);
    if (prefix.empty())
        return local == name;
    return name.size() == prefix.size() + 1 + local.size() && name.starts_with(prefix) &&
           name[prefix.size()] == ':' && name.ends_with(local);
}

HRESULT namedChildElements(IXMLDOMNode *parent, std::u16string_view name, ElementList *children) {
    children->clear();
    if (!parent)
        return E_POINTER;
    if (name.empty())
        return S_OK;
    ComPtr<IXMLDOMNode> child;
    TROVE2_CHECK(parent->get_firstChild(child.put()));
    while (child) {
        DOMNodeType type;
        TROVE2_CHECK(child->get_nodeType(&type));
        if (type == NODE_ELEMENT) {
            std::u16string childName;
            TROVE2_CHECK(nodeName(child.get(), &childName));
            if (childName == name) {
                ComPtr<IXMLDOMElement> element;
                TROVE2_CHECK(dom::asElement(child.get(), &element));
                children->push_back(std::move(element));
            }
        }
        ComPtr<IXMLDOMNode> next;
        TROVE2_CHECK(nextSibling(child.get(), &next));
        child = std::move(next);
    }
    return S_OK;
}

HRESULT CRecordScanner::compileLayout(IXMLDOMNode *schemaNode,
                                      std::shared_ptr<const Layout> *layout) {
    *layout = nullptr;
    if (!schemaNode)
        return E_POINTER;
    auto compiled = std::make_shared<Layout>();
    ComPtr<IXMLDOMNode> parent;
    TROVE2_CHECK(schemaNode->get_parentNode(parent.put()));
    if (parent) {
        DOMNodeType type;
        TROVE2_CHECK(parent->get_nodeType(&type));
        if (type == NODE_ELEMENT)
            TROVE2_CHECK(CNodeHelper::getAttribute(u"Name", parent.get(), &compiled->topParentName,
                                                   &compiled->topParentNamed));
        compiled->topParentNameUtf8 = kiv::text::utf16ToUtf8(compiled->topParentName);
    }
    auto siblings = std::make_shared<LayoutSiblings>();
    TROVE2_CHECK(precedingSiblings(schemaNode, siblings.get()));
    TROVE2_CHECK(compileSiblings(schemaNode, std::move(siblings), &compiled->top));
    listFields(compiled->top, &compiled->fields);
    compiled->fieldCount = static_cast<LONG>(compiled->fields.size());
    compiled->ownerCount = countOwners(compiled->top);
    *layout = std::move(compiled);
    return S_OK;
}

HRESULT CRecordScanner::describeElement(IXMLDOMNode *element,
                                        std::shared_ptr<const LayoutNode> *node) {
    *node = nullptr;
    if (!element)
        return E_POINTER;
    auto described = std::make_shared<LayoutNode>();
    TROVE2_CHECK(CNodeHelper::getName(element, &described->name));
    TROVE2_CHECK(readElement(element, described.get()));
    auto siblings = std::make_shared<LayoutSiblings>();
    TROVE2_CHECK(precedingSiblings(element, siblings.get()));
    described->siblingIndex = siblings->size();
    LayoutSibling self;
    TROVE2_CHECK(describeSibling(element, &self));
    siblings->push_back(std::move(self));
    described->siblings = std::move(siblings);
    *node = std::move(described);
    return S_OK;
}

HRESULT CRecordScanner::getScanList(IXMLDOMNode *schemaRoot, std::vector<std::u16string> *list) {
    list->clear();
    ComPtr<IXMLDOMNode> target;
    TROVE2_CHECK(CNodeHelper::getLastTagName(u"KWB_Target", schemaRoot, target.put()));
    if (!target)
        return S_OK;
    ComPtr<IXMLDOMNode> child;
    TROVE2_CHECK(target->get_firstChild(child.put()));
    while (child) {
        if (CNodeHelper::isContentNode(child.get())) {
            std::u16string name;
            TROVE2_CHECK(nodeName(child.get(), &name));
            if (name == u"KWB_Scan") {
                std::u16string step;
                TROVE2_CHECK(nodeText(child.get(), &step));
                list->push_back(std::move(step));
            }
        }
        ComPtr<IXMLDOMNode> next;
        TROVE2_CHECK(nextSibling(child.get(), &next));
        child = std::move(next);
    }
    return S_OK;
}

HRESULT CRecordScanner::findRecordParent(IXMLDOMNode *schemaRoot, IXMLDOMNode *dataRoot,
                                         ComPtr<IXMLDOMNode> *recordParent) {
    *recordParent = nullptr;
    std::vector<std::u16string> steps;
    TROVE2_CHECK(getScanList(schemaRoot, &steps));
    if (!dataRoot)
        return E_POINTER;
    if (steps.empty()) {
        // The root element is the one record; its parent is the document.
        ComPtr<IXMLDOMDocument> document;
        TROVE2_CHECK(dataRoot->get_ownerDocument(document.put()));
        if (!document)
            return E_POINTER;
        *recordParent = document.as<IXMLDOMNode>();
        return S_OK;
    }
    ComPtr<IXMLDOMNode> current(dataRoot);
    for (const std::u16string &step : steps) {
        *recordParent = current;
        ComPtr<IXMLDOMNode> found;
        TROVE2_CHECK(CNodeHelper::getLastTagName(step, current.get(), found.put()));
        if (!found)
            break;
        current = std::move(found);
    }
    return S_OK;
}

HRESULT CRecordScanner::buildRecords(IXMLDOMNode *resolvedNode, IXMLDOMDocument *dataDocument,
                                     IXMLDOMNode *recordParent, ScannedRecords *records) {
    records->clear();
    if (!resolvedNode || !dataDocument || !recordParent)
        return E_POINTER;
    std::shared_ptr<const Layout> layout;
    TROVE2_CHECK(compileLayout(resolvedNode, &layout));
    return buildRecords(layout, dataDocument, recordParent, records);
}

HRESULT CRecordScanner::buildRecords(const std::shared_ptr<const Layout> &layout,
                                     IXMLDOMDocument *dataDocument, IXMLDOMNode *recordParent,
                                     ScannedRecords *records) {
    records->clear();
    if (!layout || !dataDocument || !recordParent)
        return E_POINTER;
    DOMNodeType parentType;
    TROVE2_CHECK(recordParent->get_nodeType(&parentType));
    // The root element is the one record, kept whatever its number of fields;
    // elsewhere an element that binds no field is no record.
    const std::size_t fewest = parentType == NODE_DOCUMENT ? 0 : 1;
    RecordCarver carver;
    return forEachRecordElement(
        *layout, dataDocument, recordParent,
        [&](IDocumentNodes *nodes, DOMNodeHandle element, std::string_view topParentName) {
            ComPtr<KWBFields> fields;
            TROVE2_CHECK(bindWithLayout(layout, topParentName, nodes, element, dataDocument,
                                        &carver, &fields));
            if (static_cast<std::size_t>(fields->count()) >= fewest)
                records->push_back({std::move(fields), NodeRef(nodes, element)});
            return S_OK;
        });
}

HRESULT CRecordScanner::visitRecordFields(const Layout &layout, IXMLDOMDocument *dataDocument,
                                          IXMLDOMNode *recordParent,
                                          const RecordFieldsVisitor &visit) {
    if (!dataDocument || !recordParent)
        return E_POINTER;
    std::vector<FieldBinding> fields;
    BindingSink sink(&fields);
    HRESULT visitFailure = S_OK;
    HRESULT hr = forEachRecordElement(
        layout, dataDocument, recordParent,
        [&](IDocumentNodes *nodes, DOMNodeHandle element, std::string_view topParentName) {
            if (FAILED(visitFailure))
                return visitFailure;
            sink.clear();
            TROVE2_CHECK(bindElement(layout, topParentName, nodes, element, sink));
            if (!fields.empty())
                visitFailure = visit(fields);
            return visitFailure;
        });
    return FAILED(visitFailure) ? visitFailure : hr;
}

HRESULT CRecordScanner::bindRecord(BindContext &context, ComPtr<KWBFields> *fields) {
    *fields = nullptr;
    if (!context.schemaNode || !context.dataNode || !context.dataDocument)
        return E_FAIL;
    if (!context.layout)
        TROVE2_CHECK(compileLayout(context.schemaNode.get(), &context.layout));
    ComPtr<IDocumentNodes> nodes;
    DOMNodeHandle element = nullptr;
    TROVE2_CHECK(handleOf(context.dataNode.get(), &nodes, &element));
    return bindWithLayout(context.layout, context.layout->topParentNameUtf8, nodes.get(), element,
                          context.dataDocument.get(), nullptr, fields);
}

HRESULT CRecordScanner::collectFieldNodes(IXMLDOMNode *resolvedNode,
                                          std::vector<ComPtr<IXMLDOMNode>> *fieldNodes) {
    fieldNodes->clear();
    // Every field element of the layout in document order, also inside groups
    // the binding does not enter.
    struct Walk {
        static HRESULT siblings(IXMLDOMNode *first, std::vector<ComPtr<IXMLDOMNode>> *out) {
            ComPtr<IXMLDOMNode> node(first);
            while (node) {
                if (CNodeHelper::isContentNode(node.get())) {
                    std::u16string tag;
                    TROVE2_CHECK(nodeName(node.get(), &tag));
                    if (tag == u"KWB_Group") {
                        ComPtr<IXMLDOMNode> child;
                        TROVE2_CHECK(node->get_firstChild(child.put()));
                        if (child)
                            TROVE2_CHECK(siblings(child.get(), out));
                    } else if (tag == u"KWB_Attribute" || tag == u"KWB_Value" ||
                               tag == u"KWB_XML") {
                        out->push_back(node);
                    }
                }
                ComPtr<IXMLDOMNode> next;
                TROVE2_CHECK(nextSibling(node.get(), &next));
                node = std::move(next);
            }
            return S_OK;
        }
    };
    return Walk::siblings(resolvedNode, fieldNodes);
}

HRESULT CRecordScanner::createRecordElement(IXMLDOMNode *schemaRoot, IXMLDOMDocument *dataDocument,
                                            ComPtr<IXMLDOMElement> *element, bool *made) {
    *element = nullptr;
    std::u16string name;
    TROVE2_CHECK(getRecordElementName(schemaRoot, &name, made));
    if (name.empty())
        return S_OK;
    if (!dataDocument)
        return E_POINTER;
    return dataDocument->createElement(Bstr(name), element->put());
}

HRESULT CRecordScanner::getRecordElementName(IXMLDOMNode *schemaRoot, std::u16string *name,
                                             bool *made) {
    name->clear();
    *made = false;
    ComPtr<IXMLDOMNode> target;
    TROVE2_CHECK(CNodeHelper::getLastTagName(u"KWB_Target", schemaRoot, target.put()));
    if (!target)
        return S_OK;
    ComPtr<IXMLDOMNode> scan;
    TROVE2_CHECK(CNodeHelper::getLastTagName(u"KWB_Scan", target.get(), scan.put()));
    if (!scan)
        return S_OK;
    *made = true;
    return nodeText(scan.get(), name);
}

HRESULT CRecordScanner::findInsertionPoint(IXMLDOMElement *dataElement, IXMLDOMNode *fieldElement,
                                           ComPtr<IXMLDOMNode> *insertionPoint) {
    *insertionPoint = nullptr;
    if (!dataElement || !fieldElement)
        return E_POINTER;
    std::shared_ptr<const LayoutNode> field;
    TROVE2_CHECK(describeElement(fieldElement, &field));
    return findInsertionPoint(dataElement, *field, insertionPoint);
}

HRESULT CRecordScanner::findInsertionPoint(IXMLDOMElement *dataElement, const LayoutNode &field,
                                           ComPtr<IXMLDOMNode> *insertionPoint) {
    *insertionPoint = nullptr;
    if (!dataElement)
        return E_POINTER;
    auto owner = ComPtr<IXMLDOMElement>(dataElement).as<IXMLDOMNode>();
    ComPtr<IXMLDOMNode> candidate;
    bool decided = false;
    // The field's preceding siblings in the layout, nearest first, as long
    // as each is an element.
    for (std::size_t i = field.siblings ? field.siblingIndex : 0; i-- > 0 && !decided;) {
        const LayoutSibling &sibling = (*field.siblings)[i];
        if (!sibling.element)
            break;
        ComPtr<IXMLDOMNode> last;
        TROVE2_CHECK(CNodeHelper::getLastTagName(sibling.name, owner.get(), last.put()));
        if (last) {
            TROVE2_CHECK(nextSibling(last.get(), &candidate));
            decided = true;
        }
    }
    if (!decided)
        TROVE2_CHECK(owner->get_firstChild(candidate.put()));
    if (candidate) {
        DOMNodeType type;
        TROVE2_CHECK(candidate->get_nodeType(&type));
        if (type == NODE_ELEMENT)
            *insertionPoint = std::move(candidate);
    }
    return S_OK;
}

HRESULT CRecordScanner::indexDefinitions(IKWBRecordDefinitions *definitions,
                                         std::map<LONG, LONG> *positions, bool *indexed) {
    positions->clear();
    *indexed = false;
    if (!definitions)
        return S_OK;
    LONG count = 0;
    TROVE2_CHECK(definitions->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        TROVE2_CHECK(definitions->get_item(i, definition.put()));
        if (!definition)
            continue;
        LONG index = 0;
        TROVE2_CHECK(definition->get_index(&index));
        (*positions)[index] = i;
    }
    *indexed = true;
    return S_OK;
}

} // namespace trove2
