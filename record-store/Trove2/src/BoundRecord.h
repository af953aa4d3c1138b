// BoundRecord: the fields one binding of a record found, kept as plain
// bindings in one allocation made to the layout's measure, and the
// counted reference the field collections and field objects hold it by.
#pragma once

#include "NodeRef.h"
#include "RecordScanner.h"
#include "internal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trove2 {

class KWBField;
class BoundRecord;
class RecordSlab;
class RecordShape;

// A counted reference to a bound record.
class BoundRecordRef {
  public:
    BoundRecordRef() = default;
    BoundRecordRef(std::nullptr_t) {}
    BoundRecordRef(const BoundRecordRef &other);
    BoundRecordRef(BoundRecordRef &&other) noexcept : m_record(other.m_record) {
        other.m_record = nullptr;
    }
    BoundRecordRef &operator=(BoundRecordRef other) noexcept {
        std::swap(m_record, other.m_record);
        return *this;
    }
    ~BoundRecordRef();

    BoundRecord *get() const { return m_record; }
    BoundRecord *operator->() const { return m_record; }
    BoundRecord &operator*() const { return *m_record; }
    explicit operator bool() const { return m_record != nullptr; }
    bool operator==(const BoundRecordRef &other) const { return m_record == other.m_record; }

  private:
    friend class BoundRecord;
    explicit BoundRecordRef(BoundRecord *adopted) : m_record(adopted) {}
    BoundRecord *m_record = nullptr;
};

// Where a scan puts the records it binds: one after another in blocks
// shared by many records, so that a record is no allocation of its own (a
// book binds tens of thousands of them, a few kilobytes each) and the
// records of a scan lie together in memory. A block is freed with the last
// record in it; the carver lets go of its block when it is done.
//
// The carver also keeps the shape of the record bound last (see
// BoundRecord::shareShape), which the records after it share while they
// have the same.
class RecordCarver {
  public:
    RecordCarver() = default;
    RecordCarver(const RecordCarver &) = delete;
    RecordCarver &operator=(const RecordCarver &) = delete;
    ~RecordCarver();

    // `bytes` (a multiple of 8) from the current block, or from a new one
    // when it has no room; null, with no block, for a record too large to
    // share one. Each carving holds its block.
    void *carve(std::size_t bytes, RecordSlab **slab);
    // Gives the last `bytes` of the latest carving, which ends at
    // `at + bytes`, back to the block; false, giving nothing back, when
    // that is not where the latest carving ends.
    bool retract(void *at, std::size_t bytes);

    RecordShape *shape() const { return m_shape; }
    // Keeps `shape` (whose reference it takes over) in place of the one it kept.
    void keepShape(RecordShape *shape);

  private:
    RecordSlab *m_current = nullptr;
    RecordShape *m_shape = nullptr;
};

// The fields one binding of a record found, in binding order. Every
// collection holding one of them refers to its entry, so all of them hand
// out the same object while it lives, and a data node that writing a value
// made is seen through each.
//
// A book binds tens of thousands of records of a few dozen fields, most of
// them never read: an entry is kept in two words, its data node pinned
// through the record's document or held as an object, and its shape: its
// layout element as a place in the layout's field list, its owner as a
// place among the record's owners, its field type. The nodes, the owners
// the layout can bind and the shapes are kept inline, after the record
// itself, in one allocation made to the layout's measure. The records of a
// scan mostly have the same shapes (the same fields in the same groups):
// a record carved by a scan shares the shapes of the record before it when
// they are the same, and gives the room of its own back (shareShape); it
// takes a copy of its own before it changes one.
class BoundRecord {
  public:
    // A record with room for every field and owner of `layout`, carved by
    // `carver` when one is given. Null when out of memory.
    static BoundRecordRef make(std::shared_ptr<const Layout> layout,
                               kiv::com::ComPtr<IXMLDOMDocument> document,
                               RecordCarver *carver = nullptr);

    BoundRecord(const BoundRecord &) = delete;
    BoundRecord &operator=(const BoundRecord &) = delete;

    const std::shared_ptr<const Layout> &layout() const { return m_layout; }
    kiv::com::ComPtr<IXMLDOMDocument> &document() { return m_document; }

