/*
 * Holds nodes in order and refuses a second one with the same creation identifier. Every insertion
 * ends in the insert that takes an identifier: it checks for a duplicate, finds the position,
 * stores the identifier in a slot of m_ids and then updates the hash index over those slots. The
 * index exists exactly while there are more than kShortList members; shorter lists are scanned.
 * Removal undoes these steps, and the identifier must leave the index while its slot still holds
 * the text, because the text is hashed to find its place.
 */
#include "PlayListNodeList.h"

#include "Dispatch.h"

#include <algorithm>

namespace kivpl2 {

namespace {
// Lists up to this length are searched for an identifier from the front.
constexpr std::size_t kShortList = 8;

// Compares interface pointers, so a reference node must be given by the same IPlayListNode pointer
// that was added.
template <class Members> auto findMember(Members &members, IPlayListNode *node) {
    return std::find_if(members.begin(), members.end(),
                        [node](const auto &m) { return m.node.get() == node; });
}
} // namespace

const kiv::com::DispatchTable &PlayListNodeList::dispatchTable() {
    static const kiv::com::DispatchTable table{KIVPL2_NODE_LIST_DISPATCH_MEMBERS};
    return table;
}

HRESULT PlayListNodeList::add(IPlayListNode *node, IPlayListNode **lpResult) {
    return insertBefore(node, nullptr, lpResult);
}

HRESULT PlayListNodeList::get_item(LONG index, IPlayListNode **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (IPlayListNode *member = at(index)) {
        member->AddRef();
        *pVal = member;
    }
    return S_OK;
}

HRESULT PlayListNodeList::get_count(LONG *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = static_cast<LONG>(m_members.size());
    return S_OK;
}

HRESULT PlayListNodeList::remove(IPlayListNode *ref, IPlayListNode **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
    auto it = findMember(m_members, ref);
    if (!ref || it == m_members.end())
        return S_OK;
    // Must come before the slot is cleared: the place in the index is found by hashing the slot's
    // text.
    unindexIdentifier(it->id);
    m_ids[it->id].clear();
    m_freeIds.push_back(it->id);
    // Keep the member alive until it has left the sequence.
    ComPtr<IPlayListNode> removed = std::move(it->node);
    it = m_members.erase(it);
    // Back at 8 members the list is scanned again, and the next growth to 9 builds a new index.
    if (m_members.size() <= kShortList)
        m_index.clear();
    if (lpResult && it != m_members.end())
        it->node.copyTo(lpResult);
    return S_OK;
}

HRESULT PlayListNodeList::insertBefore(IPlayListNode *node, IPlayListNode *ref,
                                       IPlayListNode **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
    // Null node, duplicate identifier and unknown ref all end here. S_FALSE passes SUCCEEDED, so a
    // caller has to look at the code or the null result.
    if (!insert(node, ref))
        return S_FALSE;
    if (lpResult) {
        node->AddRef();
        *lpResult = node;
    }
    return S_OK;
}

bool PlayListNodeList::insert(IPlayListNode *node, IPlayListNode *ref) {
    if (!node)
        return false;
    std::u16string holder;
    return insert(node, viewCreationIdentifier(node, &holder), ref);
}

bool PlayListNodeList::insert(IPlayListNode *node, std::u16string_view id, IPlayListNode *ref) {
    // An empty identifier counts like any other, so one list takes at most one node without an
    // identifier.
    if (hasIdentifier(id))
        return false;
    auto position = m_members.end();
    if (ref) {
        position = findMember(m_members, ref);
        if (position == m_members.end())
            return false;
    }
    const std::uint32_t kept = keepIdentifier(id);
    m_members.insert(position, {ComPtr<IPlayListNode>(node), kept});
    // The index stays at most half full, so a probe is sure to meet a free place. With 64 places
    // the 33rd member forces a rebuild.
    if (m_index.empty() ? m_members.size() > kShortList : 2 * m_members.size() > m_index.size())
        reindex();
    else
        indexIdentifier(kept);
    return true;
}

namespace {
std::size_t hashOf(std::u16string_view id) {
    return std::hash<std::u16string_view>{}(id);
}
} // namespace

// The scan goes over the members, not over m_ids, whose freed slots hold empty strings that would
// match an empty identifier.
bool PlayListNodeList::hasIdentifier(std::u16string_view id) const {
    if (m_index.empty())
        return std::any_of(m_members.begin(), m_members.end(),
                           [this, id](const Member &m) { return m_ids[m.id] == id; });
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t place = hashOf(id) & mask;; place = (place + 1) & mask) {
        const std::uint32_t entry = m_index[place];
        if (!entry)
            return false;
        if (m_ids[entry - 1] == id)
            return true;
    }
}

