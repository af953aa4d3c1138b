#include "PlayListNodeList.h"

#include "Dispatch.h"

#include <algorithm>

namespace kivpl2 {

namespace {
auto findMember(std::vector<ComPtr<IPlayListNode>> &members, IPlayListNode *node) {
    return std::find_if(members.begin(), members.end(),
                        [node](const ComPtr<IPlayListNode> &m) { return m.get() == node; });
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
    std::u16string holder;
    if (auto id = m_identifiers.find(viewCreationIdentifier(ref, &holder));
        id != m_identifiers.end())
        m_identifiers.erase(id);
    // Keep the member alive until it has left the sequence.
    ComPtr<IPlayListNode> removed = std::move(*it);
    it = m_members.erase(it);
    if (lpResult && it != m_members.end())
        it->copyTo(lpResult);
    return S_OK;
}

HRESULT PlayListNodeList::insertBefore(IPlayListNode *node, IPlayListNode *ref,
                                       IPlayListNode **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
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
    const std::u16string_view id = viewCreationIdentifier(node, &holder);
    if (m_identifiers.contains(id))
        return false;
    auto position = m_members.end();
    if (ref) {
        position = findMember(m_members, ref);
        if (position == m_members.end())
            return false;
    }
    m_members.insert(position, ComPtr<IPlayListNode>(node));
    m_identifiers.emplace(id);
    return true;
}

IPlayListNode *PlayListNodeList::at(LONG index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_members.size())
        return nullptr;
    return m_members[static_cast<std::size_t>(index)].get();
}

HRESULT PlayListNodeList::clone(IPlayListNodeList **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
    return E_NOTIMPL;
}

void PlayListNodeList::removeAll() {
    // Members are released only after the list is consistent again: a
    // member's destruction may reach back into this list.
    std::vector<ComPtr<IPlayListNode>> members = std::move(m_members);
    m_members.clear();
    m_identifiers.clear();
}

} // namespace kivpl2
