#include "BoundRecord.h"

#include <algorithm>
#include <cstring>

namespace trove2 {

using kiv::com::ComPtr;

// A block made in raw memory and counted by its holders, held once by its
// maker: the last release destroys it and gives its memory back.
template <typename Block, typename Count> class HeldBlock {
  public:
    void hold() { m_holds.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Block *const block = static_cast<Block *>(this);
            block->~Block();
            ::operator delete(block);
        }
    }

  protected:
    HeldBlock() = default;
    ~HeldBlock() = default;

  private:
    std::atomic<Count> m_holds{1};
};

// A block of records carved by a RecordCarver: held by its carver and by
// every record carved from it.
class RecordSlab : public HeldBlock<RecordSlab, std::size_t> {
  public:
    // Large enough for dozens of usual records (a few kilobytes each), and
    // few enough per scan that their allocations do not count.
    static constexpr std::size_t kBytes = 256 * 1024;
    // A scan's first block: most scans bind a few records only, and a block
    // this small is reused from the heap where a full one would be mapped
    // and unmapped for each. The blocks after it double up to kBytes.
    static constexpr std::size_t kFirstBytes = 32 * 1024;
    // A record larger than this gets an allocation of its own.
    static constexpr std::size_t kLargest = kBytes / 8;

    static RecordSlab *make(std::size_t size) {
        void *memory = ::operator new(size, std::nothrow);
        return memory ? new (memory) RecordSlab(size) : nullptr;
    }
    std::size_t size() const { return m_size; }
    // The block's own bytes before the first record, kept 16-byte aligned.
    static constexpr std::size_t headerBytes() { return (sizeof(RecordSlab) + 15) / 16 * 16; }
    void *carve(std::size_t bytes) {
        if (m_used + bytes > m_size)
            return nullptr;
        void *at = reinterpret_cast<std::byte *>(this) + m_used;
        m_used += bytes;
        hold();
        return at;
    }
    // Gives back the last `bytes` carved when they end at `at + bytes`.
    bool retract(void *at, std::size_t bytes) {
        std::byte *const end = reinterpret_cast<std::byte *>(this) + m_used;
        if (static_cast<std::byte *>(at) + bytes != end)
            return false;
        m_used -= bytes;
        return true;
    }

  private:
    friend class HeldBlock<RecordSlab, std::size_t>;
    explicit RecordSlab(std::size_t size) : m_size(size) {}
    ~RecordSlab() = default;

    std::size_t m_size;
    std::size_t m_used = headerBytes();
};

// The shapes of a bound record's entries, shared by the records of a scan
// that have the same: held by the records and by the carver.
class RecordShape : public HeldBlock<RecordShape, std::uint32_t> {
  public:
    using Shape = BoundRecord::Shape;

    // A copy of `shapes`, held once. Null when out of memory.
    static RecordShape *make(const Shape *shapes, std::uint32_t count) {
        static_assert(sizeof(RecordShape) % alignof(Shape) == 0);
        void *memory = ::operator new(sizeof(RecordShape) + count * sizeof(Shape), std::nothrow);
        if (!memory)
            return nullptr;
        auto *made = new (memory) RecordShape(count);
        std::copy(shapes, shapes + count, made->shapes());
        return made;
    }
    std::uint32_t count() const { return m_count; }
    Shape *shapes() { return reinterpret_cast<Shape *>(this + 1); }
    bool same(const Shape *shapes, std::uint32_t count) {
        return count == m_count && std::equal(shapes, shapes + count, this->shapes());
    }

  private:
    friend class HeldBlock<RecordShape, std::uint32_t>;
    explicit RecordShape(std::uint32_t count) : m_count(count) {}
    ~RecordShape() = default;

    std::uint32_t m_count;
};

RecordCarver::~RecordCarver() {
    if (m_current)
        m_current->release();
    if (m_shape)
        m_shape->release();
}

bool RecordCarver::retract(void *at, std::size_t bytes) {
    return m_current && m_current->retract(at, bytes);
}

void RecordCarver::keepShape(RecordShape *shape) {
    if (m_shape)
        m_shape->release();
    m_shape = shape;
}

void *RecordCarver::carve(std::size_t bytes, RecordSlab **slab) {
    *slab = nullptr;
    if (bytes > RecordSlab::kLargest)
        return nullptr;
    if (m_current)
        if (void *at = m_current->carve(bytes)) {
            *slab = m_current;
            return at;
        }
    // A record that would not fit a small block gets a full one.
    std::size_t size =
        m_current ? std::min(m_current->size() * 2, RecordSlab::kBytes) : RecordSlab::kFirstBytes;
    if (bytes + RecordSlab::headerBytes() > size)
        size = RecordSlab::kBytes;
    RecordSlab *fresh = RecordSlab::make(size);
    if (!fresh)
        return nullptr;
    if (m_current)
        m_current->release();
    m_current = fresh;
    *slab = fresh;
    return fresh->carve(bytes);
}

