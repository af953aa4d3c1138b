// The plain node list: members in order, told apart by creation identifier
// and found by identity. Every typed list owns one.
#pragma once

#include "internal.h"

#include <cstdint>
#include <vector>

namespace kivpl2 {

class PlayListNodeList final : public kiv::com::ComObject<PlayListNodeList, IPlayListNodeList,
                                                          ISupportErrorInfo, INodeListContents> {
  public:
    static constexpr IID errorInfoIid = IPlayListNodeList::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(IPlayListNode *node, IPlayListNode **lpResult) override;
    HRESULT get_item(LONG index, IPlayListNode **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(IPlayListNode *ref, IPlayListNode **lpResult) override;
    HRESULT insertBefore(IPlayListNode *node, IPlayListNode *ref,
                         IPlayListNode **lpResult) override;
    HRESULT clone(IPlayListNodeList **lpResult) override;

    void removeAll() override;
    void reserve(std::size_t count) override;
    bool appendNode(IPlayListNode *node, std::u16string_view id) override;

    // The member at an index, null outside the list; no reference is added.
    IPlayListNode *at(LONG index) const;
    // insertBefore without the out-parameter for a node whose creation
    // identifier is `id`: S_OK when it went in, else S_FALSE.
    HRESULT insertKnown(IPlayListNode *node, std::u16string_view id, IPlayListNode *ref) {
        return node && insert(node, id, ref) ? S_OK : S_FALSE;
    }

  private:
    // insertBefore without the out-parameter: true when the node went in.
    bool insert(IPlayListNode *node, IPlayListNode *ref);
    // The same for a node whose identifier is known.
    bool insert(IPlayListNode *node, std::u16string_view id, IPlayListNode *ref);

    bool hasIdentifier(std::u16string_view id) const;
    // Notes member `position` in the index.
    void indexAt(std::size_t position);
    // Remakes the index after members moved; none for a short list.
    void reindex();

    // A member and its creation identifier, read as it went in; one block
    // holds both, so that a growing list reallocates once per step. The
    // identifiers compare as the UTF-16 strings they are: a narrow
    // conversion would make names with characters it lacks collide.
    struct Member {
        ComPtr<IPlayListNode> node;
        std::u16string id;
    };
    std::vector<Member> m_members;
    // Open addressing over the members' identifiers: a member's position + 1
    // per used slot, 0 for a free one. A short list is searched from the
    // front instead, so that taking a member costs no block of its own.
    std::vector<std::uint32_t> m_index;
};

} // namespace kivpl2