    std::size_t size() const { return m_entryCount; }
    // Appends a field whose owner the record keeps (keepOwner);
    // E_UNEXPECTED past the layout's measure (a binding adds no more fields
    // than its layout has).
    HRESULT add(FieldBinding &&field);
    // Keeps `owner` for as long as the record lives; the fields see it as
    // the view.
    NodeView keepOwner(NodeRef owner);
    // The same, telling the owner's place for addAt.
    std::uint32_t keepOwnerPlace(NodeRef owner) { return placeOwner(std::move(owner)); }
    // add() of a field whose owner is the one kept at `place` (keepOwnerPlace).
    HRESULT addAt(const LayoutNode *layout, KWBFieldType type, NodeRef &&dataNode,
                  std::uint32_t place) {
        if (m_entryCount == m_entryRoom)
            return E_UNEXPECTED;
        const std::size_t index = m_entryCount;
        Shape *shapes = writableShapes();
        new (shapes + index) Shape{layoutPlace(layout), place, static_cast<std::uint32_t>(type), 0};
        nodeSlots()[index] = nullptr;
        ++m_entryCount;
        IDocumentNodes *nodes = dataNode.nodes();
        if (nodes && m_nodes && nodes != m_nodes) {
            storeNode(index, std::move(dataNode));
            return S_OK;
        }
        // The usual case: no node yet, or one pinned through the record's
        // document, taken over as it is.
        if (nodes)
            m_nodes = nodes;
        const NodeView kept = dataNode.release();
        nodeSlots()[index] = kept.raw();
        shapes[index].held = kept && !nodes ? 1 : 0;
        return S_OK;
    }
    // Once a scan has bound the record: shares the shapes of the record the
    // carver bound before it when they are the same (else the carver keeps
    // a copy of these for the records after it), and gives the room of the
    // record's own back to the carver.
    void shareShape(RecordCarver *carver);
    // Asks for the memory of the element after the record's own (the
    // element the binding kept as the first owner), where the next record
    // of a scan mostly lies, ahead of reading it (see prefetchElement).
    void prefetchNextElement() const {
        if (m_ownerCount && m_nodes)
            if (const DOMNodeHandle next = m_nodes->nextElementSibling(owners()[0]))
                prefetchElement(next);
    }
    // Keeps a layout element given to a field later through IKWBFieldSetup.
    void keepDescribed(std::shared_ptr<const LayoutNode> node);

    // Field `index` as its readers see it, valid while the record lives and
    // the field is not changed.
    FieldView view(std::size_t index) const {
        const Shape &shape = m_shapes[index];
        void *const node = nodeSlots()[index];
        return FieldView(layoutAt(shape.layout), static_cast<KWBFieldType>(shape.type),
                         NodeView::of(shape.held || !node ? nullptr : m_nodes, node),
                         ownerAt(shape.owner));
    }
    // Reads the value of field `index` as KWBField::viewValueOf reads it
    // from view(index), straight from the entry, when the entry is a plain
    // one: a field with no node (other than an XML one), or a value or
    // attribute field whose node is pinned through the record's document.
    // Returns false, reading nothing, for any other entry; else `*hr` is the
    // outcome of the read.
    bool viewPlainValue(std::size_t index, kiv::com::Bstr *holder, std::u16string_view *out,
                        std::u16string *ascii, HRESULT *hr) const {
        const Shape &entry = m_shapes[index];
        void *const node = nodeSlots()[index];
        if (!node) {
            if (entry.type == ftXML)
                return false;
            const LayoutNode *layout = layoutAt(entry.layout);
            *out = layout ? std::u16string_view(layout->defaultText) : u"";
            *hr = S_OK;
            return true;
        }
        if (entry.held || (entry.type != ftValue && entry.type != ftAttribute))
            return false;
        const auto handle = static_cast<DOMNodeHandle>(node);
        std::string_view stored;
        if (entry.type == ftValue && ascii && m_nodes->storedTextView(handle, &stored) &&
            widenAscii(stored, ascii)) {
            *out = *ascii;
            *hr = S_OK;
            return true;
        }
        *hr = readPinnedValue(handle, static_cast<KWBFieldType>(entry.type), holder, out);
        return true;
    }
    void setLayout(std::size_t index, const LayoutNode *layout) {
        const std::uint32_t place = layoutPlace(layout);
        writableShapes()[index].layout = place;
    }
    void setType(std::size_t index, KWBFieldType type) {
        writableShapes()[index].type = static_cast<std::uint32_t>(type);
    }
    void setDataNode(std::size_t index, NodeRef node);
    // Gives the field the owner, which the record keeps (none for an empty one).
    void setOwner(std::size_t index, NodeRef owner);

    // The object of field `index` while one lives (no reference held).
    KWBField *objectOf(std::size_t index) const;
    void setObject(std::size_t index, KWBField *object);
    // Forgets `object` as the object of field `index` if it is that.
    void forgetObject(std::size_t index, KWBField *object);

    // The document a field makes its nodes in: attributes are set on their
    // owner and need none.
    IXMLDOMDocument *documentFor(const FieldView &field) const {
        return field.type == ftAttribute ? nullptr : m_document.get();
    }

  private:
    friend class BoundRecordRef;
    // Owner places have 29 bits: a record never comes near as many owners.
    static constexpr std::uint32_t kNoOwner = (1u << 29) - 1;
    static constexpr std::uint32_t kNoLayout = UINT32_MAX;

  public:
    // An entry's shape. Its places are the record's own (an owner place is
    // a place among the record's owners), so that records of the same
    // layout bound alike have the same shapes.
    struct Shape {
        // The layout element's place (layoutAt), kNoLayout for none.
        std::uint32_t layout;
        std::uint32_t owner : 29;
        std::uint32_t type : 2; // a KWBFieldType
        // The entry's node is an object holding a reference, not a handle
        // pinned through m_nodes.
        std::uint32_t held : 1;
        bool operator==(const Shape &) const = default;
    };
    static_assert(sizeof(Shape) == 8);