BoundRecordRef::BoundRecordRef(const BoundRecordRef &other) : m_record(other.m_record) {
    if (m_record)
        m_record->addRef();
}

BoundRecordRef::~BoundRecordRef() {
    if (m_record)
        m_record->release();
}

std::size_t BoundRecord::bytesFor(std::uint32_t entryRoom, std::uint32_t ownerRoom) {
    static_assert(sizeof(BoundRecord) % alignof(void *) == 0 &&
                      alignof(BoundRecord) >= alignof(void *) &&
                      alignof(DOMNodeHandle) >= alignof(Shape),
                  "the nodes, owners and shapes follow the record without a gap");
    return sizeof(BoundRecord) + entryRoom * sizeof(void *) + ownerRoom * sizeof(DOMNodeHandle) +
           entryRoom * sizeof(Shape);
}

BoundRecordRef BoundRecord::make(std::shared_ptr<const Layout> layout,
                                 ComPtr<IXMLDOMDocument> document, RecordCarver *carver) {
    const auto entryRoom = static_cast<std::uint32_t>(layout ? layout->fieldCount : 0);
    const auto ownerRoom = static_cast<std::uint32_t>(layout ? layout->ownerCount : 0);
    const std::size_t bytes = bytesFor(entryRoom, ownerRoom);
    RecordSlab *slab = nullptr;
    void *memory = carver ? carver->carve(bytes, &slab) : nullptr;
    if (!memory)
        memory = ::operator new(bytes, std::nothrow);
    if (!memory)
        return {};
    return BoundRecordRef(new (memory) BoundRecord(std::move(layout), std::move(document),
                                                   entryRoom, ownerRoom, slab));
}

BoundRecord::BoundRecord(std::shared_ptr<const Layout> layout, ComPtr<IXMLDOMDocument> document,
                         std::uint32_t entryRoom, std::uint32_t ownerRoom, RecordSlab *slab)
    : m_entryRoom(entryRoom), m_ownerRoom(ownerRoom), m_slab(slab), m_shapes(inlineShapes()),
      m_layout(std::move(layout)), m_document(std::move(document)) {}

BoundRecord::~BoundRecord() {
    // Letting go of a node reads the node (a handle of our documents is its
    // address, an object is its own): the nodes of a book's records lie far
    // apart and are long out of the cache, so each is asked for a few
    // steps ahead, and the reads overlap instead of waiting one by one.
    constexpr std::uint32_t kAhead = 8;
    void *const *const node = nodeSlots();
    const DOMNodeHandle *const owner = owners();
    for (std::uint32_t i = m_entryCount; i-- > 0 && i + kAhead >= m_entryCount;)
        __builtin_prefetch(node[i]);
    for (std::uint32_t i = m_entryCount; i-- > 0;) {
        if (i >= kAhead)
            __builtin_prefetch(node[i - kAhead]);
        else if (kAhead - i <= m_ownerCount)
            __builtin_prefetch(owner[m_ownerCount - (kAhead - i)]);
        // The fields go before the owners they see.
        if (node[i])
            NodeRef::drop(NodeView::of(m_shapes[i].held ? nullptr : m_nodes, node[i]));
    }
    for (std::uint32_t i = m_ownerCount; i-- > 0;) {
        if (i >= kAhead)
            __builtin_prefetch(owner[i - kAhead]);
        m_nodes->unpin(owner[i]);
    }
    if (m_sharedShapes)
        m_sharedShapes->release();
}

void BoundRecord::shareShape(RecordCarver *carver) {
    // Only a carved record's own shapes, still where it was carved, can go.
    if (!carver || !m_slab || m_sharedShapes || m_shapes != inlineShapes() || m_entryCount == 0)
        return;
    RecordShape *shape = carver->shape();
    if (!shape || !shape->same(m_shapes, m_entryCount)) {
        shape = RecordShape::make(m_shapes, m_entryCount);
        if (!shape)
            return;
        carver->keepShape(shape);
    }
    if (!carver->retract(inlineShapes(), m_entryRoom * sizeof(Shape)))
        return;
    shape->hold();
    m_sharedShapes = shape;
    m_shapes = shape->shapes();
}

void BoundRecord::ownShapes() {
    // Room for every entry the layout measures, as the inline room had.
    auto own = std::make_unique<Shape[]>(m_entryRoom);
    std::copy(m_shapes, m_shapes + m_entryCount, own.get());
    m_shapes = own.get();
    later().shapes = std::move(own);
    m_sharedShapes->release();
    m_sharedShapes = nullptr;
}

void BoundRecord::release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    RecordSlab *slab = m_slab;
    this->~BoundRecord();
    if (slab)
        slab->release();
    else
        ::operator delete(static_cast<void *>(this));
}

BoundRecord::Later &BoundRecord::later() {
    if (!m_later)
        m_later = std::make_unique<Later>();
    return *m_later;
}

