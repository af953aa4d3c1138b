// The named node map and the identifier issuer.
#include "Dispatch.h"
#include "internal.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kivpl2 {

namespace {

using namespace kivpl2::dispatch;

// Keeps nodes in the order they were added and finds them by the tag name they had at that moment.
// Members sit in a vector, and a hash map leads from name to position in it, so add and remove
// must change both together. The name is not read again, so a member renamed later stays under its
// old key. A miss is no error: lookup and removal answer S_OK with a null result. A separate class
// hands out the numbers creation identifiers are built from, and two factory functions give out
// objects of both classes behind their interfaces.
class PlayListNamedNodeMap final
    : public kiv::com::ComObject<PlayListNamedNodeMap, IPlayListNamedNodeMap, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = IPlayListNamedNodeMap::iid;
    static const kiv::com::DispatchTable &dispatchTable() {
        static const kiv::com::DispatchTable table{
            call(u"getNamedItem", 1, Method, &IPlayListNamedNodeMap::getNamedItem),
            call(u"count", 2, Get, &IPlayListNamedNodeMap::get_count),
            call(u"item", 3, Get, &IPlayListNamedNodeMap::get_item),
            call(u"remove", 4, Method, &IPlayListNamedNodeMap::remove),
            call(u"add", 5, Method, &IPlayListNamedNodeMap::add),
        };
        return table;
    }

    HRESULT getNamedItem(BSTR key, IPlayListNode **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        auto it = m_positions.find(std::u16string(kiv::com::bstrView(key)));
        if (it != m_positions.end())
            m_members[it->second].copyTo(lpResult);
        return S_OK;
    }

    HRESULT get_count(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = static_cast<LONG>(m_members.size());
        return S_OK;
    }

    HRESULT get_item(LONG index, IPlayListNode **pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = nullptr;
        // The sign is tested before the cast, since -1 would turn into a huge size_t.
        if (index >= 0 && static_cast<std::size_t>(index) < m_members.size())
            m_members[static_cast<std::size_t>(index)].copyTo(pVal);
        return S_OK;
    }

    HRESULT remove(IPlayListNode *ref, IPlayListNode **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        auto it = std::find_if(m_members.begin(), m_members.end(),
                               [ref](const ComPtr<IPlayListNode> &m) { return m.get() == ref; });
        if (!ref || it == m_members.end())
            return S_OK;
        std::size_t position = static_cast<std::size_t>(it - m_members.begin());
        // Positions behind the removed member slide down by one, so the whole map is walked. With
        // a=0, b=1, c=2, removing b erases its entry and turns c into 1, which matches the vector
        // after the erase below.
        for (auto entry = m_positions.begin(); entry != m_positions.end();) {
            if (entry->second == position) {
                entry = m_positions.erase(entry);
                continue;
            }
            if (entry->second > position)
                --entry->second;
            ++entry;
        }
        // Holds the node until the method returns, so its destruction cannot run in the middle of
        // the erase.
        ComPtr<IPlayListNode> removed = std::move(*it);
        // erase yields the member that followed, and that one is the result; removing the last
        // member gives null.
        it = m_members.erase(it);
        if (lpResult && it != m_members.end())
            it->copyTo(lpResult);
        return S_OK;
    }

    // The first node added under a name keeps it; later ones are not added.
    HRESULT add(IPlayListNode *node, IPlayListNode **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        if (!node)
            return S_OK;
        Bstr name;
        HRESULT hr = node->get_tagName(name.put());
        if (FAILED(hr))
            return hr;
        // The size before the member goes in is the index it will have: the third node gets
        // position 2. A taken name leaves both containers alone, and the caller sees S_OK with a
        // null result.
        auto [entry, added] = m_positions.try_emplace(name.str(), m_members.size());
        if (!added)
            return S_OK;
        m_members.emplace_back(node);
        if (lpResult)
            m_members.back().copyTo(lpResult);
        return S_OK;
    }

  private:
    std::vector<ComPtr<IPlayListNode>> m_members;
    // Tag names compare as the UTF-16 strings they are, case and all.
    std::unordered_map<std::u16string, std::size_t> m_positions;
};

// The counter belongs to the object, so numbers are distinct just among the callers of one issuer.
class PlayListIDIssuer final
    : public kiv::com::ComObject<PlayListIDIssuer, IPlayListIDIssuer, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = IPlayListIDIssuer::iid;
    static const kiv::com::DispatchTable &dispatchTable() {
        static const kiv::com::DispatchTable table{
            call(u"issueCreateID", 1, Method, &IPlayListIDIssuer::issueCreateID),
        };
        return table;
    }

    // Hands out the current number, then steps, so a new issuer starts at 0. The step goes through
    // ULONG because signed overflow is undefined: after 2147483647 comes -2147483648.
    HRESULT issueCreateID(LONG *lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = m_next;
        // Wraps like the 32-bit counter it is.
        m_next = static_cast<LONG>(static_cast<ULONG>(m_next) + 1u);
        return S_OK;
    }

  private:
    LONG m_next = 0;
};

} // namespace

HRESULT createPlayListNamedNodeMap(IPlayListNamedNodeMap **out) {
    return kiv::com::createObjectAs<PlayListNamedNodeMap>(out);
}

HRESULT createPlayListIDIssuer(IPlayListIDIssuer **out) {
    return kiv::com::createObjectAs<PlayListIDIssuer>(out);
}

} // namespace kivpl2
