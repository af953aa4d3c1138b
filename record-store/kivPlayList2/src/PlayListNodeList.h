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
    // A slot of m_ids holding `id`, a freed one first.
    std::uint32_t keepIdentifier(std::u16string_view id);
    // Notes the identifier in slot `id` in the index.
    void indexIdentifier(std::uint32_t id);
    // Takes the identifier in slot `id` out of the index again.
    void unindexIdentifier(std::uint32_t id);
    // Remakes the index after the list grew; none for a short list.
    void reindex();

    // A member and the slot of m_ids holding its creation identifier, read
    // as it went in.
    struct Member {
        ComPtr<IPlayListNode> node;
        std::uint32_t id;
    };
    std::vector<Member> m_members;
    // The members' identifiers. A member's slot stays its own wherever the
    // member moves in the list, so that a member going in or out anywhere
    // changes the index in one place instead of all positions after it. The
    // identifiers compare as the UTF-16 strings they are: a narrow conversion
    // would make names with characters it lacks collide.
    std::vector<std::u16string> m_ids;
    std::vector<std::uint32_t> m_freeIds;
    // Open addressing over the members' identifiers: an identifier's slot + 1
    // per used place, 0 for a free one. A short list is searched from the
    // front instead, so that taking a member costs no block of its own.
    std::vector<std::uint32_t> m_index;
};

} // namespace kivpl2