std::uint32_t BoundRecord::placeOwner(NodeRef owner) {
    // Inline room takes owners pinned through the record's document; any
    // other goes with the owners given later.
    IDocumentNodes *nodes = owner.nodes();
    if (m_ownerCount < m_ownerRoom && nodes && (!m_nodes || nodes == m_nodes)) {
        m_nodes = nodes;
        owners()[m_ownerCount] = owner.release().handle();
        return m_ownerCount++;
    }
    std::vector<NodeRef> &more = later().owners;
    const std::size_t place = m_ownerRoom + more.size();
    if (place >= kNoOwner)
        return kNoOwner;
    more.push_back(std::move(owner));
    return static_cast<std::uint32_t>(place);
}

NodeView BoundRecord::keepOwner(NodeRef owner) {
    return ownerAt(placeOwner(std::move(owner)));
}

HRESULT BoundRecord::add(FieldBinding &&field) {
    if (m_entryCount == m_entryRoom)
        return E_UNEXPECTED;
    return addAt(field.layout, field.type, std::move(field.dataNode), placeOf(field.owner));
}

std::uint32_t BoundRecord::placeOf(const NodeView &owner) {
    if (!owner)
        return kNoOwner;
    // A binding's fields see the owner kept last, or one kept before it.
    for (std::uint32_t i = m_ownerCount; i-- > 0;)
        if (owner.nodes() == m_nodes && owner.handle() == owners()[i])
            return i;
    if (m_later)
        for (std::size_t i = m_later->owners.size(); i-- > 0;)
            if (m_later->owners[i].view() == owner)
                return m_ownerRoom + static_cast<std::uint32_t>(i);
    return placeOwner(NodeRef::copyOf(owner));
}

void BoundRecord::storeNode(std::size_t index, NodeRef node) {
    IDocumentNodes *nodes = node.nodes();
    if (nodes && m_nodes && nodes != m_nodes) {
        // A node of another document than the record's pins: held as its
        // object instead, which keeps it as the pin would.
        kiv::com::ComPtr<IXMLDOMNode> object;
        if (SUCCEEDED(node.object(&object)) && object)
            node = NodeRef::of(nullptr, object.get());
        else
            node = nullptr;
        nodes = nullptr;
    }
    dropNode(index);
    if (nodes)
        m_nodes = nodes;
    const NodeView kept = node.release();
    nodeSlots()[index] = kept.raw();
    const std::uint32_t held = kept && !nodes ? 1 : 0;
    if (m_shapes[index].held != held)
        writableShapes()[index].held = held;
}

void BoundRecord::dropNode(std::size_t index) {
    void *&node = nodeSlots()[index];
    if (node)
        NodeRef::drop(NodeView::of(m_shapes[index].held ? nullptr : m_nodes, node));
    node = nullptr;
}

void BoundRecord::setDataNode(std::size_t index, NodeRef node) {
    storeNode(index, std::move(node));
}

void BoundRecord::setOwner(std::size_t index, NodeRef owner) {
    const std::uint32_t place = owner ? placeOwner(std::move(owner)) : kNoOwner;
    writableShapes()[index].owner = place;
}

std::uint32_t BoundRecord::laterLayoutPlace(const LayoutNode *layout) {
    std::vector<const LayoutNode *> &layouts = later().layouts;
    auto it = std::find(layouts.begin(), layouts.end(), layout);
    if (it == layouts.end())
        it = layouts.insert(it, layout);
    return m_entryRoom + static_cast<std::uint32_t>(it - layouts.begin());
}

KWBField *BoundRecord::objectOf(std::size_t index) const {
    if (m_later)
        for (const auto &[place, object] : m_later->objects)
            if (place == index)
                return object;
    return nullptr;
}

void BoundRecord::setObject(std::size_t index, KWBField *object) {
    later().objects.emplace_back(static_cast<std::uint32_t>(index), object);
}

void BoundRecord::forgetObject(std::size_t index, KWBField *object) {
    if (!m_later)
        return;
    auto &objects = m_later->objects;
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (it->first == index && it->second == object) {
            objects.erase(it);
            return;
        }
}

HRESULT BoundRecord::readPinnedValue(DOMNodeHandle node, KWBFieldType type, kiv::com::Bstr *holder,
                                     std::u16string_view *out) const {
    // As KWBField::valueOf reads the texts of a pinned node.
    HRESULT hr = type == ftValue && m_nodes->typeOf(node) == NODE_ELEMENT
                     ? m_nodes->storedText(node, holder->put())
                     : m_nodes->text(node, holder->put());
    if (FAILED(hr))
        return hr;
    *out = holder->view();
    return S_OK;
}

void BoundRecord::keepDescribed(std::shared_ptr<const LayoutNode> node) {
    later().described.push_back(std::move(node));
}

} // namespace trove2