  private:
    // What is kept beyond the layout's measure: owners given by hand, layout
    // elements described later, the fields' objects, and the shapes of a
    // record that changed shapes it shared. Rare, so out of line.
    struct Later {
        std::vector<NodeRef> owners;
        // Layout elements given to fields that are not the layout's own
        // (places past the layout's fields).
        std::vector<const LayoutNode *> layouts;
        std::vector<std::shared_ptr<const LayoutNode>> described;
        std::vector<std::pair<std::uint32_t, KWBField *>> objects;
        std::unique_ptr<Shape[]> shapes;
    };

    BoundRecord(std::shared_ptr<const Layout> layout, kiv::com::ComPtr<IXMLDOMDocument> document,
                std::uint32_t entryRoom, std::uint32_t ownerRoom, RecordSlab *slab);
    ~BoundRecord();
    static std::size_t bytesFor(std::uint32_t entryRoom, std::uint32_t ownerRoom);

    // The value of a value or attribute field whose node `node` is pinned
    // through m_nodes, into `holder`, and `out` a view of it.
    HRESULT readPinnedValue(DOMNodeHandle node, KWBFieldType type, kiv::com::Bstr *holder,
                            std::u16string_view *out) const;
    // `text` widened into `out`, telling whether it is all ASCII (when it
    // is not, `out` holds nothing of use).
    static bool widenAscii(std::string_view text, std::u16string *out) {
        // resize + copy: assign() from a range of another character type
        // builds a temporary string, an allocation per text past seven units.
        out->resize(text.size());
        char16_t *to = out->data();
        unsigned char seen = 0;
        for (const char c : text) {
            seen |= static_cast<unsigned char>(c);
            *to++ = static_cast<unsigned char>(c);
        }
        return seen < 0x80;
    }

    // The place of layout element `layout` for an entry: its place in the
    // layout's field list when it is the layout's own, else one past them.
    std::uint32_t layoutPlace(const LayoutNode *layout) {
        if (!layout)
            return kNoLayout;
        const std::uint32_t place = layout->fieldIndex;
        if (place < m_entryRoom && m_layout->fields[place] == layout)
            return place;
        return laterLayoutPlace(layout);
    }
    std::uint32_t laterLayoutPlace(const LayoutNode *layout);
    const LayoutNode *layoutAt(std::uint32_t place) const {
        if (place < m_entryRoom)
            return m_layout->fields[place];
        return place == kNoLayout ? nullptr : m_later->layouts[place - m_entryRoom];
    }

    // The entries' nodes: a handle pinned through m_nodes, or with its
    // shape's `held` an object holding a reference; null for no node.
    void **nodeSlots() { return reinterpret_cast<void **>(this + 1); }
    void *const *nodeSlots() const { return reinterpret_cast<void *const *>(this + 1); }
    // The owners kept inline: handles pinned through m_nodes.
    DOMNodeHandle *owners() { return reinterpret_cast<DOMNodeHandle *>(nodeSlots() + m_entryRoom); }
    const DOMNodeHandle *owners() const {
        return reinterpret_cast<const DOMNodeHandle *>(nodeSlots() + m_entryRoom);
    }
    // The room for the entries' shapes kept inline, last in the record so
    // that a carved record can give it back.
    Shape *inlineShapes() { return reinterpret_cast<Shape *>(owners() + m_ownerRoom); }
    // The shapes, which may be shared, made the record's own first.
    Shape *writableShapes() {
        if (m_sharedShapes)
            ownShapes();
        return m_shapes;
    }
    void ownShapes();
    NodeView ownerAt(std::uint32_t place) const {
        if (place == kNoOwner)
            return {};
        if (place < m_ownerRoom)
            return NodeView::of(m_nodes, owners()[place]);
        return m_later->owners[place - m_ownerRoom].view();
    }
    // Keeps `owner` and tells its place.
    std::uint32_t placeOwner(NodeRef owner);
    // The place of an owner the record keeps, kept now when it is not.
    std::uint32_t placeOf(const NodeView &owner);
    Later &later();
    // Takes `node` over into entry `index`, letting go of the node it held.
    void storeNode(std::size_t index, NodeRef node);
    void dropNode(std::size_t index);

    void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release();

    std::atomic<std::uint32_t> m_refs{1};
    std::uint32_t m_entryCount = 0;
    std::uint32_t m_entryRoom;
    std::uint32_t m_ownerCount = 0;
    std::uint32_t m_ownerRoom;
    // The block the record was carved from; null for one of its own.
    RecordSlab *m_slab;
    // The entries' shapes: inlineShapes(), the shared ones, or the
    // record's copy in m_later.
    Shape *m_shapes;
    // Holds the shared shapes m_shapes points into; null when they are the
    // record's own.
    RecordShape *m_sharedShapes = nullptr;
    // The document the entries' handles are pinned through, set by the
    // first pinned node (the pins keep it).
    IDocumentNodes *m_nodes = nullptr;
    // Keeps the layout nodes the bindings point to.
    std::shared_ptr<const Layout> m_layout;
    kiv::com::ComPtr<IXMLDOMDocument> m_document;
    std::unique_ptr<Later> m_later;
};

} // namespace trove2