std::uint32_t PlayListNodeList::keepIdentifier(std::u16string_view id) {
    if (m_freeIds.empty()) {
        m_ids.emplace_back(id);
        return static_cast<std::uint32_t>(m_ids.size() - 1);
    }
    const std::uint32_t kept = m_freeIds.back();
    m_freeIds.pop_back();
    m_ids[kept] = id;
    return kept;
}

void PlayListNodeList::indexIdentifier(std::uint32_t id) {
    if (m_index.empty())
        return;
    const std::size_t mask = m_index.size() - 1;
    std::size_t place = hashOf(m_ids[id]) & mask;
    while (m_index[place])
        place = (place + 1) & mask;
    // Stored as slot + 1, so that slot 0 is not taken for a free place.
    m_index[place] = id + 1;
}

// The identifier must be in the index, or the first loop would not end.
void PlayListNodeList::unindexIdentifier(std::uint32_t id) {
    if (m_index.empty())
        return;
    const std::size_t mask = m_index.size() - 1;
    std::size_t hole = hashOf(m_ids[id]) & mask;
    while (m_index[hole] != id + 1)
        hole = (hole + 1) & mask;
    // Entries after the hole in its run move back into it unless their own
    // place lies after the hole, so that no search stops short of them.
    for (std::size_t place = (hole + 1) & mask; m_index[place]; place = (place + 1) & mask) {
        const std::size_t home = hashOf(m_ids[m_index[place] - 1]) & mask;
        // An entry stays if its home lies after the hole and up to its place, counted around the
        // end of the table. With hole 5 and place 7, home 6 stays and home 3 moves to 5. With hole
        // 62 and place 1 in a table of 64, home 63 stays.
        const bool stays =
            hole <= place ? hole < home && home <= place : hole < home || home <= place;
        if (stays)
            continue;
        m_index[hole] = m_index[place];
        hole = place;
    }
    m_index[hole] = 0;
}

void PlayListNodeList::reindex() {
    m_index.clear();
    if (m_members.size() <= kShortList)
        return;
    // The size is a power of two, as the masks require, and at least four times the member count:
    // 9 members get 64 places, 33 get 256.
    std::size_t places = 4 * kShortList;
    while (places < 4 * m_members.size())
        places *= 2;
    m_index.assign(places, 0);
    for (const Member &member : m_members)
        indexIdentifier(member.id);
}

IPlayListNode *PlayListNodeList::at(LONG index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_members.size())
        return nullptr;
    return m_members[static_cast<std::size_t>(index)].node.get();
}

HRESULT PlayListNodeList::clone(IPlayListNodeList **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
    return E_NOTIMPL;
}

void PlayListNodeList::removeAll() {
    // Members are released only after the list is consistent again: a
    // member's destruction may reach back into this list.
    std::vector<Member> members = std::move(m_members);
    m_members.clear();
    m_ids.clear();
    m_freeIds.clear();
    m_index.clear();
}

// The identifier is taken as given, so the caller must pass the node's own or duplicates go
// unnoticed.
bool PlayListNodeList::appendNode(IPlayListNode *node, std::u16string_view id) {
    return node && insert(node, id, nullptr);
}

// Takes the total number of members, not the number still to come. The index is not sized here and
// grows by rebuilding.
void PlayListNodeList::reserve(std::size_t count) {
    m_members.reserve(count);
    m_ids.reserve(count);
}

} // namespace kivpl2
